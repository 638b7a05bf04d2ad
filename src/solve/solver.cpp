/*
 * Solves the layers from the fewest geese up and writes, checks and sums up their files.
 * solveTables keeps a layer's file when it is sound; otherwise it loads the layers below, hands
 * them to a solver as the values that captures lead to, and writes the result, which the higher
 * layers then read back from disk. planLayer chooses between holding the layer whole and solving
 * it by shares, which only distance layers allow. Both whole-layer solvers work backwards:
 * captures give the first values, then each side's wins close the other side's moves until nothing
 * new is decided. The workers of a sweep share the value arrays, so the order of the sweeps
 * matters.
 */
#include "solver_internal.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <fmt/core.h>

#include "layout.hpp"
#include "memory.hpp"
#include "retrograde.hpp"
#include "share_solver.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/figures.hpp"
#include "talvorn/solve/peers.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {

namespace {

using namespace retrograde;

// What both whole-layer solvers build on. An entry is one class of symmetric placements, known by
// its number; index() and placementAt() translate between the number and the squares. A solver is
// good for one run: run() lets go of the lower layers, and solveTables then moves the words out.
class LayerSolver {
 public:
  // Members are initialised in the order of their declaration, and classes_ and words_ are made
  // from shape_, so shape_ must stay declared ahead of them. The words start at zero, which stands
  // for "not decided" during the solve and for a draw once it is over.
  LayerSolver(const SolveSettings& settings, int geese, std::unique_ptr<Lower> lower,
              const std::function<void(const SolveProgress&)>& progress)
      : settings_(settings),
        geese_(geese),
        shape_(shapeFor(settings, geese)),
        classes_(shape_.classes()),
        moves_(settings.rules),
        lower_(std::move(lower)),
        progress_(progress),
        start_(Clock::now()),
        words_(shape_.words()) {}

  const LayerShape& shape() const { return shape_; }
  // Not const, so that the caller can move the finished values out instead of copying a whole
  // layer. The solver has no values left after that.
  std::vector<std::uint64_t>& words() { return words_; }
  int passes() const { return passes_; }
  SolveStats stats() const {
    return {counters_.parts[kFox].load(), counters_.parts[kGeese].load()};
  }

 protected:
  std::uint64_t positions() const { return shape_.sidePositions(); }
  std::uint64_t index(int fox, SquareSet geese) const {
    return classes_.classOf(fox, geese, geese_);
  }
  Placement placementAt(std::uint64_t entry) const { return classes_.placementAt(entry, geese_); }
  template <class Visit>
  void forEachEntry(std::uint64_t begin, std::uint64_t end, Visit&& visit) const {
    forEachPlacement(classes_, geese_, begin, end, visit);
  }
  bool reduced() const { return classes_.symmetries() > 1; }

  // Splits `total` entries among the workers. The fraction shown is that of this sweep alone,
  // while the positions are the entries of both sides, hence twice positions().
  template <class Work>
  void sweep(const char* stage, std::uint64_t total, Work&& work) {
    parallelChunks(settings_.jobs, total, work, [&](double fraction) {
      if (progress_)
        progress_(counters_.progress(geese_, stage, passes_, 2 * positions(), fraction, start_));
    });
  }

  // The workers count in a ChunkCounts of their own and add it here once a chunk, so that the
  // shared counters are not touched for every entry.
  void add(int part, const ChunkCounts& chunk) { counters_.add(part, chunk); }

  const SolveSettings& settings_;
  int geese_;
  LayerShape shape_;
  const ClassIndex& classes_;
  Moves moves_;
  // The lower layers are needed only to sum up the captures, and are let go after that.
  std::unique_ptr<Lower> lower_;
  // A reference, so the function given to the constructor must outlive the solver; it may be
  // empty, which sweep() tests for.
  const std::function<void(const SolveProgress&)>& progress_;
  Clock::time_point start_;
  // Both sides in one block, the fox to move first and the geese to move sideStride() entries
  // later.
  std::vector<std::uint64_t> words_;
  Counters counters_;
  int passes_ = 0;
};

// Layers that keep distances: one byte a position, filled in order of distance so that every
// value is the length of the best play.
class DistanceSolver : public LayerSolver {
 public:
  using LayerSolver::LayerSolver;

  // The order saves memory and keeps the counts right. The lower layers go before open_ is
  // allocated, which layerMemory relies on when it counts only the larger of the two. open_ serves
  // both halves: it holds the geese's steps for foxWins and is then overwritten with the fox's for
  // geeseWins, so neither half can start before its own count.
  void run() {
    sides_[kFox] = reinterpret_cast<std::uint8_t*>(words_.data());
    sides_[kGeese] = sides_[kFox] + shape_.sideStride();
    auxWords_.assign(shape_.sideStride() / 8, 0);
    aux_ = reinterpret_cast<std::uint8_t*>(auxWords_.data());
    initialise();
    lower_.reset();
    open_.assign(shape_.sideStride(), 0);
    countOpenMoves(kGeese);
    foxWins();
    countOpenMoves(kFox);
    geeseWins();
  }

 private:
  // Here an entry is a byte, so the stride is a number of bytes. With a stride of 64, the geese's
  // side starts at byte 64, which sideWords() reaches as word 8.
  std::uint8_t* side(int s) {
    return reinterpret_cast<std::uint8_t*>(words_.data()) +
           static_cast<std::uint64_t>(s) * shape_.sideStride();
  }
  std::uint64_t* sideWords(int s) {
    return words_.data() + static_cast<std::uint64_t>(s) * (shape_.sideStride() / 8);
  }
  std::atomic_ref<std::uint8_t> at(int s, std::uint64_t i) {
    return std::atomic_ref<std::uint8_t>(side(s)[i]);
  }
  unsigned read(int s, std::uint64_t i) { return at(s, i).load(std::memory_order_relaxed); }

