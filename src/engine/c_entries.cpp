// The host-facing entries. They all work on one library-wide engine, created when the library is
// loaded, so a fresh load always starts the generator at all ones.
//
// One lock serializes the calls of every thread. The engine is one set of tables, so two calls can
// never run at once; a call from inside the yield hook would wait for the very call that is
// waiting for the hook to return, so it is refused instead.
#include <algorithm>
#include <mutex>

#include "engine/c_entry_status.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/talvorn.h"

namespace talvorn {
namespace {

Engine& LibraryEngine() {
  static Engine engine;
  return engine;
}

// Created at load, not at the first request, so the library's state is that of a loaded library
// from the start.
[[maybe_unused]] const bool kEngineCreatedAtLoad = (LibraryEngine(), true);

std::mutex engineLock;
thread_local bool callRunningOnThisThread = false;
thread_local EntryOutcome lastOutcome = EntryOutcome::None;

MoveRequest RequestOf(const std::int16_t* board, std::int16_t side, std::int16_t jumpsOnly,
                      std::int16_t level, std::int16_t geeseEvalMode, std::int16_t barredGoose,
                      std::int16_t barredTarget, std::int16_t heldGooseA, std::int16_t releaseA,
                      std::int16_t heldGooseB, std::int16_t releaseB) {
  MoveRequest request;
  std::copy(board, board + kSquareCount, request.board.begin());
  request.side = side;
  request.jumpsOnly = jumpsOnly;
  request.level = level;
  request.geeseEvalMode = geeseEvalMode;
  request.barredGoose = barredGoose;
  request.barredTarget = barredTarget;
  request.heldGooseA = heldGooseA;
  request.releaseA = releaseA;
  request.heldGooseB = heldGooseB;
  request.releaseB = releaseB;
  return request;
}

// Holds the engine for one call of this thread; marks the thread so a call from its yield hook is
// recognised.
class EngineHold {
 public:
  EngineHold() : lock_(engineLock) { callRunningOnThisThread = true; }
  ~EngineHold() { callRunningOnThisThread = false; }
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;

 private:
  std::lock_guard<std::mutex> lock_;
};

}  // namespace

EntryOutcome LastEntryOutcome() {
  return lastOutcome;
}

}  // namespace talvorn

using talvorn::EntryOutcome;

extern "C" {

TALVORN_API void TALVORN_CALL WHERESHOULDMOVE(const int16_t* board, int16_t side, int16_t jumpsOnly,
                                              int16_t* pieceOut, int16_t* targetOut, int16_t level,
                                              int16_t geeseEvalMode, int16_t barredGoose,
                                              int16_t barredTarget, int16_t heldGooseA,
                                              int16_t releaseA, int16_t heldGooseB,
                                              int16_t releaseB, int16_t* scoreOut,
                                              int16_t /*spare*/) {
  using namespace talvorn;
  if (callRunningOnThisThread) {
    lastOutcome = EntryOutcome::Reentered;
    return;
  }
  if (board == nullptr) {
    lastOutcome = EntryOutcome::NoBoard;
    return;
  }
  const MoveRequest request = RequestOf(board, side, jumpsOnly, level, geeseEvalMode, barredGoose,
                                        barredTarget, heldGooseA, releaseA, heldGooseB, releaseB);
  MoveResult result;
  {
    const EngineHold hold;
    LibraryEngine().whereShouldMove(request, result);
  }
  lastOutcome = EntryOutcome::Served;
  if (!result.found()) return;
  if (pieceOut) *pieceOut = result.piece;
  if (targetOut) *targetOut = result.target;
  if (scoreOut) *scoreOut = result.score;
}

TALVORN_API int16_t TALVORN_CALL LIBMAIN(uint16_t /*instance*/, uint16_t /*dataSegment*/,
                                         uint16_t /*heapSize*/, const char* /*commandLine*/) {
  return 1;
}

TALVORN_API int16_t TALVORN_CALL WEP(int16_t /*exitCode*/) {
  return 1;
}

#if !defined(_WIN32)
TALVORN_API void talvorn_set_yield_hook(talvorn_yield_fn hook, void* context) {
  // From inside the hook this thread already holds the engine; changing the hook there is one
  // more step of the running call.
  if (talvorn::callRunningOnThisThread) {
    talvorn::LibraryEngine().setYieldHook(hook, context);
    return;
  }
  const talvorn::EngineHold hold;
  talvorn::LibraryEngine().setYieldHook(hook, context);
}
#endif

}  // extern "C"
