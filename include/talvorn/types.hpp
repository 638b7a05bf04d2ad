// TALVORN C++ API: the values a move request and an evaluation take and give.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talvorn/board.hpp"
#include "talvorn/passes.hpp"

namespace talvorn {

// Scores are from the side the engine plays. A game decided at ply p (the engine's own move being
// ply 1) scores kDecided - p for a win, its negative for a loss; a side left without any move
// scores kNoMoveLeft, from the view of its opponent.
inline constexpr int kDecided = 1000;
inline constexpr int kNoMoveLeft = 12000;

inline constexpr std::int16_t kNoCapture = -12000;
// Goose restrictions: a held goose moves only with this release value; this barred target bars
// every root move of the barred goose.
inline constexpr std::int16_t kRelease = 150;
inline constexpr std::int16_t kBarAllTargets = -150;
// The most moves one pass of the root search records.
inline constexpr int kMaxRootMoves = 51;

// 33 piece codes, square 0 first: 13 the fox, 0 or more a goose's own code, negative empty.
using Board = std::array<std::int16_t, kSquareCount>;

struct MoveRequest {
  Board board{};
  std::int16_t side = 0;  // 0 or 1: the engine plays the fox; any other value: the geese
  std::int16_t jumpsOnly = 0;
  std::int16_t level = kDefaultLevel;
  std::int16_t geeseEvalMode = 0;
  // A goose code that no goose carries (such as -1) switches a restriction off.
  std::int16_t barredGoose = -1;
  std::int16_t barredTarget = -1;  // kBarAllTargets bars every root move of barredGoose
  std::int16_t heldGooseA = -1;
  std::int16_t releaseA = 0;  // kRelease frees heldGooseA
  std::int16_t heldGooseB = -1;
  std::int16_t releaseB = 0;  // kRelease frees heldGooseB
};

enum class MoveStatus : std::uint8_t {
  Found,
  NoFox,         // the board holds no fox
  SeveralFoxes,  // more than one square holds the fox
  NoMove,        // no move of the engine's side qualified
  Stopped,       // the stop condition held before the search finished
};

const char* describe(MoveStatus status);

struct RootMove {
  std::int16_t piece = 0;              // 13 for the fox, else the goose's code
  std::int16_t from = 0;               // square
  std::int16_t target = 0;             // square (a capture's landing square)
  std::int16_t score = 0;              // integer score, higher is better for the engine
  std::int16_t captured = kNoCapture;  // the captured goose's square, or kNoCapture for a step

  bool isCapture() const { return captured != kNoCapture; }
  friend bool operator==(const RootMove&, const RootMove&) = default;
};

// The moves one pass of the root search recorded, in the order it recorded them.
struct PassRecord {
  std::array<RootMove, kMaxRootMoves> moves{};
  int count = 0;
  std::span<const RootMove> view() const { return {moves.data(), static_cast<std::size_t>(count)}; }
};

// What one finished pass of a move request found, told while the search goes on to the next.
struct PassProgress {
  int passes = 0;  // the passes finished so far, this one included
  int depth = 0;   // the plies this pass searched below the root
  // best holds the pass's best move (the first of its highest score), when that qualifies.
  bool hasMove = false;
  RootMove best{};
  std::uint64_t evaluations = 0;  // static evaluations made since the request began
  std::chrono::steady_clock::duration elapsed{};
};
using PassCallback = std::function<void(const PassProgress&)>;

// When a request is to give up: at a deadline, when a flag turns true (set by another thread, or by
// the yield hook), or at whichever comes first. A request with neither runs to the end. onPass,
// when set, is called on the searching thread after every finished pass (it may set the flag, and
// must not throw); it sees the search and changes nothing in it.
struct StopCondition {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  const std::atomic<bool>* cancel = nullptr;
  PassCallback onPass = nullptr;
};

struct MoveResult {
  MoveStatus status = MoveStatus::NoMove;
  // Stopped: true when piece, target and score hold the best move scored before the stop (the
  // best of the last finished pass, or of the moves the first pass had scored).
  bool bestSoFar = false;
  std::int16_t piece = 0;
  std::int16_t target = 0;
  std::int16_t score = 0;
  std::uint64_t evaluations = 0;  // static evaluations made during the call
  int passCount = 0;
  std::array<PassRecord, kMaxPasses> passes{};
  PassRecord ranked{};  // the last pass's moves, best first (ties in recorded order)

  bool found() const { return status == MoveStatus::Found; }
  // A move to play: a finished search's, or the best one a stopped search had.
  bool hasMove() const { return found() || bestSoFar; }
  std::span<const RootMove> rankedMoves() const { return ranked.view(); }
};

// The random tables a move request starts from.
struct ShuffledTables {
  std::array<std::array<std::int16_t, kMaxNeighbours>, kSquareCount> adjacency{};
  std::array<std::int16_t, kSquareCount> squareOrder{};
};

// One term of a static evaluation: its value, or why it did not count.
struct EvaluationTerm {
  const char* key = "";   // for scripts, such as "open_captures"
  const char* name = "";  // for people, such as "open captures"
  bool counted = false;
  float value = 0;
  std::string reason;  // what the term measures, or why it did not count
};

// One static evaluation seen term by term; terms that did not run are zero and flagged off.
struct EvaluationDetail {
  float value = 0;
  bool foxSide = false;
  // Every term of the side's evaluation in the order the evaluation takes them.
  std::vector<EvaluationTerm> terms;
  // fox side
  float captures = 0;
  float foxPlace = 0;
  float openCaptures = 0;
  float reach = 0;
  int reachableSquares = 0;
  // geese side
  bool foxTrapTried = false;
  int foxTrapRow = 0;  // 1-based row that fitted, 0 when none
  float foxTrap = 0;
  bool formationTried = false;
  int formation = 0;  // 1-based formation that fitted, 0 when none
  float formationScore = 0;
  bool shapeTried = false;
  float shape = 0;
  float bottomTip = 0;
  float gooseNeighbours = 0;
  float distances = 0;  // 65 minus the summed fox-to-goose distances
  bool decidedByTrap = false;
};

// What the engine knows of one leaf it scored, for tracing a search.
struct LeafInfo {
  std::int16_t foxSquare;
  std::uint64_t geese;  // bit k set when square k holds a goose
  float value;
};

using YieldHook = void (*)(void* context);
using LeafHook = void (*)(void* context, const LeafInfo& leaf);

}  // namespace talvorn