  // Sets every entry's number of steps that are not yet known to lose, for the side about to be
  // beaten. Steps are counted by the entry they lead to, so when symmetries are in use openSteps
  // is told, and the solving loops use DistinctEntries to match.
  void countOpenMoves(int loser) {
    sweep(stageName(1 - loser), positions(), [&](std::uint64_t begin, std::uint64_t end) {
      forEachEntry(begin, end, [&](std::uint64_t i, int fox, SquareSet geese) {
        open_[i] = static_cast<std::uint8_t>(openSteps(
            moves_, reduced(), loser, fox, geese, [&](int f, SquareSet g) { return index(f, g); }));
      });
    });
  }

  bool closeStep(std::uint64_t i) { return retrograde::closeStep(open_[i]); }
  bool allStepsClosed(std::uint64_t i) { return retrograde::allStepsClosed(open_[i]); }

  // Keeps the number of wins that stand at each length; pendingWins reads it to tell whether any
  // round is still to come.
  void countWin(int s, int moves, int by) { winsAt_[s][static_cast<std::size_t>(moves)] += by; }

  // Gives each entry what is known without looking at steps inside the layer. Each entry belongs
  // to one chunk, so the bytes are written plainly; only the win counts, the counters and
  // lastTrigger_ are shared between workers.
  void initialise() {
    sweep("captures", positions(), [&](std::uint64_t begin, std::uint64_t end) {
      std::uint64_t resolved = 0;
      forEachEntry(begin, end, [&](std::uint64_t i, int fox, SquareSet geese) {
        const DistanceStart start = distanceStart(moves_, *lower_, fox, geese, geese_);
        side(kGeese)[i] = start.geese;
        side(kFox)[i] = start.fox;
        aux_[i] = start.summary;
        resolved += (start.geese != 0) + (start.fox != 0);
        if (start.foxWin > 0) countWin(kFox, start.foxWin, 1);
        // Raises lastTrigger_ to the largest capture summary. A failed exchange loads the current
        // value into `seen`, and the loop ends when another worker has stored one at least as
        // large. A capture to a draw is left out because it never triggers a loss and would only
        // keep geeseWins running for nothing.
        if (start.summary != kDrawnCapture) {
          std::uint8_t seen = lastTrigger_.load();
          while (start.summary > seen && !lastTrigger_.compare_exchange_weak(seen, start.summary)) {
          }
        }
      });
      counters_.resolved += resolved;
    });
  }

  // Scans side `s` for the entries equal to `code`, calling found(fox, geese, chunk) with the
  // counts of the chunk of work it is in; `part` is whose wins are being found.
  template <class Found>
  void scan(int part, std::uint64_t* words, unsigned code, Found&& found) {
    sweep(stageName(part), positions(), [&](std::uint64_t begin, std::uint64_t end) {
      ChunkCounts chunk;
      // Only the entries that match are turned back into squares, which keeps a round with few
      // wins cheap although it reads the whole side.
      forEachByteEqual(words, begin, end, code, [&](std::uint64_t i) {
        const Placement p = placementAt(i);
        found(p.fox, p.geese, chunk);
      });
      add(part, chunk);
    });
  }

  // The position (side s) is won in `moves` unless it is won faster already.
  bool offerWin(int s, std::uint64_t i, int moves) {
    // The callback gets a length and the change to its count, so that winsAt_ stays in step with
    // the byte that offerWin changes.
    return retrograde::offerWin(side(s)[i], moves, geese_,
                                [&](int m, int by) { countWin(s, m, by); });
  }

  // Looks at every length from `from` up, not at that one alone, because a capture can give a long
  // win at the start. If the only win left is in 9, rounds 1 to 4 find nothing to do but must
  // pass, and round 5 (2 * 5 - 1 = 9) takes it.
  bool pendingWins(int s, int from) const {
    for (int d = std::max(from, 0); d <= kLongestDistance; ++d) {
      if (winsAt_[s][static_cast<std::size_t>(d)].load() > 0) return true;
    }
    return false;
  }

  // Finds the fox's wins, at odd lengths, and the geese's losses, at even ones. A geese position
  // lost in 0 gives a win in 1 to the fox positions that step there. Round 1 takes the wins in 1;
  // a geese position whose last open step leads to one is lost in 2 and offers wins in 3, which
  // are round 2's work.
  void foxWins() {
    // The geese lost in `moves`: every fox position that steps there wins in one more.
    const auto geeseLost = [&](int fox, SquareSet geese, int moves, ChunkCounts& chunk) {
      moves_.forEachFoxStepBack(fox, geese, [&](int from) {
        chunk.resolved += offerWin(kFox, index(from, geese), moves + 1);
      });
    };
    // Starts from the geese positions that initialise() found lost at once; no step would ever
    // close for them, so the rounds below would not come upon them.
    scan(kFox, sideWords(kGeese), distanceCode(0),
         [&](int fox, SquareSet geese, ChunkCounts& chunk) { geeseLost(fox, geese, 0, chunk); });
    for (int round = 1; pendingWins(kFox, 2 * round - 1); ++round) {
      ++passes_;
      const unsigned limit = distanceCode(2 * round - 1);
      // This scan reads the side that geeseLost writes to. The wins offered meanwhile are in 2 *
      // round + 1, so no entry takes on the code being looked for and the round's work does not
      // grow under it.
      scan(kFox, sideWords(kFox), limit, [&](int fox, SquareSet geese, ChunkCounts& chunk) {
        // The fox's wins of this round are final: each closes the step of every geese position
        // that leads to it, and a position with no step left is lost in this round.
        DistinctEntries distinct(reduced());
        moves_.forEachGooseStepBack(fox, geese, [&](SquareSet before) {
          const std::uint64_t y = index(fox, before);
          ++chunk.part.visits;
          // With symmetries, two steps back can land on the same entry; it must close one step
          // only, or the count would run out while a step was still open. closeStep is true for
          // the call that closes the last one, so a single worker goes on to store the loss.
          if (!distinct.insert(y) || !closeStep(y)) return true;
          at(kGeese, y).store(distanceCode(2 * round), std::memory_order_relaxed);
          ++chunk.resolved;
          ++chunk.part.decided;
          geeseLost(fox, before, 2 * round, chunk);
          return true;
        });
      });
    }
  }

