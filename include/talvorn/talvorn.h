/* TALVORN: the host-facing C entries of the fox and geese engine.
 *
 * Every entry works on one library-wide engine that is created when the library is loaded; a
 * freshly loaded library always draws the same random sequence.
 *
 * Calls may come from several threads: they are served one at a time, in the order they take the
 * engine, and each gives exactly what it would give if the calls had been made one after another
 * in that order. A WHERESHOULDMOVE call made from inside the yield hook, on the thread whose call
 * is running, can never be served: it returns at once and writes nothing, the library records
 * that it refused the call, and the running call goes on unharmed.
 *
 * Windows (TALVORN.DLL): the module definition file exports LIBMAIN (ordinal 2), WEP (3) and
 * WHERESHOULDMOVE (4) by those undecorated names and nothing else. On 32-bit Windows the entries
 * use __stdcall, which is what PASCAL means to a Win32 host: the parameters of the prototypes
 * below in their declared order, pushed last first, removed by the library (16, 4 and 60 bytes).
 * On 64-bit Windows they use the platform's one convention. The DLL has no yield hook. */
#ifndef TALVORN_TALVORN_H
#define TALVORN_TALVORN_H

#include <stdint.h>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define TALVORN_CALL __stdcall
#else
#define TALVORN_CALL
#endif

/* The DLL's exports come from its module definition file alone. */
#if defined(_WIN32)
#define TALVORN_API
#else
#define TALVORN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the engine for its move. board holds 33 piece codes (13 the fox, 0 or more a goose's own
 * code, negative empty) and is only read. side 0 or 1: the engine plays the fox; anything else: the
 * geese. On success the piece code, target square and score are written together; when no move
 * qualifies (or the board does not hold exactly one fox, or the call came from inside the yield
 * hook) nothing is written. Null output pointers are never written. */
TALVORN_API void TALVORN_CALL WHERESHOULDMOVE(const int16_t* board, int16_t side, int16_t jumpsOnly,
                                              int16_t* pieceOut, int16_t* targetOut, int16_t level,
                                              int16_t geeseEvalMode, int16_t barredGoose,
                                              int16_t barredTarget, int16_t heldGooseA,
                                              int16_t releaseA, int16_t heldGooseB,
                                              int16_t releaseB, int16_t* scoreOut, int16_t spare);

/* Load entry: the engine already exists once the library is loaded. Always returns 1. */
TALVORN_API int16_t TALVORN_CALL LIBMAIN(uint16_t instance, uint16_t dataSegment, uint16_t heapSize,
                                         const char* commandLine);

/* Unload entry. Always returns 1. */
TALVORN_API int16_t TALVORN_CALL WEP(int16_t exitCode);

#if !defined(_WIN32)
/* Called once after every root move the search records, on the thread whose call is running, so a
 * host can keep its own work going during a long search. A WHERESHOULDMOVE call from inside the
 * hook writes nothing (see above). Null restores the default, which does nothing. The hook set
 * here serves every later call, whichever thread makes it. */
typedef void (*talvorn_yield_fn)(void* context);
TALVORN_API void talvorn_set_yield_hook(talvorn_yield_fn hook, void* context);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TALVORN_TALVORN_H */
