// The host-facing entries. They all work on one library-wide engine, created when the library is
// loaded, so a fresh load always starts the generator at all ones.
#include <algorithm>

#include "talvorn/engine.hpp"
#include "talvorn/talvorn.h"

namespace {

talvorn::Engine& LibraryEngine() {
  static talvorn::Engine engine;
  return engine;
}

// Created at load, not at the first request, so the library's state is that of a loaded library
// from the start.
[[maybe_unused]] const bool kEngineCreatedAtLoad = (LibraryEngine(), true);

}  // namespace

extern "C" {

TALVORN_API void WHERESHOULDMOVE(const int16_t* board, int16_t side, int16_t jumpsOnly,
                                 int16_t* pieceOut, int16_t* targetOut, int16_t level,
                                 int16_t geeseEvalMode, int16_t barredGoose, int16_t barredTarget,
                                 int16_t heldGooseA, int16_t releaseA, int16_t heldGooseB,
                                 int16_t releaseB, int16_t* scoreOut, int16_t /*spare*/) {
  if (board == nullptr) return;
  talvorn::MoveRequest request;
  std::copy(board, board + talvorn::kSquareCount, request.board.begin());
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

  talvorn::MoveResult result;
  LibraryEngine().whereShouldMove(request, result);
  if (!result.found()) return;
  if (pieceOut) *pieceOut = result.piece;
  if (targetOut) *targetOut = result.target;
  if (scoreOut) *scoreOut = result.score;
}

TALVORN_API int16_t LIBMAIN(uint16_t /*instance*/, uint16_t /*dataSegment*/, uint16_t /*heapSize*/,
                            const char* /*commandLine*/) {
  return 1;
}

TALVORN_API int16_t WEP(int16_t /*exitCode*/) {
  return 1;
}

TALVORN_API void talvorn_set_yield_hook(talvorn_yield_fn hook, void* context) {
  LibraryEngine().setYieldHook(hook, context);
}

}  // extern "C"