  // The mirror of foxWins with one difference: the fox can also capture, so closing its steps is
  // not enough. Its loss must wait for its slowest losing capture too, and can come up either when
  // the last step closes or when that capture's length is reached.
  void geeseWins() {
    // The fox lost in `moves`: every geese position that steps there wins in one more.
    const auto foxLost = [&](int fox, SquareSet geese, int moves, ChunkCounts& chunk) {
      moves_.forEachGooseStepBack(fox, geese, [&](SquareSet before) {
        chunk.resolved += offerWin(kGeese, index(fox, before), moves + 1);
        return true;
      });
    };
    scan(kGeese, sideWords(kFox), distanceCode(0),
         [&](int fox, SquareSet geese, ChunkCounts& chunk) { foxLost(fox, geese, 0, chunk); });
    // A loss by capture can fall due in a round without any geese wins, so the loop also runs on
    // up to the largest capture summary. With a largest summary of 6 it goes through round 3 even
    // when no win is pending.
    for (int round = 1; pendingWins(kGeese, 2 * round - 1) || 2 * round <= lastTrigger_.load();
         ++round) {
      ++passes_;
      const unsigned limit = distanceCode(2 * round - 1);
      // A fox position with no step left loses once its slowest losing capture is no longer
      // than this round's wins; one that still has a capture to a draw never does.
      const auto lose = [&](int fox, SquareSet geese, std::uint64_t y, ChunkCounts& chunk) {
        // An entry can come up twice in one round: its last step closes in the first scan, and its
        // summary equals the limit in the second. Only the call that loseIn accepts counts the
        // loss and passes it on; the others are added to `known`.
        if (!loseIn(side(kFox)[y], 2 * round)) {
          ++chunk.part.known;
          return;
        }
        ++chunk.resolved;
        ++chunk.part.decided;
        foxLost(fox, geese, 2 * round, chunk);
      };
      scan(kGeese, sideWords(kGeese), limit, [&](int fox, SquareSet geese, ChunkCounts& chunk) {
        DistinctEntries distinct(reduced());
        moves_.forEachFoxStepBack(fox, geese, [&](int from) {
          const std::uint64_t y = index(from, geese);
          ++chunk.part.visits;
          // The order of the tests matters. A repeated entry must close nothing, so insert comes
          // first; and the step must be closed even when a capture still holds the loss back, so
          // closeStep comes before the summary is looked at.
          if (distinct.insert(y) && closeStep(y) && aux_[y] <= limit) lose(from, geese, y, chunk);
        });
      });
      // Takes up the entries whose slowest losing capture falls due now. Say the last step closes
      // in round 2, where the limit is 4, and the summary is 6: the first scan passes the entry
      // by, and in round 3, with the limit at 6, this scan finds it with all its steps closed and
      // it is lost in 6. It must follow the first scan, so that the steps closed in this round
      // count.
      if (2 * round <= lastTrigger_.load()) {
        scan(kGeese, auxWords_.data(), limit, [&](int fox, SquareSet geese, ChunkCounts& chunk) {
          const std::uint64_t y = index(fox, geese);
          ++chunk.part.visits;
          if (allStepsClosed(y)) lose(fox, geese, y, chunk);
        });
      }
    }
  }

  std::uint8_t* sides_[2] = {};
  // The capture summary of each fox position, a byte each, kept in words for the scan.
  std::vector<std::uint64_t> auxWords_;
  // The same memory as auxWords_, seen as bytes: single entries are read here, whole words by the
  // scan.
  std::uint8_t* aux_ = nullptr;
  std::vector<std::uint8_t> open_;  // the loser's steps not yet known to lead to a win
  // By side and length, the number of entries that now stand at that win. Signed and atomic, since
  // workers change the counts at the same time.
  std::array<std::array<std::atomic<std::int64_t>, kLongestDistance + 2>, 2> winsAt_{};
  // The largest capture summary that is not a draw, on the same scale as the codes; it is set by
  // initialise() and only read after that.
  std::atomic<std::uint8_t> lastTrigger_{0};
};

// Layers that keep only the outcome: two bits a position, filled by following each side's wins
// from a frontier of the positions won in the previous pass.
class OutcomeSolver : public LayerSolver {
 public:
  using LayerSolver::LayerSolver;

  // The three bitmaps, one bit an entry, are allocated once the lower layers are gone, as
  // layerMemory assumes. settleDraws must come last, since both chases rely on kCannotLose still
  // being marked.
  void run() {
    sides_[kFox] = words_.data();
    sides_[kGeese] = words_.data() + shape_.sideWords();
    initialise();
    lower_.reset();
    frontier_.assign(shape_.sideStride() / 64, 0);
    next_.assign(shape_.sideStride() / 64, 0);
    visited_.assign(shape_.sideStride() / 64, 0);
    chase(kFox);
    chase(kGeese);
    settleDraws();
  }

 private:
  std::uint64_t* side(int s) { return sides_[s]; }
  // Thirty-two entries share a word. Entry 70 is in word 2, at bits 12 and 13.
  unsigned read(int s, std::uint64_t i) {
    return (wordRef(side(s), i / 32).load(std::memory_order_relaxed) >> (2 * (i % 32))) & 3u;
  }
  // Sets the bits and returns the old code.
  unsigned mark(int s, std::uint64_t i, unsigned code) {
    // The OR adds bits and never clears any, so marking a win on a kCannotLose entry works only
    // because the code of a win includes that bit. The old code comes from the same atomic step,
    // so among workers marking the same win just one sees it as new.
    const unsigned shift = 2 * (i % 32);
    const std::uint64_t old =
        wordRef(side(s), i / 32).fetch_or(std::uint64_t{code} << shift, std::memory_order_relaxed);
    return (old >> shift) & 3u;
  }
  // An OR will not do here: a loss may only replace kUnknown, never a win or kCannotLose. The
  // exchange also fails when a neighbour in the same word changes, so the loop looks at this
  // entry's own two bits again before it retries.
  bool markLoss(int s, std::uint64_t i) {
    const unsigned shift = 2 * (i % 32);
    auto ref = wordRef(side(s), i / 32);
    std::uint64_t old = ref.load(std::memory_order_relaxed);
    while (((old >> shift) & 3u) == kUnknown) {
      if (ref.compare_exchange_weak(old, old | (std::uint64_t{kLoss} << shift),
                                    std::memory_order_relaxed))
        return true;
    }
    return false;
  }
  void push(std::vector<std::uint64_t>& bits, std::uint64_t i) {
    wordRef(bits.data(), i / 64).fetch_or(std::uint64_t{1} << (i % 64), std::memory_order_relaxed);
  }

