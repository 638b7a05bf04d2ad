// The plies below the root on sets of squares. Same procedures, cells, windows and move orders as
// the reference plies; what changes is the representation: the geese as one mask and the fox as
// one square, made and undone with a few instructions, the ply number and the side that moves
// fixed at compile time, and the evaluation on masks (eval/fast_eval.hpp).
//
// The fox is always where the position says: a request only searches boards with exactly one
// fox, and every move is undone before the next, so the fox-missing checks of the reference plies
// can never fire here.
#pragma once

#include <cstdint>

#include "eval/fast_eval.hpp"
#include "search/search.hpp"

namespace talvorn {

template <bool kEnginePlaysFox>
class FastPlies {
 public:
  explicit FastPlies(const SearchContext& ctx);

  float SearchAfterRootStep();
  void ContinueFoxJumpsAtRoot();

 private:
  static constexpr bool FoxMovesAt(int ply) { return kEnginePlaysFox == (ply % 2 != 0); }
  static constexpr float FoxWinScore(int ply) {  // W(p)
    return kEnginePlaysFox ? static_cast<float>(kDecided - ply)
                           : -static_cast<float>(kDecided - ply);
  }
  static constexpr float StartingBest(int ply) { return ply % 2 != 0 ? -12000.0f : 12000.0f; }
  static constexpr bool Better(int ply, float v, float best) {
    return ply % 2 != 0 ? v > best : v < best;
  }

  void Load();
  // A leaf's value, or when it cannot exceed `above`, a number no higher (eval/fast_eval.hpp).
  float Evaluate(float above);
  // What a ply's next score must exceed to be taken, for a maximizing ply whose best it is; a
  // minimizing ply and the root need every value exactly.
  template <int P>
  static float NeededAbove(float best) {
    return P % 2 != 0 && P > 1 ? best : fast::kExact;
  }

  template <int P>
  void TakeScore(float v);
  template <int P>
  bool CutOff() const {
    return st_.PlyBeta[P] <= st_.PlyAlpha[P];
  }
  template <int P>
  float SearchAfterStep();
  template <int P>
  void ScoreStopOption();
  template <int P>
  void SearchPly();
  template <int P>
  void SearchFoxPly();
  template <int P>
  void SearchGeesePly();
  template <int P>
  void ContinueFoxJumps();

  const Position& pos_;
  const Settings& settings_;
  SearchState& st_;
  Diagnostics& diag_;
  const Hooks& hooks_;
  fast::FastPosition board_;
  // This request's shuffled neighbour lists, packed.
  std::uint8_t steps_[kSquareCount][8];
  std::uint8_t stepCount_[kSquareCount];
};

extern template class FastPlies<true>;
extern template class FastPlies<false>;
extern template class RootSearch<FastPlies<true>>;
extern template class RootSearch<FastPlies<false>>;

}  // namespace talvorn
