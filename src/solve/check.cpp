// The checker. It reads the stored values and derives each one again from the values of the
// position's moves. The moves are its own (check_moves.hpp), generated on sets of squares from the
// board's geometry that the host rules read; the values come through the lookups' own numbering
// (LayerInMemory), and the classes of positions are walked in an order of the checker's own, each
// once at its representative (the file's class numbering says which member that is). Nothing here
// comes from the solver, so a fault in the solver's moves, numbering or propagation shows up as
// a disagreement.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/core.h>

#include "check_moves.hpp"
#include "classes.hpp"
#include "memory.hpp"
#include "table_file.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/solver.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {

namespace {

using check::binomial;
using check::kFreeSquares;
using check::Set;

constexpr std::size_t kExamples = 5;
// Placements of one fox square a thread takes at a time: enough to make the hand-over rare, few
// enough to keep the threads close together in the tables.
constexpr std::uint64_t kChunk = 1 << 16;

// What a position's moves say its value must be, gathered a move at a time from the values of
// the positions they leave (seen from the opponent, who moves next there).
class Verdict {
 public:
  // Without a branch on the value, which the walk cannot foresee.
  void add(const std::optional<Probe>& reply) {
    const Value value = reply ? reply->value : Value::Draw;  // no value: its own report says so
    const int moves = reply ? reply->moves : 0;
    const bool loss = value == Value::Loss;
    const bool win = value == Value::Win;
    anyLoss_ = anyLoss_ || loss;
    lossUnknown_ = lossUnknown_ || (loss && moves < 0);
    fastestLoss_ = std::min(fastestLoss_, loss ? moves : kNever);
    allWins_ = allWins_ && win;
    winUnknown_ = winUnknown_ || (win && moves < 0);
    slowestWin_ = std::max(slowestWin_, win ? moves : -1);
  }

  // A move into a loss wins, the fastest one exactly one move shorter; with every move into a
  // win (or none at all) the position is lost, the slowest one exactly one move shorter.
  Probe value() const {
    if (anyLoss_) return {Value::Win, lossUnknown_ ? -1 : fastestLoss_ + 1};
    if (allWins_) return {Value::Loss, winUnknown_ ? -1 : slowestWin_ + 1};
    return {Value::Draw, -1};
  }

 private:
  static constexpr int kNever = 1 << 30;

  bool anyLoss_ = false;
  bool allWins_ = true;
  bool lossUnknown_ = false;
  bool winUnknown_ = false;
  int fastestLoss_ = kNever;
  int slowestWin_ = -1;
};

bool agrees(const std::optional<Probe>& stored, const Probe& derived, bool distances) {
  if (!stored || stored->value != derived.value) return false;
  return !distances || derived.value == Value::Draw || stored->moves == derived.moves;
}

std::string describe(const std::optional<Probe>& v) {
  if (!v) return "an unfinished mark";
  std::string s = valueName(v->value);
  if (v->value != Value::Draw && v->moves >= 0) s += " in " + std::to_string(v->moves);
  return s;
}

game::Position positionOf(int fox, Set geese, game::Side toMove) {
  game::Position p;
  p.squares.fill(game::Piece::Empty);
  for (Set g = geese; g != 0; g &= g - 1)
    p.squares[static_cast<std::size_t>(std::countr_zero(g))] = game::Piece::Goose;
  p.squares[static_cast<std::size_t>(fox)] = game::Piece::Fox;
  p.toMove = toMove;
  return p;
}

// The positions a side's steps leave, gathered first and looked up together: the lookups' memory
// is then read in parallel rather than one miss after another. A thread keeps one.
class Replies {
 public:
  void clear() { size_ = 0; }
  void add(int fox, Set geese) { at_[size_++] = {fox, geese}; }
  void lookUp(const LayerInMemory& layer, game::Side toMove, Verdict& verdict) {
    layer.probe(toMove, std::span(at_.data(), size_), std::span(values_.data(), size_));
    for (std::size_t k = 0; k < size_; ++k)
      verdict.add(values_[k]);
  }

 private:
  std::size_t size_ = 0;
  std::array<LayerInMemory::Placement, check::kMostSteps> at_;
  std::array<std::optional<Probe>, check::kMostSteps> values_;
};

// One layer's check: its own values, both sides to move, and the geese-to-move halves of the
// layers below, which the fox's captures lead into.
class LayerCheck {
 public:
  LayerCheck(const check::Moves& moves, std::vector<const LayerInMemory*> layers)
      : moves_(moves), layers_(std::move(layers)), own_(*layers_.back()) {}