  void initialise() {
    sweep("captures", positions(), [&](std::uint64_t begin, std::uint64_t end) {
      std::uint64_t resolved = 0;
      forEachEntry(begin, end, [&](std::uint64_t i, int fox, SquareSet geese) {
        // The geese never capture, so a geese position without a step is lost at once, and the
        // others are left to the chases.
        if (!moves_.geeseCanMove(fox, geese)) {
          mark(kGeese, i, kLoss);
          ++resolved;
        }
        // A capture that wins settles the entry. One that reaches a draw rules out a loss but not
        // a win by a step, so the entry is marked but not counted as resolved. When every capture
        // loses and there are steps, the entry stays unknown, and the chase may judge it by its
        // steps alone.
        const CaptureSummary c = lower_->captures(fox, geese, geese_);
        const bool steps = moves_.foxStepCount(fox, geese) > 0;
        if (c.fastestWin > 0) {
          mark(kFox, i, kWin);
          ++resolved;
        } else if (c.reachesDraw) {
          mark(kFox, i, kCannotLose);
        } else if (!steps) {
          mark(kFox, i, kLoss);  // no step, and every capture (if any) loses
          ++resolved;
        }
      });
      counters_.resolved += resolved;
    });
  }

  // Calls visit(fox, geese) for the positions of side `s` whose move leads to (fox, geese).
  template <class Visit>
  void forEachPredecessor(int s, int fox, SquareSet geese, Visit&& visit) const {
    // `s` is the side to move in (fox, geese) itself, so the positions visited have the other side
    // to move: one with the fox to move was reached by a goose step.
    if (s == kFox) {
      moves_.forEachGooseStepBack(fox, geese, [&](SquareSet before) {
        visit(fox, before);
        return true;
      });
    } else {
      moves_.forEachFoxStepBack(fox, geese, [&](int from) { visit(from, geese); });
    }
  }

  // The index of every position side `s` moves into from (fox, geese).
  template <class Visit>
  void forEachMoveIndex(int s, int fox, SquareSet geese, Visit&& visit) {
    if (s == kGeese) {
      moves_.forEachGooseStep(fox, geese, [&](SquareSet after) {
        visit(index(fox, after));
        return true;
      });
    } else {
      moves_.forEachFoxStep(fox, geese, [&](int to) { visit(index(to, geese)); });
    }
  }

  void prefetch(int s, std::uint64_t i) { __builtin_prefetch(side(s) + i / 32); }

  // A loser's position with its entry number, kept together so that the later steps need not
  // decode the number again.
  struct Candidate {
    std::uint64_t index;
    int fox;
    SquareSet geese;
  };

  // A few frontier positions at a time, in three steps, so that the memory each step waits for
  // is asked for all at once: their predecessors, the moves of those still open, the verdicts.
  void chaseBatch(int winner, const std::uint64_t* won, std::size_t count, ChunkCounts& chunk) {
    // The lists are kept by each thread, so their memory is reused from batch to batch; they must
    // be cleared on every call. An empty batch, which the end of a chunk can give, passes through
    // without effect.
    const int loser = 1 - winner;
    thread_local std::vector<Candidate> predecessors;
    thread_local std::vector<Candidate> open;
    thread_local std::vector<std::uint64_t> moves;
    thread_local std::vector<std::size_t> firstMove;
    predecessors.clear();
    for (std::size_t k = 0; k < count; ++k) {
      const Placement w = placementAt(won[k]);
      forEachPredecessor(winner, w.fox, w.geese, [&](int fox, SquareSet geese) {
        const std::uint64_t y = index(fox, geese);
        prefetch(loser, y);
        __builtin_prefetch(visited_.data() + y / 64, 1);
        predecessors.push_back({y, fox, geese});
      });
    }
    open.clear();
    moves.clear();
    firstMove.clear();
    for (const Candidate& c : predecessors) {
      // Anything but kUnknown is passed over, which includes a fox entry at kCannotLose: its steps
      // may all lose, but a capture saves it. firstVisit comes second so that only open entries
      // are marked, and it also drops an entry met twice in one batch or by two workers.
      if (read(loser, c.index) != kUnknown || !firstVisit(c.index)) continue;
      open.push_back(c);
      firstMove.push_back(moves.size());
      forEachMoveIndex(loser, c.fox, c.geese, [&](std::uint64_t m) {
        prefetch(winner, m);
        moves.push_back(m);
      });
    }
    // One more offset as an end mark. With three moves for the first entry and two for the second,
    // firstMove is 0, 3, 5, and entry k has the moves from firstMove[k] up to firstMove[k + 1].
    firstMove.push_back(moves.size());
    chunk.part.visits += predecessors.size();
    chunk.part.known += predecessors.size() - open.size();
    for (std::size_t k = 0; k < open.size(); ++k) {
      bool lost = true;
      // Stops at the first move that does not lead to a win of the other side. The list is never
      // empty, as the entry was found by stepping back from a won position.
      for (std::size_t j = firstMove[k]; j < firstMove[k + 1] && lost; ++j) {
        ++chunk.part.movesRead;
        lost = read(winner, moves[j]) == kWin;
      }
      if (!lost || !markLoss(loser, open[k].index)) continue;
      ++chunk.resolved;
      ++chunk.part.decided;
      forEachPredecessor(loser, open[k].fox, open[k].geese, [&](int f, SquareSet g) {
        const std::uint64_t p = index(f, g);
        // Only the worker that turns the entry into a win counts it and puts it in the next
        // frontier, so no win is chased twice. Another worker may already read this win in the
        // same pass; that is harmless, because a win is never taken back.
        if (mark(winner, p, kWin) != kWin) {
          ++chunk.resolved;
          push(next_, p);
        }
      });
    }
  }

