// WHERESHOULDMOVE with any board and any parameters, null outputs and calls from inside the yield
// hook included. A C++ engine beside the library's engine takes the same requests in the same
// order, so the entry must give exactly its answer.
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

  const MoveResult expected = reference.whereShouldMove(r);
  Check(r.board == before, "the caller's board changed");
  const Outputs want = expected.found() ? Outputs{expected.piece, expected.target, expected.score}
                                        : kUntouched;
  Check(out.piece == (flags & 1 ? kUntouched.piece : want.piece), "piece differs");
  Check(out.target == (flags & 2 ? kUntouched.target : want.target), "target differs");
  Check(out.score == (flags & 4 ? kUntouched.score : want.score), "score differs");
  if (expected.found()) {
    Check(expected.target >= 0 && expected.target < kSquareCount, "target off the board");
    Check(before[expected.target] < 0, "target square not empty");
    Check(expected.score > -11999, "a move that should not qualify");
  }
  if (reenter) {
    const int recorded = expected.passCount > 0 ? expected.passes[0].count : 0;
    Check(recorded == 0 || inner.calls > 0, "the yield hook never ran");
  }
  return 0;
}
