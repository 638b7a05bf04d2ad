// What the solver's ways of working through a layer share: the codes a layer's entries hold,
// the summaries of the captures into the layers below, the chunked sweeps over a layer and the
// counts the rounds keep.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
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

// What one chunk of work counts, added to the layer's counters once the chunk is done.
struct ChunkCounts {
  std::uint64_t resolved = 0;
  PartStats part;
};

struct Counters {
  std::atomic<std::uint64_t> resolved{0};
  PartCounters parts[2];  // the fox's wins, the geese's wins

  void add(int part, const ChunkCounts& chunk) {
    resolved.fetch_add(chunk.resolved, std::memory_order_relaxed);
    parts[part].add(chunk.part);
  }

  // How far a layer of `positions` positions (both sides) is, `fraction` of the way through the
  // stage's current sweep.
  SolveProgress progress(int geese, const char* stage, int pass, std::uint64_t positions,
                         double fraction, std::chrono::steady_clock::time_point start) const {
    SolveProgress p;
    p.geese = geese;
    p.stage = stage;
    p.pass = pass;
    p.resolved = resolved.load(std::memory_order_relaxed);
    p.positions = positions;
    p.stageFraction = fraction;
    p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return p;
  }
};

inline const char* stageName(int winner) {
  return winner == kFox ? "fox wins" : "geese wins";
}

// ---- What a layer that keeps distances does to one position, however the layer is held. ----

inline std::string tooLongText(int geese) {
  return "a distance in the " + std::to_string(geese) + "-goose layer exceeds " +
         std::to_string(kLongestDistance) +
         " moves; keep distances only in smaller layers (--distances)";
}

// A position's values before the rounds, from its own moves and its captures into the layers
// below: the geese to move lose in 0 when they cannot move; the fox to move wins by its fastest
// winning capture, or keeps its captures' summary (a capture reaches a draw, or the slowest of
// its losing captures), or loses in 0 with neither a capture nor a step.
struct DistanceStart {
  std::uint8_t geese = 0;
  std::uint8_t fox = 0;
  std::uint8_t summary = 0;
  int foxWin = -1;  // the fox's win's moves, when a capture wins
};

inline DistanceStart distanceStart(const Moves& moves, const Lower& lower, int fox, SquareSet geese,
                                   int count) {
  DistanceStart start;
  if (!moves.geeseCanMove(fox, geese)) start.geese = distanceCode(0);
  const CaptureSummary c = lower.captures(fox, geese, count);
  if (c.fastestWin > 0) {
    start.fox = distanceCode(c.fastestWin);
    start.foxWin = c.fastestWin;
  } else if (c.reachesDraw) {
    start.summary = kDrawnCapture;
  } else if (c.any) {
    if (c.slowestLoss > kLongestDistance) throw std::runtime_error(tooLongText(count));
    start.summary = static_cast<std::uint8_t>(c.slowestLoss);  // the loss's code less one
  } else if (moves.foxStepCount(fox, geese) == 0) {
    start.fox = distanceCode(0);
  }
  return start;
}

// Every step of the loser of a part is open until the position it leads to is found won; a
// position whose last open step closes has nothing but wins for the other side. Counting
// down, rather than reading every step's value again at each visit, is what makes a visit
// cheap: one byte, whatever the position's number of moves. Under symmetries the steps are
// counted by the classes they lead to (index(fox, geese) gives a position's entry): a class
// counts once, however many of its members the steps reach, as it is won once.
template <class Index>
int openSteps(const Moves& moves, bool reduced, int loser, int fox, SquareSet geese,
              Index&& index) {
  if (!reduced)
    return loser == kGeese ? moves.gooseStepCount(fox, geese) : moves.foxStepCount(fox, geese);
  DistinctEntries distinct(true);
  int count = 0;
  if (loser == kGeese) {
    moves.forEachGooseStep(fox, geese, [&](SquareSet after) {
      count += distinct.insert(index(fox, after));
      return true;
    });
  } else {
    moves.forEachFoxStep(fox, geese, [&](int to) { count += distinct.insert(index(to, geese)); });
  }
  return count;
}

// Closes one open step; true when it was the last one.
inline bool closeStep(std::uint8_t& open) {
  const std::uint8_t old =
      std::atomic_ref<std::uint8_t>(open).fetch_sub(1, std::memory_order_relaxed);
  if (old == 0) throw std::logic_error("a step was closed twice");
  return old == 1;
}
inline bool allStepsClosed(std::uint8_t& open) {
  return std::atomic_ref<std::uint8_t>(open).load(std::memory_order_relaxed) == 0;
}

// The position is won in `moves` unless it is won faster already: countWin(moves, by) keeps
// the count of wins by their moves. True when the position had no value before.
template <class CountWin>
bool offerWin(std::uint8_t& value, int moves, int geese, CountWin&& countWin) {
  if (moves > kLongestDistance) throw std::runtime_error(tooLongText(geese));
  const std::uint8_t code = distanceCode(moves);
  std::atomic_ref<std::uint8_t> ref(value);
  std::uint8_t old = ref.load(std::memory_order_relaxed);
  while (true) {
    if (isWinCode(old) && old <= code) return false;
    if (isLossCode(old)) throw std::logic_error("a lost position has a winning move");
    if (ref.compare_exchange_weak(old, code, std::memory_order_relaxed)) break;
  }
  if (old != 0) countWin(old - 1, -1);
  countWin(moves, 1);
  return old == 0;
}

// A position without a value is lost in `moves`; true when it had none.
inline bool loseIn(std::uint8_t& value, int moves) {
  std::uint8_t expected = 0;
  return std::atomic_ref<std::uint8_t>(value).compare_exchange_strong(expected, distanceCode(moves),
                                                                      std::memory_order_relaxed);
}

// Calls found(i) for each byte i in [begin, end) of the bytes in `words` that equals `code`.
// The bytes are read a word at a time beside other threads' atomic writes to single bytes: the
// word is read atomically too, so that no plain read overlaps those writes.
template <class Found>
void forEachByteEqual(std::uint64_t* words, std::uint64_t begin, std::uint64_t end, unsigned code,
                      Found&& found) {
  const std::uint64_t pattern = 0x0101010101010101ull * code;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
  for (std::uint64_t w = begin; w < end; w += 8) {
    const std::uint64_t word = wordRef(words, w / 8).load(std::memory_order_relaxed);
    const std::uint64_t x = word ^ pattern;
    if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) continue;
    for (std::uint64_t i = w; i < std::min(end, w + 8); ++i) {
      if (std::atomic_ref<const std::uint8_t>(bytes[i]).load(std::memory_order_relaxed) == code)
        found(i);
    }
  }
}

}  // namespace talvorn::solve::retrograde