  // The winner's pass: every newly won position of side `winner` may leave its predecessors
  // (the loser's positions) with nothing but moves into wins; those lose, and every position that
  // moves into them wins.
  void chase(int winner) {
    const int loser = 1 - winner;
    const char* stage = winner == kFox ? "fox wins" : "geese wins";
    // The losses known so far hand their predecessors a win.
    sweep(stage, positions(), [&](std::uint64_t begin, std::uint64_t end) {
      std::uint64_t resolved = 0;
      for (std::uint64_t i = begin; i < end; ++i) {
        // Covers the losses set by initialise(); the later ones hand on their wins in chaseBatch
        // as they are found.
        if (read(loser, i) != kLoss) continue;
        const Placement p = placementAt(i);
        forEachPredecessor(loser, p.fox, p.geese, [&](int fox, SquareSet geese) {
          resolved += mark(winner, index(fox, geese), kWin) != kWin;
        });
      }
      counters_.resolved += resolved;
    });
    // A separate sweep, so that it sees every win the first one made as well as the wins by
    // capture. frontier_ is empty at this point: run() has just cleared it, or the previous chase
    // ended because nothing was left in it.
    sweep(stage, positions(), [&](std::uint64_t begin, std::uint64_t end) {
      for (std::uint64_t i = begin; i < end; ++i) {
        if (read(winner, i) == kWin) push(frontier_, i);
      }
    });
    while (
        std::any_of(frontier_.begin(), frontier_.end(), [](std::uint64_t w) { return w != 0; })) {
      ++passes_;
      // A loser's position is looked at once a pass: whatever it still waits for is won later,
      // and then it is in the next frontier.
      std::fill(visited_.begin(), visited_.end(), 0);
      sweep(stage, positions(), [&](std::uint64_t begin, std::uint64_t end) {
        ChunkCounts chunk;
        std::uint64_t batch[kBatch];
        std::size_t n = 0;
        // Goes through whole words of 64 entries, so chunks must begin at multiples of 64;
        // otherwise two workers would both take the word they share. The inner loop picks out the
        // lowest set bit and clears it.
        for (std::uint64_t w = begin / 64; w < (end + 63) / 64; ++w) {
          for (std::uint64_t bits = frontier_[w]; bits != 0; bits &= bits - 1) {
            batch[n++] = w * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits));
            if (n == kBatch) {
              chaseBatch(winner, batch, n, chunk);
              n = 0;
            }
          }
        }
        // The rest of the chunk, fewer than kBatch positions; without this call they would never
        // be followed.
        chaseBatch(winner, batch, n, chunk);
        add(winner, chunk);
      });
      // After the swap next_ holds the frontier just worked through, and it must be emptied or
      // those wins would come round again.
      frontier_.swap(next_);
      std::fill(next_.begin(), next_.end(), 0);
    }
  }

  void settleDraws() {
    std::uint64_t* fox = side(kFox);
    for (std::uint64_t w = 0; w < shape_.sideWords(); ++w) {
      // Code 1 (cannot lose) becomes 0: bit pattern 01 in any pair.
      const std::uint64_t low = fox[w] & 0x5555555555555555ull;
      const std::uint64_t high = (fox[w] >> 1) & 0x5555555555555555ull;
      // Only a pair with its low bit set and its high bit clear is changed. The pairs 01 11 10 00
      // give low 1 1 0 0 and high 0 1 1 0, so the first alone becomes 00. This runs on one thread
      // with no sweep under way, so plain writes will do.
      fox[w] &= ~(low & ~high);
    }
  }

  bool firstVisit(std::uint64_t i) {
    // The atomic OR returns the word as it was, so of several workers that reach the entry in one
    // pass exactly one gets true.
    const std::uint64_t bit = std::uint64_t{1} << (i % 64);
    return (wordRef(visited_.data(), i / 64).fetch_or(bit, std::memory_order_relaxed) & bit) == 0;
  }

  std::uint64_t* sides_[2] = {};
  std::vector<std::uint64_t> visited_;
  std::vector<std::uint64_t> frontier_;
  std::vector<std::uint64_t> next_;
};

// The figures of some part of a layer. A longest length of -1 means that there was no such win or
// loss, since 0 is a real length: a side that has lost already.
struct Tally {
  std::uint64_t wins = 0, losses = 0, draws = 0;
  int longestWin = -1, longestLoss = -1;
  std::uint64_t checksum = 0;

  // Takes one position, with `n` its number in the full index. A distance code is the length plus
  // one, 0 being left for a draw, so code 6 is a win in 5. Of the outcome codes, whatever is
  // neither a win nor a loss counts as a draw.
  void count(unsigned code, Encoding encoding, std::uint64_t n) {
    if (encoding == Encoding::Distance) {
      if (code == 0) {
        ++draws;
      } else if (isWinCode(code)) {
        ++wins;
        longestWin = std::max(longestWin, static_cast<int>(code) - 1);
      } else {
        ++losses;
        longestLoss = std::max(longestLoss, static_cast<int>(code) - 1);
      }
    } else {
      wins += code == kWin;
      losses += code == kLoss;
      draws += code != kWin && code != kLoss;
    }
    checksum += valueChecksum(n, code);
  }

  // Sums and maxima only, so the parts can be joined in whatever order the workers finish.
  void add(const Tally& t) {
    wins += t.wins;
    losses += t.losses;
    draws += t.draws;
    longestWin = std::max(longestWin, t.longestWin);
    longestLoss = std::max(longestLoss, t.longestLoss);
    checksum += t.checksum;
  }
};

