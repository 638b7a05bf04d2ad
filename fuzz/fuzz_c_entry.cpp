// WHERESHOULDMOVE with any board and any parameters, null outputs and calls from inside the yield
// hook included. A C++ engine beside the library's engine draws the same numbers call for call, and
// for the inputs that ask for it takes the same request, so the entry must give exactly its answer.
// (The others only build its tables, which draw what a request draws: half the time per input.)
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/talvorn.h"

namespace {

using namespace talvorn;
using fuzz::Check;

struct Outputs {
  std::int16_t piece, target, score;
};

constexpr Outputs kUntouched{-7, 99, -12345};

// The entry passes the level on unchanged; deep searches are the engine fuzzer's part.
constexpr fuzz::LevelBound kLevels{2, 2};

struct InnerCall {
  const Board* board = nullptr;
  int calls = 0;
  static void OnYield(void* context) {
    auto& self = *static_cast<InnerCall*>(context);
    Outputs out = kUntouched;
    WHERESHOULDMOVE(self.board->data(), 0, 0, &out.piece, &out.target, 1, 0, -1, -1, -1, 0, -1, 0,
                    &out.score, 0);
    Check(out.piece == kUntouched.piece && out.target == kUntouched.target &&
              out.score == kUntouched.score,
          "a call from inside the yield hook wrote its outputs");
    ++self.calls;
  }
};

// No untouched value could be written (99 is no square, -12345 no qualifying score), so each
// output shows whether it was written: all that could be, or none, and only a sound move.
void CheckOutputs(const MoveRequest& r, std::uint8_t flags, const Outputs& out) {
  const bool pieceWritten = out.piece != kUntouched.piece;
  const bool targetWritten = out.target != kUntouched.target;
  const bool scoreWritten = out.score != kUntouched.score;
  const bool written = pieceWritten || targetWritten || scoreWritten;
  Check(pieceWritten == (written && !(flags & 1)) && targetWritten == (written && !(flags & 2)) &&
            scoreWritten == (written && !(flags & 4)),
        "the outputs were written in part");
  if (targetWritten) {
    Check(out.target >= 0 && out.target < kSquareCount, "target off the board");
    Check(r.board[out.target] < 0, "target square not empty");
  }
  if (scoreWritten) Check(out.score > -11999, "a move that should not qualify");
  if (pieceWritten) {
    const bool foxSide = r.side == 0 || r.side == 1;
    const bool onBoard = std::find(r.board.begin(), r.board.end(), out.piece) != r.board.end();
    Check(foxSide ? out.piece == kFoxCode : out.piece != kFoxCode && onBoard,
          "a piece the engine does not play");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Engine reference;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const MoveRequest r = fuzz::ReadRequest(in, kLevels);
  const std::int16_t spare = in.int16();

  const Board before = r.board;
  Outputs out = kUntouched;
  InnerCall inner{&r.board};
  const bool reenter = (flags & 8) != 0;
  if (reenter) talvorn_set_yield_hook(&InnerCall::OnYield, &inner);
  WHERESHOULDMOVE(r.board.data(), r.side, r.jumpsOnly, flags & 1 ? nullptr : &out.piece,
                  flags & 2 ? nullptr : &out.target, r.level, r.geeseEvalMode, r.barredGoose,
                  r.barredTarget, r.heldGooseA, r.releaseA, r.heldGooseB, r.releaseB,
                  flags & 4 ? nullptr : &out.score, spare);
  if (reenter) talvorn_set_yield_hook(nullptr, nullptr);

  Check(r.board == before, "the caller's board changed");
  CheckOutputs(r, flags, out);
  if ((flags & 0x30) != 0) {
    reference.buildTables();
    return 0;
  }
  const MoveResult expected = reference.whereShouldMove(r);
  const Outputs want =
      expected.found() ? Outputs{expected.piece, expected.target, expected.score} : kUntouched;
  Check(out.piece == (flags & 1 ? kUntouched.piece : want.piece), "piece differs");
  Check(out.target == (flags & 2 ? kUntouched.target : want.target), "target differs");
  Check(out.score == (flags & 4 ? kUntouched.score : want.score), "score differs");
  if (reenter) {
    const int recorded = expected.passCount > 0 ? expected.passes[0].count : 0;
    Check(recorded == 0 || inner.calls > 0, "the yield hook never ran");
  }
  return 0;
}
