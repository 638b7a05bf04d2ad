// The plies below the root: minimax with the windows each ply inherits from its parent, and the
// fox's capture sequences. The ply number and the side that moves are fixed at compile time; the
// position is the geese's set and the fox's square, made and undone with a few instructions.
//
// The fox is always where the position says: a request only searches boards with exactly one
// fox, and every move is undone before the next.
#pragma once

#include <cstdint>

#include "board/lines.hpp"
#include "eval/evaluation.hpp"
#include "search/search.hpp"

namespace talvorn {

template <bool kEnginePlaysFox>
class Plies {
 public:
  explicit Plies(const SearchContext& ctx);

  // The root's step or goose move is made on `position`: the value of ply 1 below it.
  float searchAfterRootStep(const Position& position);
  // The root's capture is made on `position`, jumpBest(1) and ply 2's window are set: the rest of
  // the capture sequence, into jumpBest(1).
  void continueFoxJumpsAtRoot(const Position& position);
  // The position as the plies hold it: what was handed down, once every move is undone.
  const Position& position() const { return position_; }

 private:
  static constexpr int kStopLookPly = 4;
  static constexpr bool foxMovesAt(int ply) { return kEnginePlaysFox == (ply % 2 != 0); }
  // The score of the fox winning at a ply, from the engine's side.
  static constexpr float foxWinScore(int ply) {
    return kEnginePlaysFox ? decidedScore(ply) : -decidedScore(ply);
  }

  // A leaf's value, or when it cannot exceed `above`, a number no higher (eval/evaluation.hpp).
  // Made where it is asked for: a leaf is most often a few instructions from its parent's loop.
  [[gnu::always_inline]] inline float evaluateLeaf(float above);
  // A leaf of the geese side below a ply of goose moves, with what that ply read once.
  [[gnu::always_inline]] inline float evaluateGeeseLeaf(const GeeseSideFixed& fixed, float above);
  // The same, exactly, for a caller watching every leaf.
  [[gnu::noinline]] float evaluateReportedLeaf();
  // What a ply's next score must exceed to be taken, for a maximizing ply whose best it is; a
  // minimizing ply and the root need every value exactly.
  template <int P>
  static float neededAbove(float best) {
    return P % 2 != 0 && P > 1 ? best : kExact;
  }

  template <int P>
  void takeScore(float v);
  template <int P>
  bool cutOff() const {
    return st_.beta[P] <= st_.alpha[P];
  }
  template <int P>
  [[gnu::always_inline]] inline float searchAfterStep();
  template <int P>
  void scoreStopOption();
  template <int P>
  void searchPly();
  template <int P>
  void searchFoxPly();
  template <int P>
  void searchGeesePly();
  // Makes every goose move in turn and takes the value `valueAfterMove` gives for each.
  template <int P, class Child>
  [[gnu::always_inline]] inline void scanGooseMoves(const Child& valueAfterMove);
  template <int P>
  void continueFoxJumps();

  const Settings& settings_;
  SearchState& st_;
  Diagnostics& diag_;
  const Hooks& hooks_;
  const StopWatch& stop_;
  std::uint64_t nextLook_;  // the evaluation count at which the stop condition is looked at
  Position position_;
  ReachMemo reach_;
  // No position has more goose moves than the board has pairs of neighbours, each way.
  static constexpr int mostGooseMoves() {
    int n = 0;
    for (const std::int16_t count : kAdjacencyCount)
      n += count;
    return n;
  }
  static constexpr int kMostGooseMoves = mostGooseMoves();
  // Every goose move of the position, geese in ascending square order, each goose's steps in
  // this request's order.
  struct GooseMoves {
    SquareSet move[kMostGooseMoves];  // the goose's square and its target
    int count = 0;
  };
  void listGooseMoves(GooseMoves& moves) const;

  // This request's shuffled neighbour lists, packed, and the same as sets of one square.
  std::uint8_t steps_[kSquareCount][kMaxNeighbours];
  SquareSet stepSets_[kSquareCount][kMaxNeighbours];
  std::uint8_t stepCount_[kSquareCount];
};

extern template class Plies<true>;
extern template class Plies<false>;

}  // namespace talvorn
