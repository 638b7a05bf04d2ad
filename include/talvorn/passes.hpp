// TALVORN: the passes of one move request. The first pass searches every root move to
// min(level, 3) plies; each deeper pass, from its level on, searches again the best moves of the
// pass before it, more deeply.
#pragma once

#include <cstdint>
#include <iterator>

namespace talvorn {

inline constexpr int kFirstPassDepth = 3;
// The level a request searches at unless told otherwise, in the C++ API and every front end: two
// passes, the deeper at 5 plies.
inline constexpr int kDefaultLevel = 5;
// The deepest ply any pass searches.
inline constexpr int kMaxPly = 7;

struct Pass {
  std::int16_t fromLevel;  // the lowest level that runs this pass
  std::int16_t depth;      // plies searched below the root
  int movesCarried;        // how many of the previous pass's best moves are searched again
};

inline constexpr Pass kDeeperPasses[] = {
    {4, 5, 7},
    {6, 7, 3},
};

constexpr bool passesWithinMaxPly() {
  for (const Pass& pass : kDeeperPasses) {
    if (pass.depth > kMaxPly) return false;
  }
  return kFirstPassDepth <= kMaxPly;
}
static_assert(passesWithinMaxPly());

inline constexpr int kMaxPasses = 1 + static_cast<int>(std::size(kDeeperPasses));

constexpr int firstPassDepth(int level) {
  return level < kFirstPassDepth ? level : kFirstPassDepth;
}

// How many passes a request at this level makes.
constexpr int passCount(int level) {
  int count = 1;
  for (const Pass& pass : kDeeperPasses) {
    if (level < pass.fromLevel) break;
    ++count;
  }
  return count;
}

}  // namespace talvorn
