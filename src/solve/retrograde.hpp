// What the solver's ways of working through a layer share: the codes a layer's entries hold,
// the summaries of the captures into the layers below, the chunked sweeps over a layer and the
// counts the rounds keep.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "classes.hpp"
#include "layout.hpp"
#include "table_file.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/solver.hpp"

namespace talvorn::solve::retrograde {

using Clock = std::chrono::steady_clock;

constexpr int kFox = 0;
constexpr int kGeese = 1;
constexpr std::uint64_t kChunk = 1u << 16;  // positions a worker takes at a time (a multiple of 64)
constexpr std::size_t kBatch = 16;          // frontier positions whose memory reads overlap
constexpr std::uint64_t kWorkingMargin = 256u << 20;

// Distance codes: 0 draw (or not known yet), otherwise moves to the end plus one; odd moves win.
constexpr int kLongestDistance = 254;
constexpr std::uint8_t distanceCode(int moves) {
  return static_cast<std::uint8_t>(moves + 1);
}
constexpr bool isWinCode(unsigned code) {
  return code != 0 && code % 2 == 0;
}
constexpr bool isLossCode(unsigned code) {
  return code % 2 == 1;
}
// Outcome codes, two bits: 0 not known (a draw at the end), 1 a fox position that cannot lose
// (a capture reaches a draw; a draw at the end), 2 loss, 3 win.
constexpr unsigned kUnknown = 0;
constexpr unsigned kCannotLose = 1;
constexpr unsigned kLoss = 2;
constexpr unsigned kWin = 3;
// Capture summary of a fox position, one byte: 0 no capture, kDrawnCapture a capture reaches a
// draw, otherwise the longest geese win among the captures plus one (even).
constexpr std::uint8_t kDrawnCapture = 255;

// A position's share of its layer's checksum: n numbers the positions of both sides (the fox to
// move first, each side in index order), code is its stored value. A sum of mixed terms, so
// that chunks add up in any order and any difference in one value changes it.
inline std::uint64_t valueChecksum(std::uint64_t n, unsigned code) {
  std::uint64_t x = (n << 8 | code) + 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

inline std::atomic_ref<std::uint64_t> wordRef(std::uint64_t* words, std::uint64_t i) {
  return std::atomic_ref<std::uint64_t>(words[i]);
}

// Runs work(begin, end) over [0, total) in chunks on `jobs` threads; the calling thread calls
// tick(fraction done) about every 100 ms meanwhile.
template <class Work, class Tick>
void parallelChunks(int jobs, std::uint64_t total, Work&& work, Tick&& tick) {
  const std::uint64_t chunks = (total + kChunk - 1) / kChunk;
  game::shareOut(
      jobs, chunks, [&](std::uint64_t c) { work(c * kChunk, std::min(total, (c + 1) * kChunk)); },
      [&](std::uint64_t done) {
        tick(chunks == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(chunks));
      });
}

// Visits the representative of every class of [begin, end) of a side in entry order:
// visit(entry, fox, geese). Holes are passed over.
template <class Visit>
void forEachPlacement(const ClassIndex& classes, int geese, std::uint64_t begin, std::uint64_t end,
                      Visit&& visit) {
  const std::uint64_t per = placements(geese);
  int orbit = static_cast<int>(begin / per);
  std::uint64_t rank = begin % per;
  SquareSet set = unrank(rank, geese);
  const SquareSet first = (SquareSet{1} << geese) - 1;
  for (std::uint64_t i = begin; i < end; ++i) {
    const int fox = classes.canonicalFox(orbit);
    const SquareSet spreadOut = spread(set, fox);
    if (!classes.hasHoles(orbit) || classes.isRepresentative(orbit, spreadOut))
      visit(i, fox, spreadOut);
    if (++rank == per) {
      ++orbit;
      rank = 0;
      set = first;
    } else {
      set = nextPlacement(set);
    }
  }
}

// The distinct classes met among the moves of one position: under symmetries, two of its moves
// may lead to positions of one class, and a class counts once.
class DistinctEntries {
 public:
  explicit DistinctEntries(bool needed) : needed_(needed) {}
  bool insert(std::uint64_t entry) {
    if (!needed_) return true;
    for (std::size_t k = 0; k < count_; ++k) {
      if (seen_[k] == entry) return false;
    }
    seen_[count_++] = entry;
    return true;
  }

 private:
  bool needed_;
  std::size_t count_ = 0;
  std::array<std::uint64_t, 128> seen_;
};

// One side of a solved lower layer, as its entries for the geese to move.
struct LowerLayer {
  int geese = 0;
  Encoding encoding = Encoding::Outcome;
  std::vector<std::uint64_t> words;

  unsigned code(std::uint64_t index) const {
    if (encoding == Encoding::Distance)
      return reinterpret_cast<const std::uint8_t*>(words.data())[index];
    return (words[index / 32] >> (2 * (index % 32))) & 3u;
  }
};

// What a capture sequence leads to, seen by the fox: the geese to move in a lower layer.
struct CaptureSummary {
  int fastestWin = -1;   // moves, when some capture wins
  int slowestLoss = -1;  // moves, when every capture loses (distances known)
  bool any = false;
  bool reachesDraw = false;
};

class Lower {
 public:
  Lower(const game::Rules& rules, const ClassIndex& classes, std::vector<LowerLayer> layers)
      : moves_(rules),
        foxWinsBelow_(rules.foxWinsBelow),
        classes_(classes),
        layers_(std::move(layers)) {}

  CaptureSummary captures(int fox, SquareSet geese, int count) const {
    CaptureSummary s;
    moves_.forEachCapture(fox, geese, count, [&](int at, SquareSet after, int left) {
      s.any = true;
      if (left < foxWinsBelow_) {
        s.fastestWin = 1;
        return;
      }
      const LowerLayer& layer = layers_[static_cast<std::size_t>(left - foxWinsBelow_)];
      const unsigned code = layer.code(classes_.classOf(at, after, left));
      if (layer.encoding == Encoding::Distance) {
        if (code == 0) {
          s.reachesDraw = true;
        } else if (isLossCode(code)) {
          const int moves = static_cast<int>(code);  // the geese's loss in code-1, ours one more
          if (s.fastestWin < 0 || moves < s.fastestWin) s.fastestWin = moves;
        } else {
          s.slowestLoss = std::max(s.slowestLoss, static_cast<int>(code));
        }
      } else if (code == kLoss) {
        s.fastestWin = 1;  // no distance kept: any win will do
      } else if (code != kWin) {
        s.reachesDraw = true;
      }
    });
    return s;
  }

 private:
  Moves moves_;
  int foxWinsBelow_;
  const ClassIndex& classes_;
  std::vector<LowerLayer> layers_;
};

struct PartCounters {
  std::atomic<std::uint64_t> visits{0};
  std::atomic<std::uint64_t> known{0};
  std::atomic<std::uint64_t> movesRead{0};
  std::atomic<std::uint64_t> decided{0};

  void add(const PartStats& s) {
    visits.fetch_add(s.visits, std::memory_order_relaxed);
    known.fetch_add(s.known, std::memory_order_relaxed);
    movesRead.fetch_add(s.movesRead, std::memory_order_relaxed);
    decided.fetch_add(s.decided, std::memory_order_relaxed);
  }
  PartStats load() const { return {visits.load(), known.load(), movesRead.load(), decided.load()}; }
};

struct Counters {
  std::atomic<std::uint64_t> resolved{0};
  PartCounters parts[2];  // the fox's wins, the geese's wins
};

// What one chunk of work counts, added to the layer's counters once the chunk is done.
struct ChunkCounts {
  std::uint64_t resolved = 0;
  PartStats part;
};

inline const char* stageName(int winner) {
  return winner == kFox ? "fox wins" : "geese wins";
}

}  // namespace talvorn::solve::retrograde
