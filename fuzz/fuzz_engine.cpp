// The engine's search and evaluation against the straightforward ones: any request through
// Engine and through the oracle, advanced together, must agree on everything, and the static
// evaluation of any board must give the oracle's bits, term by term explained or not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.hpp"
#include "oracle.hpp"
#include "reference.hpp"
#include "talvorn/engine.hpp"

namespace {

using namespace talvorn;
using fuzz::Check;

// A level above 2 is kept only on boards of at most 3 pieces: level 6 stays 6 with 3 pieces and
// becomes 2 with 4.
constexpr fuzz::LevelBound kLevels{2, 3};

// The pass counts must match before the loop, which indexes both results' passes by a's count.
// Piece, target and score are compared only when a move was found.
bool SameResult(const MoveResult& a, const MoveResult& b) {
  if (a.status != b.status || a.evaluations != b.evaluations || a.passCount != b.passCount)
    return false;
  if (a.found() && (a.piece != b.piece || a.target != b.target || a.score != b.score)) return false;
  for (int p = 0; p < a.passCount; ++p) {
    const auto x = a.passes[p].view();
    const auto y = b.passes[p].view();
    if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
  }
  const auto x = a.rankedMoves();
  const auto y = b.rankedMoves();
  return std::equal(x.begin(), x.end(), y.begin(), y.end());
}

// Comparing bits is stricter than == on floats: 0.0 and -0.0 differ, while a NaN equals a NaN of
// the same pattern.
std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

int Foxes(const Board& board) {
  int foxes = 0;
  for (const auto code : board)
    foxes += code == kFoxCode ? 1 : 0;
  return foxes;
}

// Expects exactly one fox, since with several FoxSquare would keep the last. Any other code of
// zero or above counts as a goose.
float OracleEvaluation(const Board& board, bool foxSide, std::int16_t depth, std::int16_t mode) {
  static const oracle::Geometry geometry = [] {
    oracle::Geometry written;
    oracle::BuildWrittenGeometry(written);
    return written;
  }();
  oracle::Position position;
  for (int k = 0; k < kSquareCount; ++k) {
    position.Board[k] = board[k];
    if (board[k] == kFoxCode) position.FoxSquare = static_cast<std::int16_t>(k);
    if (board[k] >= 0 && board[k] != kFoxCode) ++position.GooseCount;
  }
  oracle::Settings settings;
  settings.EnginePlaysFox = foxSide ? oracle::kTrue : oracle::kFalse;
  settings.SearchDepth = depth;
  settings.GeeseEvalMode = mode;
  oracle::EvalScratch scratch;
  return oracle::EvaluatePosition({position, geometry, settings, scratch});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both players live across inputs, so each request must go to both, in the same order, to keep
  // them in step.
  static Engine engine;
  static oracle::Oracle reference;
  fuzz::Input in(data, size);
  const MoveRequest request = fuzz::ReadRequest(in, kLevels);

  MoveResult fast;
  MoveResult slow;
  engine.whereShouldMove(request, fast);
  reference.whereShouldMove(request, slow);
  Check(SameResult(fast, slow), "the engine and the oracle differ");

  // A board can hold no fox or several: byte 141 gives 141 - 128 = 13, the fox's code, on any
  // square, besides the one the leading byte may place.
  if (Foxes(request.board) == 1) {
    // These values follow the request's bytes; once the input has run out they read as geese side,
    // depth 0 and mode 0.
    const bool foxSide = (in.byte() & 1) != 0;
    const std::int16_t depth = in.int16();
    const std::int16_t mode = in.int16();
    const float value = engine.evaluate(request.board, foxSide, depth, mode);
    const auto detail = engine.explainEvaluation(request.board, foxSide, depth, mode);
    Check(Bits(value) == Bits(detail.value), "the explained evaluation differs");
    Check(Bits(value) == Bits(OracleEvaluation(request.board, foxSide, depth, mode)),
          "the engine's and the oracle's evaluations differ");
  }
  return 0;
}
