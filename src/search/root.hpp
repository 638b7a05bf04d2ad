// The root of the search: one pass over every root move, or a deeper pass over the best moves the
// previous pass carried; the rows they record, and the one sort that ranks them.
#pragma once

#include <span>

#include "search/plies.hpp"
#include "search/search.hpp"

namespace talvorn {

// Best first, equal scores in recorded order.
void sortByScore(std::span<RootMove> rows);

template <bool kEnginePlaysFox>
class RootSearch {
 public:
  // `codes` is the request's board: the geese's own codes, for the moves the root reports and
  // the restrictions on them.
  RootSearch(const SearchContext& ctx, const Position& position, const Board& codes)
      : position_(position),
        codes_(codes),
        settings_(ctx.settings),
        geometry_(ctx.geometry),
        st_(ctx.search),
        diag_(ctx.diagnostics),
        hooks_(ctx.hooks),
        stop_(ctx.stop),
        plies_(ctx) {}

  void resetRows();
  void searchRootMoves();
  // Searches again the first `movesCarried` rows carried from the previous pass.
  void researchCarriedMoves(int movesCarried);
  void sortRows();
  void carryRows();
  // The root's position: the request's, once every root move is undone.
  const Position& position() const { return position_; }

 private:
  void recordRootMove(i16 piece, i16 from, i16 target, float v, i16 captured);
  void searchRootCapture(i16 from, i16 over, i16 target);
  void searchRootFoxStep(i16 from, i16 target);
  void searchRootGooseMove(i16 from, i16 target);
  bool rootGooseMoveAllowed(i16 code, i16 target) const;

  Position position_;
  const Board& codes_;
  const Settings& settings_;
  const Geometry& geometry_;
  SearchState& st_;
  Diagnostics& diag_;
  const Hooks& hooks_;
  const StopWatch& stop_;
  Plies<kEnginePlaysFox> plies_;
};

extern template class RootSearch<true>;
extern template class RootSearch<false>;

}  // namespace talvorn
