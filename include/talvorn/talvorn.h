/* TALVORN: the host-facing C entries of the fox and geese engine.
 *
 * Every entry works on one library-wide engine that is created when the library is loaded; a
 * freshly loaded library always draws the same random sequence. The engine is not re-entrant:
 * calls must not overlap, including calls made from inside the yield hook. */
#ifndef TALVORN_TALVORN_H
#define TALVORN_TALVORN_H

#include <stdint.h>

#if defined(_WIN32)
#define TALVORN_API __declspec(dllexport)
#else
#define TALVORN_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Asks the engine for its move. board holds 33 piece codes (13 the fox, 0 or more a goose's own
 * code, negative empty) and is only read. side 0 or 1: the engine plays the fox; anything else: the
 * geese. On success the piece code, target square and score are written together; when no move
 * qualifies (or the board does not hold exactly one fox) nothing is written. Null output pointers
 * are never written. */
TALVORN_API void WHERESHOULDMOVE(const int16_t* board, int16_t side, int16_t jumpsOnly,
                                 int16_t* pieceOut, int16_t* targetOut, int16_t level,
                                 int16_t geeseEvalMode, int16_t barredGoose, int16_t barredTarget,
                                 int16_t heldGooseA, int16_t releaseA, int16_t heldGooseB,
                                 int16_t releaseB, int16_t* scoreOut, int16_t spare);

/* Load entry: the engine already exists once the library is loaded. Always returns 1. */
TALVORN_API int16_t LIBMAIN(uint16_t instance, uint16_t dataSegment, uint16_t heapSize,
                            const char* commandLine);

/* Unload entry. Always returns 1. */
TALVORN_API int16_t WEP(int16_t exitCode);

/* Called once after every root move the search records, so a host can keep its own work going
 * during a long search. The hook must not call into the engine. Null restores the default, which
 * does nothing. */
typedef void (*talvorn_yield_fn)(void* context);
TALVORN_API void talvorn_set_yield_hook(talvorn_yield_fn hook, void* context);

#ifdef __cplusplus
}
#endif

#endif /* TALVORN_TALVORN_H */