  int geese() const { return own_.geese(); }
  bool distances() const { return own_.keepsDistances(); }
  const ClassIndex& classes() const { return own_.classes(); }
  std::optional<Probe> stored(game::Side toMove, int fox, Set geese) const {
    return own_.probe(toMove, fox, geese);
  }

  Probe deriveFoxToMove(int fox, Set geese, Replies& steps) const {
    Verdict verdict;
    steps.clear();
    const int below = moves_.foxWinsBelow();
    moves_.forFoxTurns(
        fox, geese, own_.geese(),
        [&](int land, Set after, int left) {
          // A capture that leaves too few geese ends the game: the geese, to move next, have lost.
          verdict.add(left < below ? Probe{Value::Loss, 0}
                                   : layer(left).probe(kGeese, land, after));
        },
        [&](int to) { steps.add(to, geese); });
    steps.lookUp(own_, kGeese, verdict);
    return verdict.value();
  }

  Probe deriveGeeseToMove(int fox, Set geese, Replies& steps) const {
    Verdict verdict;
    steps.clear();
    moves_.forGooseSteps(fox, geese, [&](Set after) { steps.add(fox, after); });
    steps.lookUp(own_, kFox, verdict);
    return verdict.value();
  }

 private:
  static constexpr game::Side kFox = game::Side::Fox;
  static constexpr game::Side kGeese = game::Side::Geese;

  const LayerInMemory& layer(int geese) const {
    return *layers_[static_cast<std::size_t>(geese - moves_.foxWinsBelow())];
  }

  const check::Moves& moves_;
  std::vector<const LayerInMemory*> layers_;
  const LayerInMemory& own_;
};

// A share of the walk: placements of the geese beside one class of fox squares, consecutive in
// colex order, with the fox on the square its class's representatives have.
struct Chunk {
  int orbit = 0;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

std::vector<Chunk> chunksOf(const ClassIndex& classes, int geese) {
  std::vector<Chunk> chunks;
  const std::uint64_t placements = binomial(kFreeSquares, geese);
  for (int orbit = 0; orbit < classes.foxOrbits(); ++orbit) {
    for (std::uint64_t first = 0; first < placements; first += kChunk)
      chunks.push_back({orbit, first, std::min(kChunk, placements - first)});
  }
  return chunks;
}

// The walk over one layer's classes, shared by its threads: each class is checked once, at its
// representative, since every member has the value its entry holds.
class Walk {
 public:
  Walk(const LayerCheck& check, CheckReport& report)
      : check_(check),
        classes_(check.classes()),
        report_(report),
        chunks_(chunksOf(classes_, check.geese())) {}

  void work() {
    std::uint64_t checked = 0;
    std::uint64_t wrong = 0;
    const auto steps = std::make_unique<Replies>();
    for (std::size_t i; (i = next_.fetch_add(1)) < chunks_.size();) {
      const Chunk& chunk = chunks_[i];
      const int fox = classes_.canonicalFox(chunk.orbit);
      const bool holes = classes_.hasHoles(chunk.orbit);
      Set free = check::colexSet(chunk.first, check_.geese());
      for (std::uint64_t n = 0; n < chunk.count; ++n) {
        const Set geese = check::besideFox(free, fox);
        if (n + 1 < chunk.count) free = check::nextSameSize(free);
        if (holes && !classes_.isRepresentative(chunk.orbit, geese)) continue;
        wrong += checkOne(game::Side::Fox, fox, geese, check_.deriveFoxToMove(fox, geese, *steps));
        wrong +=
            checkOne(game::Side::Geese, fox, geese, check_.deriveGeeseToMove(fox, geese, *steps));
        checked += 2;
      }
      finished_.fetch_add(1);
    }
    checked_ += checked;
    wrong_ += wrong;
  }

  double fraction() const {
    return static_cast<double>(finished_.load()) / static_cast<double>(chunks_.size());
  }
  bool done() const { return finished_.load() >= chunks_.size(); }
  std::uint64_t checked() const { return checked_.load(); }
  std::uint64_t wrong() const { return wrong_.load(); }