// Counts the layer's values over every position, not class, and sums up its checksum over both
// sides in the full index (layout.hpp), the fox to move first: each class's value counts once
// for each of its members, so the figures do not depend on how the layer is stored.
Tally tally(const LayerShape& shape, const ValueSource& codes, int jobs) {
  Tally total;
  std::mutex totalMutex;
  const std::uint64_t entries = shape.sidePositions();
  const std::uint64_t full = sidePositions(shape.geese);
  const ClassIndex& classes = shape.classes();
  for (int side = 0; side < 2; ++side) {
    parallelChunks(
        jobs, entries,
        [&](std::uint64_t begin, std::uint64_t end) {
          Tally t;
          // Room for one chunk of codes, so parallelChunks must not hand out more than kChunk
          // entries at a time.
          std::array<std::uint8_t, kChunk> chunk;
          codes(side, begin, end - begin, chunk.data());
          forEachPlacement(
              classes, shape.geese, begin, end, [&](std::uint64_t i, int f, SquareSet g) {
                const unsigned code = chunk[i - begin];
                // All members of a class have the same value but their own numbers in the full
                // index, and the checksum depends on the number. The geese's half is numbered
                // after the fox's, hence side * full.
                classes.forEachMember(f, g, [&](int fox, SquareSet geese) {
                  t.count(
                      code, shape.encoding,
                      static_cast<std::uint64_t>(side) * full + indexOf(fox, geese, shape.geese));
                });
              });
          const std::lock_guard lock(totalMutex);
          total.add(t);
        },
        [](double) {});
  }
  return total;
}

// The codes of a layer held whole.
ValueSource codesOf(const LayerShape& shape, const std::vector<std::uint64_t>& words) {
  // Holds references to the shape and the words, so both must live as long as the source is used.
  return [&shape, &words](int side, std::uint64_t first, std::uint64_t count, std::uint8_t* out) {
    const std::uint64_t start = static_cast<std::uint64_t>(side) * shape.sideStride() + first;
    if (shape.encoding == Encoding::Distance) {
      std::memcpy(out, reinterpret_cast<const std::uint8_t*>(words.data()) + start, count);
      return;
    }
    // Entries are numbered straight through both sides here, which works because a side fills
    // whole words: with a stride of 64, entry 0 of the geese is number 64, the first pair of word
    // 2.
    for (std::uint64_t k = start; k < start + count; ++k)
      *out++ = static_cast<std::uint8_t>((words[k / 32] >> (2 * (k % 32))) & 3u);
  };
}

Tally tally(const LayerShape& shape, const std::vector<std::uint64_t>& words, int jobs) {
  return tally(shape, codesOf(shape, words), jobs);
}

void fillFigures(LayerReport& report, const Tally& t) {
  report.wins = t.wins;
  report.losses = t.losses;
  report.draws = t.draws;
  report.longestWin = t.longestWin;
  report.longestLoss = t.longestLoss;
  report.checksum = t.checksum;
}

// Reads one lower layer in the form that the layer above wants. While distances are being
// converted, the bytes read and the two-bit words exist together; lowerMemory counts this as
// `loading`.
LowerLayer loadLower(const SolveSettings& settings, int geese, Encoding wanted) {
  LowerLayer layer;
  layer.geese = geese;
  const LayerShape shape = shapeFor(settings, geese);
  // Starts sideWords() words in and reads as many, which is the geese's half: after the fox
  // captures, it is the geese's turn, so the fox's half is not needed.
  std::vector<std::uint64_t> words =
      readWords(settings.directory / layerFileName(geese, settings.rules), shape, shape.sideWords(),
                shape.sideWords(), settings.jobs);
  // Where the two differ, the lower layer has distances and the upper has outcomes, never the
  // reverse, because encodingFor gives distances to the layers with the fewest geese.
  if (shape.encoding == wanted) {
    layer.encoding = shape.encoding;
    layer.words = std::move(words);
    return layer;
  }
  // Distances are not needed above the layers that keep them: two bits will do.
  layer.encoding = Encoding::Outcome;
  layer.words.assign(shape.sideStride() / 32, 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
  for (std::uint64_t i = 0; i < shape.sidePositions(); ++i) {
    const unsigned code = bytes[i];
    const unsigned outcome = code == 0 ? kUnknown : isWinCode(code) ? kWin : kLoss;
    layer.words[i / 32] |= std::uint64_t{outcome} << (2 * (i % 32));
  }
  return layer;
}

// Why the layer's file cannot be kept: empty when there is none, nothing when it is sound.
std::optional<std::string> problemWith(const std::filesystem::path& file, const LayerShape& shape,
                                       int jobs) {
  // Checks the file by reading it in full. Only a TableFileError counts as a problem with the
  // file; any other exception goes on to the caller.
  try {
    readLayer(file, shape, jobs);
  } catch (const TableFileError& e) {
    return e.kind() == TableFileError::Kind::Missing ? std::string() : e.reason();
  }
  return std::nullopt;
}

}  // namespace

Encoding encodingFor(const SolveSettings& settings, int geese) {
  return geese <= settings.distancesUpTo ? Encoding::Distance : Encoding::Outcome;
}

// Every reader, writer and solver of a layer gets its shape here, so they agree on entry numbers
// as long as the settings are the same.
LayerShape shapeFor(const SolveSettings& settings, int geese) {
  const int symmetries =
      settings.symmetries ? static_cast<int>(symmetriesOf(settings.rules).size()) : 1;
  return {geese, tableRules(settings.rules), encodingFor(settings, geese), symmetries};
}

namespace {

struct MemoryNeeds {
  std::uint64_t lower = 0;    // the lower layers, as the layer's solver holds them
  std::uint64_t loading = 0;  // besides them, while one is read and converted
};

// Adds up what loadLower will hold for all the layers below, one side of each. They are loaded one
// after another, so the conversion buffers are never there together and only the largest counts.
MemoryNeeds lowerMemory(const SolveSettings& settings, int geese) {
  const LayerShape shape = shapeFor(settings, geese);
  MemoryNeeds needs;
  for (int g = settings.rules.foxWinsBelow; g < geese; ++g) {
    const LayerShape below = shapeFor(settings, g);
    const bool converted = below.encoding != shape.encoding;
    // Two bits an entry make a quarter of a byte: a stride of 64 entries takes 16 bytes, the two
    // words that loadLower allocates for it.
    needs.lower += converted ? below.sideStride() / 4 : below.sideWords() * 8;
    if (converted) needs.loading = std::max(needs.loading, below.sideWords() * 8);
  }
  return needs;
}

}  // namespace

// The smaller of what was asked for and what is available, and whether the request set it. With 6
// GiB available, asking for 8 gives 6 and `asked` false, and asking for 4 gives 4 and true. With
// nothing asked for, the available amount is the bound.
MemoryBound memoryBound(std::uint64_t askedBytes) {
  const std::uint64_t available = availableMemory();
  MemoryBound bound{available, false};
  if (askedBytes > 0) {
    bound.bytes = available == 0 ? askedBytes : std::min(available, askedBytes);
    bound.asked = askedBytes <= available;
  }
  return bound;
}

