// The static evaluation: which terms count, in which order, and how they add up. Every step's
// value comes out the same bits wherever it runs: the terms before the distance sum are
// multiples of half a point far below 2^23, so they are summed exactly in integers (counted in
// halves) and converted once; the distance sum is rounded to single precision as it goes.
//
// A caller that only needs the value when it is above `above` (a ply that takes a score only when
// it is strictly better than its best) gets the exact value whenever it is above; otherwise the
// evaluation may stop as soon as an upper bound of the rest shows it cannot be, and return that
// bound, itself no higher than `above`. kExact asks for the exact value always.
//
// A recorder hears of every term as it is taken or passed over, and why; the search's recorder
// hears nothing and costs nothing.
#pragma once

#include <cstdint>
#include <limits>

#include "core/types.hpp"
#include "eval/pattern_tables.hpp"
#include "eval/terms.hpp"
#include "eval/weights.hpp"

namespace talvorn {

inline constexpr float kExact = -std::numeric_limits<float>::infinity();

enum class Term : std::uint8_t {
  FoxTrap,
  Captures,
  FoxPlace,
  Formation,
  Shape,
  BottomTip,
  OpenCaptures,
  Reach,
  GooseNeighbours,
  Distances,
};

enum class TermReason : std::uint8_t {
  Counted,
  RowFitted,          // the fox trap's row `count` fitted
  NoRowFitted,        // the fox trap was tried, no row fitted
  FoxInCentreBlock,   // the fox trap is not tried
  TrapDecides,        // a fitting fox trap is the whole evaluation
  FormationFitted,    // formation `count` fitted
  NoFormationFitted,  // tried, none fitted
  FormationNotTried,  // tried only at search depth 0 with the fox off the bottom arm
  FoxOnBottomArm,     // the shape term is not counted
  AfterFormation,     // a fitting formation stands in for the shape term and the bottom tip
  ModeZeroOnly,       // counted only in geese eval mode 0
  OtherModesOnly,     // counted only in the other geese eval modes
};

struct NoRecord {
  static constexpr bool kRecords = false;
  void operator()(Term, bool, float, TermReason, int) {}
};

namespace detail {

template <class Recorder>
inline void note(Recorder& record, Term term, bool counted, float value, TermReason reason,
                 int count = 0) {
  if constexpr (Recorder::kRecords) record(term, counted, value, reason, count);
}

inline float halves(int value) {
  return static_cast<float>(value) * 0.5f;
}

// A value in halves is at most `above` exactly when it is at most twice `above`: halving a whole
// number below 2^23 and doubling a threshold (an infinite one included) are both exact.
inline bool atMost(int halfPoints, float twiceAbove) {
  return static_cast<float>(halfPoints) <= twiceAbove;
}

}  // namespace detail

// What the fox side's terms are worth in halves, by what they depend on alone: the number of
// geese on the board (0 to 32) and the fox's square.
namespace fox_side {

struct ByGeese {
  int captures = 0;   // the captures' points
  int fullReach = 0;  // the reach term were every empty square reached: its most
};

struct BySquare {
  int place = 0;  // the fox's place
  // The place and every line of the square open to a capture: their most.
  int placeAllLinesOpen = 0;
};

struct Tables {
  ByGeese byGeese[kSquareCount];
  BySquare bySquare[kSquareCount];
};

inline constexpr Tables buildTables() {
  using namespace weights;
  Tables t;
  for (int geese = 0; geese < kSquareCount; ++geese) {
    t.byGeese[geese].captures = 2 * kCapturePointsByGeese.points[geese];
    t.byGeese[geese].fullReach = -kReachHalfPoints * (kReachPar - (kSquareCount - 1 - geese));
  }
  for (int s = 0; s < kSquareCount; ++s) {
    t.bySquare[s].place = 2 * kFoxPlacePoints[s];
    t.bySquare[s].placeAllLinesOpen =
        t.bySquare[s].place + 2 * kFoxOpenCapturePoints * kLineTables.lines[s].count;
  }
  return t;
}

inline constexpr Tables kTables = buildTables();

}  // namespace fox_side

template <class Recorder, class Reach>
[[gnu::always_inline]] inline float evaluateForFox(const Position& p, float above, Recorder& record,
                                                   Reach& reachOf) {
  using namespace weights;
  const float twiceAbove = above + above;
  const fox_side::ByGeese& byGeese = fox_side::kTables.byGeese[p.gooseCount];
  const fox_side::BySquare& bySquare = fox_side::kTables.bySquare[p.fox];
  const int mostOpen = byGeese.captures + bySquare.placeAllLinesOpen + byGeese.fullReach;
  if (detail::atMost(mostOpen, twiceAbove)) return detail::halves(mostOpen);
  const int jumps = countFoxJumps(p);
  const int open = byGeese.captures + bySquare.place + 2 * kFoxOpenCapturePoints * jumps;
  if (detail::atMost(open + byGeese.fullReach, twiceAbove))
    return detail::halves(open + byGeese.fullReach);
  const int reach = reachOf(p);
  if constexpr (Recorder::kRecords) {
    const TermReason counted = TermReason::Counted;
    detail::note(record, Term::Captures, true, detail::halves(byGeese.captures), counted);
    detail::note(record, Term::FoxPlace, true, detail::halves(bySquare.place), counted);
    detail::note(record, Term::OpenCaptures, true,
                 static_cast<float>(double(kFoxOpenCapturePoints) * jumps), counted);
    detail::note(record, Term::Reach, true,
                 static_cast<float>(-kReachPointsPerSquare * (kReachPar - reach)), counted, reach);
  }
  return detail::halves(open - kReachHalfPoints * (kReachPar - reach));
}

namespace detail {

// Geese eval modes other than 0, after the fox trap, the captures and the formation (`score`): far
// rarer than mode 0, so out of line.
template <class Recorder, class Reach>
[[gnu::noinline]] float evaluateOtherGeeseModes(const Position& p, int score, Recorder& record,
                                                Reach& reachOf) {
  using namespace weights;
  const int jumps = countFoxJumps(p);
  const int reach = reachOf(p);
  const int neighbours = countGooseNeighbours(p);
  const int sum = 2 * (score - kGeeseOpenCapturePointsOtherModes * jumps) +
                  kReachHalfPoints * (kReachPar - reach) + kGooseNeighbourHalfPoints * neighbours;
  const float distances = distanceSum(p);
  if constexpr (Recorder::kRecords) {
    const TermReason counted = TermReason::Counted;
    detail::note(record, Term::Shape, false, 0, TermReason::ModeZeroOnly);
    detail::note(record, Term::BottomTip, false, 0, TermReason::ModeZeroOnly);
    detail::note(record, Term::OpenCaptures, true,
                 static_cast<float>(-double(kGeeseOpenCapturePointsOtherModes) * jumps), counted);
    detail::note(record, Term::Reach, true,
                 static_cast<float>(kReachPointsPerSquare * (kReachPar - reach)), counted, reach);
    detail::note(record, Term::GooseNeighbours, true,
                 static_cast<float>(kGooseNeighbourPoints * neighbours), counted);
    detail::note(record, Term::Distances, true,
                 static_cast<float>(kDistanceBase - double(distances)), counted);
  }
  return static_cast<float>(static_cast<double>(detail::halves(sum)) + kDistanceBase -
                            static_cast<double>(distances));
}

}  // namespace detail

// What the geese side's evaluation takes from the fox's square, the number of geese and the
// settings alone: the same for every position one ply of goose moves leads to, so such a ply
// reads it once for all of them.
struct GeeseSideFixed {
  int arm = 0;
  int captures = 0;             // the captures' points
  bool formationTried = false;  // at search depth 0 with the fox off the bottom arm
  bool modeZero = true;         // geese eval mode 0
  bool trapMayFit = true;       // false only where no fox trap can fit
};

inline GeeseSideFixed geeseSideFixed(const Position& p, const Settings& settings) {
  GeeseSideFixed fixed;
  fixed.arm = kArm[p.fox];
  fixed.captures = weights::kCapturePointsByGeese.points[p.gooseCount];
  fixed.formationTried = settings.searchDepth == 0 && fixed.arm != kBottomArm;
  fixed.modeZero = settings.geeseEvalMode == 0;
  return fixed;
}

// The same for every position one goose step from `parent`, which also knows when none of them
// can fit a fox trap: a step puts a goose on one square more, so a block the parent's geese lack
// two squares of stays out of reach.
inline GeeseSideFixed geeseSideBelow(const Position& parent, const Settings& settings) {
  GeeseSideFixed fixed = geeseSideFixed(parent, settings);
  fixed.trapMayFit = compiled::kTrapBlocks[parent.fox].anyWithinOneGoose(parent.geese);
  return fixed;
}

// `fixed` is what geeseSideFixed gives for the fox's square and goose count of `p`, or what
// geeseSideBelow gives for a position one goose step before `p`.
template <class Recorder, class Reach>
[[gnu::always_inline]] inline float evaluateForGeese(const GeeseSideFixed& fixed, const Position& p,
                                                     float above, Recorder& record,
                                                     Reach& reachOf) {
  using namespace weights;
  const int arm = fixed.arm;
  int trap = 0;
  if (arm == kCentreBlock) {
    detail::note(record, Term::FoxTrap, false, 0, TermReason::FoxInCentreBlock);
  } else {
    const PatternFit fit = fixed.trapMayFit ? scoreFoxTrap(p) : PatternFit{};
    trap = fit.score;
    detail::note(record, Term::FoxTrap, true, static_cast<float>(trap),
                 fit.row != 0 ? TermReason::RowFitted : TermReason::NoRowFitted, fit.row);
  }
  if (trap > kTrapDecidesAbove) {
    for (const Term t : {Term::Captures, Term::Formation, Term::Shape, Term::BottomTip,
                         Term::OpenCaptures, Term::Reach, Term::GooseNeighbours, Term::Distances})
      detail::note(record, t, false, 0, TermReason::TrapDecides);
    return static_cast<float>(trap);
  }

  const int captures = fixed.captures;
  detail::note(record, Term::Captures, true, static_cast<float>(-captures), TermReason::Counted);
  int score = trap - captures;
  bool formationFitted = false;
  if (fixed.formationTried) {
    const PatternFit fit = scoreFormation(p);
    score += fit.score;
    formationFitted = fit.score > kFormationFitsAbove;
    detail::note(record, Term::Formation, true, static_cast<float>(fit.score),
                 fit.row != 0 ? TermReason::FormationFitted : TermReason::NoFormationFitted,
                 fit.row);
  } else {
    detail::note(record, Term::Formation, false, 0, TermReason::FormationNotTried);
  }

  if (fixed.modeZero) {
    if (!formationFitted) {
      const int tip = (p.occupied() & kBottomTip) == 0 ? kBottomTipPoints : 0;
      if (arm != kBottomArm) {
        const int most = score + shape::kMost + tip;
        if (static_cast<float>(most) <= above) return static_cast<float>(most);
        const int shape = scoreShape(p);
        score += shape;
        detail::note(record, Term::Shape, true, static_cast<float>(shape), TermReason::Counted);
      } else {
        detail::note(record, Term::Shape, false, 0, TermReason::FoxOnBottomArm);
      }
      score += tip;
      detail::note(record, Term::BottomTip, true, static_cast<float>(tip), TermReason::Counted);
    } else {
      detail::note(record, Term::Shape, false, 0, TermReason::AfterFormation);
      detail::note(record, Term::BottomTip, false, 0, TermReason::AfterFormation);
    }
    // Open captures only take away.
    if (static_cast<float>(score) <= above) return static_cast<float>(score);
    const int jumps = countFoxJumps(p);
    if constexpr (Recorder::kRecords) {
      detail::note(record, Term::OpenCaptures, true,
                   static_cast<float>(-double(kGeeseOpenCapturePoints) * jumps),
                   TermReason::Counted);
      for (const Term t : {Term::Reach, Term::GooseNeighbours, Term::Distances})
        detail::note(record, t, false, 0, TermReason::OtherModesOnly);
    }
    return static_cast<float>(score - kGeeseOpenCapturePoints * jumps);
  }

  return detail::evaluateOtherGeeseModes(p, score, record, reachOf);
}

template <class Recorder, class Reach>
[[gnu::always_inline]] inline float evaluateForGeese(const Position& p, const Settings& settings,
                                                     float above, Recorder& record,
                                                     Reach& reachOf) {
  return evaluateForGeese(geeseSideFixed(p, settings), p, above, record, reachOf);
}

inline float evaluateForFox(const Position& p, float above = kExact) {
  NoRecord none;
  FreshReach reach;
  return evaluateForFox(p, above, none, reach);
}

inline float evaluateForGeese(const Position& p, const Settings& settings, float above = kExact) {
  NoRecord none;
  FreshReach reach;
  return evaluateForGeese(p, settings, above, none, reach);
}

inline float evaluate(const Position& p, const Settings& settings) {
  return settings.enginePlaysFox ? evaluateForFox(p) : evaluateForGeese(p, settings);
}

}  // namespace talvorn