 private:
  int checkOne(game::Side toMove, int fox, Set geese, const Probe& derived) {
    const std::optional<Probe> stored = check_.stored(toMove, fox, geese);
    if (agrees(stored, derived, check_.distances())) return 0;
    const std::lock_guard lock(examplesMutex_);
    if (report_.examples.size() < kExamples) {
      report_.examples.push_back(game::formatPosition(positionOf(fox, geese, toMove)) +
                                 ": stored " + describe(stored) + ", its moves give " +
                                 describe(derived));
    }
    return 1;
  }

  const LayerCheck& check_;
  const ClassIndex& classes_;
  CheckReport& report_;
  std::vector<Chunk> chunks_;
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> finished_{0};
  std::atomic<std::uint64_t> checked_{0};
  std::atomic<std::uint64_t> wrong_{0};
  std::mutex examplesMutex_;
};

// Besides the layers: the workers' batches and the progress.
constexpr std::uint64_t kCheckMargin = 64u << 20;

// The layer and every layer below it down to the fox's threshold, the lowest first; only the
// geese-to-move halves of the lower ones, where the fox's captures lead.
std::vector<std::unique_ptr<LayerInMemory>> readLayers(const SolveSettings& settings,
                                                       const game::Rules& rules, int geese) {
  std::vector<std::unique_ptr<LayerInMemory>> layers;
  for (int g = rules.foxWinsBelow; g <= geese; ++g) {
    layers.push_back(std::make_unique<LayerInMemory>(
        settings.directory, g, rules,
        g == geese ? LayerInMemory::Sides::Both : LayerInMemory::Sides::GeeseToMove,
        settings.jobs));
  }
  return layers;
}

// One layer checked under `rules`, whose threshold names the files read.
CheckReport checkLayer(const SolveSettings& settings, const game::Rules& rules, int geese,
                       const std::function<void(int geese, double fraction)>& progress) {
  const auto started = std::chrono::steady_clock::now();
  CheckReport report;
  report.geese = geese;
  std::vector<std::unique_ptr<LayerInMemory>> owned;
  try {
    owned = readLayers(settings, rules, geese);
  } catch (const std::exception& e) {
    report.problem = e.what();
    return report;
  }
  report.present = true;
  std::vector<const LayerInMemory*> layers;
  for (const auto& l : owned)
    layers.push_back(l.get());
  const check::Moves moves(rules);
  const LayerCheck check(moves, std::move(layers));
  Walk walk(check, report);
  game::WorkerThreads workers(std::max(1, settings.jobs), [&walk] { walk.work(); });
  while (!walk.done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (progress) progress(geese, walk.fraction());
  }
  workers.join();
  report.checked = walk.checked();
  report.wrong = walk.wrong();
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace

std::vector<CheckReport> checkTables(
    const SolveSettings& settings, const std::function<void(int geese, double fraction)>& progress,
    const std::function<void(const CheckReport&)>& done) {
  std::vector<CheckReport> reports;
  for (int geese = std::max(settings.rules.foxWinsBelow, settings.checkFrom);
       geese <= settings.largestGeese; ++geese) {
    reports.push_back(checkLayer(settings, settings.rules, geese, progress));
    if (done) done(reports.back());
  }
  return reports;
}

std::uint64_t checkMemory(const SolveSettings& settings, int geese) {
  std::uint64_t bytes = kCheckMargin;
  for (int g = settings.rules.foxWinsBelow; g <= geese; ++g) {
    const std::optional<LayerShape> shape =
        shapeInFile(settings.directory / layerFileName(g, settings.rules));
    if (!shape) continue;  // the check names it as missing
    bytes += 8 * (g == geese ? shape->words() : shape->sideWords());
  }
  return bytes;
}

std::optional<std::string> checkMemoryProblem(const SolveSettings& settings, bool asked) {
  if (settings.memoryLimit == 0) return std::nullopt;
  for (int g = std::max(settings.rules.foxWinsBelow, settings.checkFrom);
       g <= settings.largestGeese; ++g) {
    const std::uint64_t need = checkMemory(settings, g);
    if (need <= settings.memoryLimit) continue;
    return fmt::format(
        "checking the {}-goose layer needs {:.2f} GiB of memory and {:.2f} GiB {}; check fewer "
        "geese (--geese {})",
        g, gib(need), gib(settings.memoryLimit), boundWords(asked), g - 1);
  }
  return std::nullopt;
}

}  // namespace talvorn::solve