// Reports the first layer that cannot be solved within the limit, or nothing when all can. A limit
// of 0 means no limit, so there is nothing to test.
std::optional<std::string> solveMemoryProblem(const SolveSettings& settings, bool asked) {
  if (settings.memoryLimit == 0) return std::nullopt;
  for (int g = settings.rules.foxWinsBelow; g <= settings.largestGeese; ++g) {
    const LayerPlan plan = planLayer(settings, g);
    if (plan.fits) continue;
    const bool distances = g <= settings.distancesUpTo;
    return fmt::format(
        "the {}-goose layer needs {:.2f} GiB of memory{} and {:.2f} GiB {}; solve fewer geese "
        "(--geese {}){}",
        g, gib(plan.memory), distances ? " even a share at a time" : "", gib(settings.memoryLimit),
        boundWords(asked), g - 1,
        distances ? ""
                  : " or keep distances in it (--distances), so that it can be solved a share "
                    "at a time");
  }
  return std::nullopt;
}

std::uint64_t layerPositions(int geese) {
  return 2 * sidePositions(geese);
}

// The peak for a layer solved whole, in bytes. It must follow the order of allocation in the
// solvers' run() and in loadLower: moving a reset or an assign there changes the figure that
// planLayer compares with the limit.
std::uint64_t layerMemory(const SolveSettings& settings, int geese) {
  const LayerShape shape = shapeFor(settings, geese);
  const std::uint64_t values = shape.words() * 8;
  const std::uint64_t stride = shape.sideStride();
  const auto [lower, loading] = lowerMemory(settings, geese);
  // The lower layers are read before the layer's own values exist, and let go once the
  // captures are summed up; the capture summary of a distance layer lives alongside the values,
  // and its open steps take the lower layers' place; the frontiers and visited marks of an
  // outcome layer take the lower layers' place.
  const std::uint64_t working = shape.encoding == Encoding::Distance
                                    ? values + stride + std::max(lower, stride)
                                    : values + std::max(lower, 3 * (stride / 8));
  // Either stage can be the larger. With lower 3, loading 4, values 2 and stride 1 in a distance
  // layer, loading takes 3 + 4 = 7 and working 2 + 1 + 3 = 6, so the peak is 7.
  const std::uint64_t peak = std::max(lower + loading, working);
  return peak + kWorkingMargin;
}

// Decides how a layer is solved without solving it. solveMemoryProblem uses it to refuse early and
// solveTables to choose the solver, so both come to the same answer.
LayerPlan planLayer(const SolveSettings& settings, int geese) {
  LayerPlan plan;
  const LayerShape shape = shapeFor(settings, geese);
  const std::uint64_t whole = layerMemory(settings, geese);
  const std::uint64_t limit = settings.memoryLimit;
  plan.memory = whole;
  // With peers a layer is always shared out, even when it would fit whole; otherwise only when it
  // is over a limit that was set.
  plan.byShares = settings.peers != nullptr || (limit > 0 && whole > limit);
  if (!plan.byShares) return plan;
  if (shape.encoding != Encoding::Distance) {
    plan.fits = false;  // only distance layers are solved in shares
    return plan;
  }
  const MemoryNeeds lower = lowerMemory(settings, geese);
  const int processes = settings.peers != nullptr ? settings.peers->size() : 1;
  const SharePlan shares = planShares(shape, lower.lower + lower.loading, limit, processes);
  plan.shares = shares.shares;
  plan.fits = shares.fits;
  plan.resident = shares.resident;
  // For a layer that does not fit, gives the smallest amount that would do, which is the figure an
  // error message needs.
  plan.memory = shares.fits ? shares.memory : shares.least;
  plan.disk = shares.disk;
  return plan;
}

std::vector<LayerFigures> tableFigures(const SolveSettings& settings) {
  std::vector<LayerFigures> figures;
  for (int geese = settings.rules.foxWinsBelow; geese <= settings.largestGeese; ++geese) {
    const LayerShape shape = shapeFor(settings, geese);
    std::vector<std::uint64_t> words;
    try {
      words = readLayer(settings.directory / layerFileName(geese, settings.rules), shape,
                        settings.jobs);
    } catch (const TableFileError&) {
      // A layer whose file is missing or unsound is left out of the figures, so the result can
      // have gaps and may be empty.
      continue;
    }
    LayerReport report;
    report.geese = geese;
    report.distances = shape.encoding == Encoding::Distance;
    report.positions = 2 * sidePositions(geese);
    report.entries = 2 * shape.sidePositions();
    fillFigures(report, tally(shape, words, settings.jobs));
    figures.push_back(figuresOf(report));
  }
  return figures;
}

namespace {

void reportWriting(const std::function<void(const SolveProgress&)>& progress,
                   const LayerShape& shape) {
  // Shown as fully resolved, since all values are known by the time the writing starts.
  if (!progress) return;
  SolveProgress p;
  p.geese = shape.geese;
  p.stage = "writing";
  p.positions = 2 * shape.sidePositions();
  p.resolved = p.positions;
  progress(p);
}

// The layer's bytes as the file keeps them, from its codes side by side.
LayerBytes bytesOf(const LayerShape& shape, const ValueSource& codes) {
  // Valid for distance layers only, where a code is a byte and an offset in the file is also a
  // place in a side. The shape is held by reference and must outlive the result.
  return [&shape, codes](std::uint64_t offset, std::size_t bytes, unsigned char* out) {
    while (bytes > 0) {
      const int side = static_cast<int>(offset / shape.sideStride());
      // A request can run across the end of the fox's side, so it is cut there. With a stride of
      // 64, ten bytes from offset 60 are four from side 0 at 60 and then six from side 1 at 0. The
      // source is asked up to the stride, which may lie past the last position.
      const std::uint64_t first = offset % shape.sideStride();
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(bytes, shape.sideStride() - first));
      codes(side, first, n, out);
      offset += n;
      out += n;
      bytes -= n;
    }
  };
}

