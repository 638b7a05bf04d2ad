// A distance layer solved a share at a time: for a layer larger than the memory allowed (the
// shares not being worked on wait on disk), or by several processes that each own some of the
// shares (talvorn/solve/peers.hpp).
//
// A share is one fox orbit's entries: every orbit has the same number (classes.hpp), and a goose
// step keeps the fox on its square, so the geese's moves stay inside a share and only the fox's
// cross from one to another. The rounds are those of the solver that holds the layer whole, as
// bulk-synchronous steps: what a round finds for another share (a win offered to a fox position,
// a step of one closed) is a message that the share takes in at the start of the next round,
// before its own work, and every such message is first read by that next round in the whole
// layer too. So each value is the one the whole-layer solver finds, and the file is the same to
// the byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "retrograde.hpp"
#include "talvorn/solve/peers.hpp"

namespace talvorn::solve {

// What solving a layer by shares takes on this process.
struct SharePlan {
  int shares = 0;                  // of the layer: its fox orbits
  int owned = 0;                   // worked on here
  int resident = 0;                // held in memory at once; the others wait on disk
  std::uint64_t shareBytes = 0;    // one share's values and working bytes
  std::uint64_t messageBytes = 0;  // messages held in memory before they go to disk
  std::uint64_t memory = 0;        // at the peak, everything counted
  std::uint64_t least = 0;         // with a single share in memory
  std::uint64_t disk = 0;          // of the shares waiting on disk, the layer's file besides
  bool fits = true;                // false when even `least` is over the limit
};

// The plan for a layer whose lower layers take `lowerBytes` in memory, within `limit` bytes (0:
// every owned share in memory), for each of `processes` processes.
SharePlan planShares(const LayerShape& shape, std::uint64_t lowerBytes, std::uint64_t limit,
                     int processes);

// Reads stored codes of one side (0 the fox to move, 1 the geese) of the solved layer: `count`
// entries from `first` on, into out.
using ValueSource =
    std::function<void(int side, std::uint64_t first, std::uint64_t count, std::uint8_t* out)>;

struct ShareReport {
  int passes = 0;
  SolveStats stats;
  std::uint64_t spilledBytes = 0;  // the most the spill held at once
};

// Solves the layer by shares in `spill` (made and emptied here). On process 0 (the only one
// without peers), `write` is called once with the values of the whole layer before the spill is
// emptied.
ShareReport solveByShares(const SolveSettings& settings, int geese,
                          std::unique_ptr<retrograde::Lower> lower, const SharePlan& plan,
                          const std::filesystem::path& spill,
                          const std::function<void(const SolveProgress&)>& progress,
                          const std::function<void(const ValueSource&)>& write);

}  // namespace talvorn::solve