// Rounds up, so that a need is never shown as less than it is: one byte over 3 MiB reads as 4 MiB.
std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// Solves a distance layer a share at a time; process 0 writes its file and its figures.
void solveInShares(const SolveSettings& settings, const LayerShape& shape,
                   std::unique_ptr<Lower> lower, const std::filesystem::path& file,
                   const std::function<void(const SolveProgress&)>& progress, LayerReport& report) {
  const std::string layer = "the " + std::to_string(shape.geese) + "-goose layer";
  if (shape.encoding != Encoding::Distance) {
    throw std::runtime_error(layer +
                             " keeps no distances, and such a layer is solved whole by one "
                             "process; keep distances in it (--distances)");
  }
  const MemoryNeeds lowerNeeds = lowerMemory(settings, shape.geese);
  const int processes = settings.peers != nullptr ? settings.peers->size() : 1;
  const SharePlan held =
      planShares(shape, lowerNeeds.lower + lowerNeeds.loading, settings.memoryLimit, processes);
  // Tested again here, before the solver is built, because solveTables can be called without
  // solveMemoryProblem having been asked first.
  if (!held.fits) {
    throw std::runtime_error(layer + " needs " + megabytes(held.least) +
                             " of memory even a share at a time, and " +
                             megabytes(settings.memoryLimit) + " are allowed");
  }
  const std::uint64_t free = std::filesystem::space(settings.directory).available;
  const std::uint64_t disk = held.disk + 2 * shape.sideStride();  // the shares and the file
  // The room for the file is only asked for along with that for waiting shares; when all the
  // shares stay in memory, this test is passed over.
  if (held.disk > 0 && free < disk) {
    throw std::runtime_error(layer + " needs " + megabytes(disk) + " of disk in " +
                             settings.directory.string() + " a share at a time, and " +
                             megabytes(free) + " are free");
  }
  const std::filesystem::path spill = settings.directory / (file.filename().string() + ".shares");
  // The callback must do all its work with `codes` before it returns, because the spill they are
  // read from is emptied afterwards. It runs on process 0 alone, so elsewhere the report keeps its
  // wins, losses and checksum unset, while the passes and statistics below are filled in
  // everywhere.
  const ShareReport r =
      solveByShares(settings, shape.geese, std::move(lower), held, spill, progress,
                    [&](const ValueSource& codes) {
                      reportWriting(progress, shape);
                      writeLayer(file, shape, bytesOf(shape, codes), settings.jobs);
                      fillFigures(report, tally(shape, codes, settings.jobs));
                    });
  report.byShares = true;
  report.passes = r.passes;
  report.stats = r.stats;
  report.spilledBytes = r.spilledBytes;
}

// True for the one process that speaks for all: the only one, or rank 0 among peers.
bool reports(const SolveSettings& settings) {
  return settings.peers == nullptr || settings.peers->rank() == 0;
}

}  // namespace

// Goes upwards because each layer needs the files of those below it, which are either found sound
// or written earlier in this loop. If largestGeese is less than foxWinsBelow, the loop does not
// run and the result is empty.
std::vector<LayerReport> solveTables(const SolveSettings& settings,
                                     const std::function<void(const SolveProgress&)>& progress,
                                     const std::function<void(const LayerReport&)>& done) {
  if (settings.rules.foxWinsBelow < 1 || settings.largestGeese > kOtherSquares)
    throw std::invalid_argument("no such variant");
  std::filesystem::create_directories(settings.directory);
  std::vector<LayerReport> reports;
  const auto noProgress = std::function<void(const SolveProgress&)>();
  // Written as solve::reports because the vector above hides the function's name. Both choices are
  // named objects, so `shown` refers to one of them without a copy and lasts as long as the
  // solvers that keep a reference to it.
  const auto& shown = solve::reports(settings) ? progress : noProgress;
  for (int geese = settings.rules.foxWinsBelow; geese <= settings.largestGeese; ++geese) {
    LayerReport report;
    report.geese = geese;
    const Encoding encoding = encodingFor(settings, geese);
    report.distances = encoding == Encoding::Distance;
    const LayerShape shape = shapeFor(settings, geese);
    const std::filesystem::path file = settings.directory / layerFileName(geese, settings.rules);
    const std::optional<std::string> problem = problemWith(file, shape, settings.jobs);
    const auto started = Clock::now();
    if (!problem) {
      report.reused = true;
      fillFigures(report, tally(shape, readLayer(file, shape, settings.jobs), settings.jobs));
    } else {
      // Empty when there was no file at all, otherwise the reason it could not be used.
      report.rebuiltBecause = *problem;
      std::vector<LowerLayer> layers;
      for (int g = settings.rules.foxWinsBelow; g < geese; ++g)
        layers.push_back(loadLower(settings, g, encoding));
      auto lower = std::make_unique<Lower>(settings.rules, shape.classes(), std::move(layers));
      std::vector<std::uint64_t> words;
      // Each branch takes over the lower layers by move, so they are freed within the solver and
      // do not stay in memory during the writing.
      if (planLayer(settings, geese).byShares) {
        solveInShares(settings, shape, std::move(lower), file, shown, report);
      } else if (encoding == Encoding::Distance) {
        DistanceSolver solver(settings, geese, std::move(lower), shown);
        solver.run();
        report.passes = solver.passes();
        report.stats = solver.stats();
        words = std::move(solver.words());
      } else {
        OutcomeSolver solver(settings, geese, std::move(lower), shown);
        solver.run();
        report.passes = solver.passes();
        report.stats = solver.stats();
        words = std::move(solver.words());
      }
      // A layer solved by shares has been written and counted already, inside solveInShares, and
      // `words` is empty for it.
      if (!report.byShares) {
        reportWriting(shown, shape);
        writeLayer(file, shape, words, settings.jobs);
        fillFigures(report, tally(shape, words, settings.jobs));
      }
    }
    report.positions = 2 * sidePositions(geese);
    report.entries = 2 * shape.sidePositions();
    report.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    report.fileBytes = std::filesystem::file_size(file);
    if (done && solve::reports(settings)) done(report);
    reports.push_back(report);
  }
  return reports;
}

}  // namespace talvorn::solve
