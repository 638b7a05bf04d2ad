#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include "classes.hpp"
#include "symmetry.hpp"
#include "table_file.hpp"

#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/solve/figures.hpp"
#include "talvorn/solve/play.hpp"
#include "talvorn/solve/solver.hpp"
#include "talvorn/solve/summary.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {
namespace {

using game::Piece;
using game::Position;
using game::Side;

std::uint64_t choose(int n, int k) {
  static const auto pascal = [] {
    std::vector<std::vector<std::uint64_t>> t(kSquareCount + 1,
                                              std::vector<std::uint64_t>(kSquareCount + 1, 0));
    for (int i = 0; i <= kSquareCount; ++i) {
      t[i][0] = 1;
      for (int j = 1; j <= i; ++j)
        t[i][j] = t[i - 1][j - 1] + t[i - 1][j];
    }
    return t;
  }();
  return k > n ? 0 : pascal[n][k];
}

// The standard movement with the fox winning below `geese` geese.
game::Rules standardBelow(int geese) {
  return game::kStandardRules.withFoxWinsBelow(geese);
}

SquareSet geeseOf(const Position& p) {
  SquareSet set = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    if (p.squares[s] == Piece::Goose) set |= bit(s);
  }
  return set;
}

// A solver of its own for the tests: the whole game graph of a small variant held explicitly,
// solved breadth first from the ends with a counter of unresolved moves per position (cycles
// never resolve and stay draws). The moves are the game layer's turns under the rules
// (game::turnsFrom), the ends its positionOutcome: nothing of the solver's own.
class GraphSolver {
 public:
  struct Result {
    Value value = Value::Draw;
    int moves = -1;
  };

  GraphSolver(int largestGeese, const game::Rules& rules)
      : rules_(rules), below_(rules.foxWinsBelow), largest_(largestGeese) {
    for (int g = 0; g <= largestGeese + 1; ++g) {
      offsets_.push_back(total_);
      if (g >= below_ && g <= largestGeese) total_ += 2 * kSquareCount * choose(32, g);
    }
    // Predecessor lists in one array: counted first, then filled.
    std::vector<std::uint32_t> open(total_, 0);
    std::vector<bool> winsAtOnce(total_, false);
    std::vector<std::uint64_t> start(total_ + 1, 0);
    forEachEdge([&](std::uint64_t from, std::uint64_t to) {
      if (to == kGameOver) {
        winsAtOnce[from] = true;
      } else {
        ++start[to + 1];
        ++open[from];
      }
    });
    for (std::uint64_t i = 0; i < total_; ++i)
      start[i + 1] += start[i];
    std::vector<std::uint32_t> predecessors(start[total_]);
    std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
    forEachEdge([&](std::uint64_t from, std::uint64_t to) {
      if (to != kGameOver) predecessors[fill[to]++] = static_cast<std::uint32_t>(from);
    });
    results_.assign(total_, {});
    std::deque<std::uint32_t> queue;
    enumerate([&](const Position& p) {
      const game::Outcome end = game::positionOutcome(p, rules_);
      const std::uint64_t id = idOf(p);
      if (!end.over()) {
        if (open[id] == 0 && !winsAtOnce[id]) ADD_FAILURE() << "no move, and the game goes on";
        return;
      }
      const bool moverWins = (end.winner == game::Winner::Fox) == (p.toMove == Side::Fox);
      results_[id] = {moverWins ? Value::Win : Value::Loss, 0};
      queue.push_back(static_cast<std::uint32_t>(id));
    });
    for (std::uint64_t id = 0; id < total_; ++id) {
      if (winsAtOnce[id]) {
        results_[id] = {Value::Win, 1};
        queue.push_back(static_cast<std::uint32_t>(id));
      }
    }
    while (!queue.empty()) {
      const std::uint32_t id = queue.front();
      queue.pop_front();
      for (std::uint64_t k = start[id]; k < start[id + 1]; ++k) {
        const std::uint32_t p = predecessors[k];
        if (results_[p].moves >= 0) continue;
        if (results_[id].value == Value::Loss) {
          results_[p] = {Value::Win, results_[id].moves + 1};
        } else if (--open[p] == 0) {
          results_[p] = {Value::Loss, results_[id].moves + 1};
        } else {
          continue;
        }
        queue.push_back(p);
      }
    }
  }

  // visit(position, result) for every position of the variant.
  template <class Visit>
  void forEachPosition(Visit&& visit) const {
    enumerate([&](const Position& p) { visit(p, results_[idOf(p)]); });
  }

 private:
  static constexpr std::uint64_t kGameOver = ~std::uint64_t{0};

  // Numbering for this solver only: goose count, side, fox square, then the geese's colex rank
  // among the other squares.
  std::uint64_t idOf(const Position& p) const {
    std::uint64_t geeseSet = 0;
    int fox = 0;
    for (int s = 0; s < kSquareCount; ++s) {
      if (p.squares[s] == Piece::Goose) geeseSet |= std::uint64_t{1} << s;
      if (p.squares[s] == Piece::Fox) fox = s;
    }
    std::uint64_t rank = 0;
    int seen = 0;
    for (std::uint64_t rest = geeseSet; rest != 0; rest &= rest - 1) {
      const int square = __builtin_ctzll(rest);
      rank += choose(square > fox ? square - 1 : square, ++seen);
    }
    const std::uint64_t side = p.toMove == Side::Fox ? 0 : 1;
    return offsets_[static_cast<std::size_t>(seen)] +
           (side * kSquareCount + static_cast<std::uint64_t>(fox)) * choose(32, seen) + rank;
  }

  template <class Visit>
  void enumerate(Visit&& visit) const {
    Position p;
    const auto place = [&](const auto& self, int from, int left) -> void {
      if (left == 0) {
        for (const Side side : {Side::Fox, Side::Geese}) {
          p.toMove = side;
          visit(p);
        }
        return;
      }
      for (int s = from; s < kSquareCount; ++s) {
        if (p.squares[s] != Piece::Empty) continue;
        p.squares[s] = Piece::Goose;
        self(self, s + 1, left - 1);
        p.squares[s] = Piece::Empty;
      }
    };
    for (int fox = 0; fox < kSquareCount; ++fox) {
      for (int g = below_; g <= largest_; ++g) {
        p.squares.fill(Piece::Empty);
        p.squares[fox] = Piece::Fox;
        place(place, 0, g);
      }
    }
  }

  // edge(from, to) for every turn, with to = kGameOver for a capture that ends the game.
  template <class Edge>
  void forEachEdge(Edge&& edge) const {
    enumerate([&](const Position& p) {
      const std::uint64_t from = idOf(p);
      for (const game::TurnPlay& t : game::turnsFrom(p, rules_))
        edge(from, t.after.gooseCount() < below_ ? kGameOver : idOf(t.after));
    });
  }

  game::Rules rules_;
  int below_;
  int largest_;
  std::uint64_t total_ = 0;
  std::vector<std::uint64_t> offsets_;
  std::vector<Result> results_;
};

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/talvorn-solve-test-XXXXXX";
    path_ = ::mkdtemp(name);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

SolveSettings variant(const TempDir& dir, int largest, int below, int distancesUpTo) {
  SolveSettings s;
  s.largestGeese = largest;
  s.rules.foxWinsBelow = below;
  s.distancesUpTo = distancesUpTo;
  s.jobs = 2;
  s.directory = dir.path();
  return s;
}

struct Variant {
  int largest;
  int below;
  int distancesUpTo;
  bool symmetries = true;                    // false: every position stored
  game::Rules rules = game::kStandardRules;  // its threshold is `below`
};

// Wins before draws before losses; a faster win first, a slower loss first.
// Wins whose distance is not kept come after every win whose distance is.
std::pair<int, int> rankOf(const Probe& r) {
  if (r.value == Value::Win) return {2, r.moves >= 0 ? -r.moves : -1000};
  if (r.value == Value::Draw) return {1, 0};
  return {0, r.moves};
}

class EveryPosition : public ::testing::TestWithParam<Variant> {};

TEST_P(EveryPosition, MatchesTheGraphSolver) {
  const Variant v = GetParam();
  const TempDir dir;
  SolveSettings settings = variant(dir, v.largest, v.below, v.distancesUpTo);
  settings.symmetries = v.symmetries;
  settings.rules = v.rules.withFoxWinsBelow(v.below);
  const std::vector<LayerReport> reports = solveTables(settings, {}, {});
  std::vector<LayerFigures> figures;
  for (const LayerReport& r : reports)
    figures.push_back(figuresOf(r));
  // The committed figures were made by the solver this test checks against the graph: a
  // solution that agrees with them holds the same values, position by position.
  if (settings.rules.standardMovement()) {
    const std::filesystem::path reference =
        std::filesystem::path(TALVORN_FIGURES_DIR) / figuresFileName(settings);
    EXPECT_EQ(figuresDifferences(readFigures(reference), figures), std::vector<std::string>{})
        << reference;
  }
  EXPECT_EQ(figures, tableFigures(settings)) << "the files hold what the solver reported";
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(v.largest - v.below + 1));
  const GraphSolver graph(v.largest, settings.rules);
  const Tables tables(dir.path(), settings.rules);
  std::size_t wins = 0, losses = 0, draws = 0, wrong = 0, misranked = 0;
  std::size_t seen = 0;
  graph.forEachPosition([&](const Position& p, const GraphSolver::Result& want) {
    const std::optional<Probe> got = tables.probe(p);
    // The ranked moves, for every seventh position: the best keeps the position's value (a
    // capture that ends the game knows its one move even where the layer keeps no distances),
    // and none is better than one before it.
    if (got && seen++ % 7 == 0) {
      const std::vector<PerfectMove> ranked = tables.rankMoves(p);
      bool sound = false;
      if (ranked.empty()) {
        sound = got->value == Value::Loss && got->moves <= 0;
      } else {
        const Probe& best = ranked.front().result;
        sound = best.value == got->value && (best.moves == got->moves || got->moves < 0);
      }
      for (std::size_t k = 1; k < ranked.size(); ++k)
        sound = sound && !(rankOf(ranked[k].result) > rankOf(ranked[k - 1].result));
      if (!sound && ++misranked <= 5)
        ADD_FAILURE() << game::formatPosition(p) << ": moves misranked";
    }
    const bool distances = p.gooseCount() <= v.distancesUpTo;
    const int wantMoves = distances ? want.moves : -1;
    wins += want.value == Value::Win;
    losses += want.value == Value::Loss;
    draws += want.value == Value::Draw;
    if (!got || got->value != want.value || got->moves != wantMoves) {
      if (++wrong <= 5) {
        ADD_FAILURE() << game::formatPosition(p) << ": tables "
                      << (got ? valueName(got->value) : "missing") << " " << (got ? got->moves : 0)
                      << ", graph " << valueName(want.value) << " " << wantMoves;
      }
    }
  });
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(misranked, 0u);
  // The variants are chosen so that every kind of value occurs.
  EXPECT_GT(wins, 0u);
  EXPECT_GT(losses, 0u);
  EXPECT_GT(draws, 0u);
  for (const LayerReport& r : reports) {
    EXPECT_FALSE(r.reused);
    EXPECT_EQ(r.distances, r.geese <= v.distancesUpTo);
  }
}

// Four geese are the fewest that can shut the fox in (on a4, d1, g4 or d7), so the variants have
// wins for both sides. Under the address sanitizer the same code runs on three geese.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::vector<Variant> kVariants =
    kSanitized
        ? std::vector<Variant>{{3, 2, 3}, {3, 3, 2}, {3, 2, 3, false}}
        : std::vector<Variant>{{4, 2, 4}, {4, 2, 2}, {4, 4, 0}, {4, 2, 4, false}, {4, 4, 0, false}};

INSTANTIATE_TEST_SUITE_P(SmallVariants, EveryPosition, ::testing::ValuesIn(kVariants));

game::Rules rulesOf(const std::string& text) {
  return game::parseRulesText(text);
}

// Each rule of movement alone, and together as in the fifteen-goose game with captures made
// compulsory: every layer with distances and with every position kept, and with the top layers
// kept without distances.
std::vector<Variant> ruleVariants() {
  const std::vector<std::string> rules = {
      "standard goose-steps=never-backward", "standard lines=orthogonal",
      "standard captures=compulsory",        "standard captures=to-the-end",
      "fifteen captures=compulsory",         "fifteen lines=orthogonal captures=to-the-end"};
  std::vector<Variant> variants;
  for (const std::string& text : rules) {
    const int largest = kSanitized ? 3 : 4;
    variants.push_back({largest, 2, largest, true, rulesOf(text)});
    variants.push_back({largest, 2, largest, false, rulesOf(text)});
    variants.push_back({largest, 2, 2, true, rulesOf(text)});
  }
  return variants;
}

INSTANTIATE_TEST_SUITE_P(OtherRules, EveryPosition, ::testing::ValuesIn(ruleVariants()));

// Layers kept without distances hold the same outcomes as the same layers solved with them.
TEST(OutcomeLayers, AgreeWithDistanceLayers) {
  struct Pair {
    int largest;
    int below;
    int fewerDistances;
  };
  const std::vector<Pair> pairs = kSanitized ? std::vector<Pair>{{4, 4, 3}, {4, 2, 2}}
                                             : std::vector<Pair>{{5, 5, 4}, {5, 3, 3}};
  for (const Pair v : pairs) {
    const TempDir withDistances;
    const TempDir without;
    solveTables(variant(withDistances, v.largest, v.below, v.largest), {}, {});
    solveTables(variant(without, v.largest, v.below, v.fewerDistances), {}, {});
    const Tables a(withDistances.path(), v.below);
    const Tables b(without.path(), v.below);
    std::size_t differ = 0;
    std::size_t compared = 0;
    Position p;
    p.squares.fill(Piece::Empty);
    // Every position with the fox on one square of each kind (corner, edge, centre).
    for (const int fox : {0, 9, 16}) {
      p.squares[fox] = Piece::Fox;
      const auto place = [&](const auto& self, int from, int left) -> void {
        if (left == 0) {
          for (const Side side : {Side::Fox, Side::Geese}) {
            p.toMove = side;
            const std::optional<Probe> x = a.probe(p);
            const std::optional<Probe> y = b.probe(p);
            ++compared;
            if (!x || !y || x->value != y->value) ++differ;
          }
          return;
        }
        for (int s = from; s < kSquareCount; ++s) {
          if (p.squares[s] != Piece::Empty) continue;
          p.squares[s] = Piece::Goose;
          self(self, s + 1, left - 1);
          p.squares[s] = Piece::Empty;
        }
      };
      place(place, 0, v.largest);
      p.squares[fox] = Piece::Empty;
    }
    EXPECT_EQ(differ, 0u) << v.largest << " " << v.below;
    EXPECT_EQ(compared, 3 * 2 * choose(32, v.largest));
  }
}

// Two layers of a variant where captures end the game at once: quick to solve again and again.
SolveSettings quick(const TempDir& dir) {
  return variant(dir, 3, 2, 3);
}

void flipByte(const std::filesystem::path& file, std::uint64_t fromEnd) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(-static_cast<std::streamoff>(fromEnd), std::ios::end);
  const char c = static_cast<char>(f.get() ^ 0x5a);
  f.seekp(-static_cast<std::streamoff>(fromEnd), std::ios::end);
  f.put(c);
}

TEST(TableFiles, ASecondRunReusesEveryFinishedLayer) {
  const TempDir dir;
  solveTables(quick(dir), {}, {});
  for (const LayerReport& r : solveTables(quick(dir), {}, {})) {
    EXPECT_TRUE(r.reused) << r.geese;
    EXPECT_GT(r.wins + r.losses + r.draws, 0u);
  }
}

TEST(TableFiles, ADamagedLayerIsRebuiltAndTheOthersKept) {
  struct Damage {
    const char* what;
    std::uint64_t fromEnd;  // byte counted from the end of the file; 0: cut the file short
  };
  for (const Damage d : {Damage{"a block", 100}, Damage{"the last byte", 1}, Damage{"cut", 0}}) {
    const TempDir dir;
    const SolveSettings settings = quick(dir);
    solveTables(settings, {}, {});
    const std::filesystem::path file = dir.path() / layerFileName(3, settings.rules);
    if (d.fromEnd == 0) {
      std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    } else {
      flipByte(file, d.fromEnd);
    }
    // The lookups refuse the damaged layer as soon as they meet the damage, and from then on.
    const Tables damaged(dir.path(), settings.rules.foxWinsBelow);
    const Position p = game::parsePosition(".../.F./......./......./....G../GG./... g").position;
    bool refused = false;
    Position q;
    for (int fox = 0; fox < kSquareCount && !refused; ++fox) {
      for (int a = 0; a < kSquareCount && !refused; ++a) {
        q.squares.fill(Piece::Empty);
        q.squares[fox] = Piece::Fox;
        if (a == fox) continue;
        q.squares[a] = Piece::Goose;
        q.squares[(a + 1) % kSquareCount == fox ? (a + 2) % kSquareCount : (a + 1) % kSquareCount] =
            Piece::Goose;
        q.squares[fox == 32 ? 31 : 32] = Piece::Goose;
        for (const Side side : {Side::Fox, Side::Geese}) {
          q.toMove = side;
          if (q.gooseCount() == 3 && !damaged.probe(q)) refused = true;
        }
      }
    }
    EXPECT_TRUE(refused) << d.what;
    EXPECT_FALSE(damaged.probe(p)) << d.what;
    EXPECT_NE(damaged.whyNotCovered(p), "") << d.what;

    const std::vector<LayerReport> again = solveTables(settings, {}, {});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].reused) << d.what;
    EXPECT_FALSE(again[1].reused) << d.what;
    EXPECT_NE(again[1].rebuiltBecause, "") << d.what;
    const Tables rebuilt(dir.path(), settings.rules.foxWinsBelow);
    EXPECT_TRUE(rebuilt.probe(p)) << d.what;
  }
}

TEST(TableFiles, ALayerWrittenForOtherRulesIsNotUsed) {
  const TempDir dir;
  SolveSettings settings = quick(dir);
  solveTables(settings, {}, {});
  // A file copied over the name of the same goose count under another fox-wins threshold says in
  // its header what it holds.
  std::filesystem::copy_file(dir.path() / layerFileName(3, standardBelow(2)),
                             dir.path() / layerFileName(3, standardBelow(1)));
  settings.rules.foxWinsBelow = 1;
  const std::vector<LayerReport> reports = solveTables(settings, {}, {});
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FALSE(reports[2].reused);
  EXPECT_EQ(reports[2].rebuiltBecause, "made for the fox winning below 2 geese, not 1");
}

std::vector<unsigned char> bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t get32(const std::vector<unsigned char>& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return v;
}

void put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// CRC-32 (the zlib one), bit by bit.
std::uint32_t crc32Of(const unsigned char* data, std::size_t size) {
  std::uint32_t crc = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Changes the header's rules text and signs the header again: a file that only its words give
// away. The header: magic (8), version, geese, threshold, squares, encoding, block size (4 each),
// three counts (8 each), block count and rules length (4 each), the rules, 16 bytes a block, CRC.
void rewordRules(const std::filesystem::path& file) {
  std::vector<unsigned char> bytes = bytesOf(file);
  constexpr std::size_t kRules = 68;
  const std::size_t headerSize = kRules + get32(bytes, 64) + 16 * get32(bytes, 60) + 4;
  bytes[kRules] = 'C';  // "cross board" becomes "Cross board"
  put32(bytes, headerSize - 4, crc32Of(bytes.data(), headerSize - 4));
  writeBytes(file, bytes);
}

// A file of another variant, another layer, other rules or another format under the name of the
// three-goose layer of the fox winning below 3: every reader refuses it in the same words, and
// the solver builds the layer again.
// A layer too large for the memory allowed is solved a share at a time, the shares it does not
// hold on disk, and its file is the same to the byte as the one solved whole.
TEST(Shares, ALayerSolvedAShareAtATimeIsTheLayerSolvedWhole) {
  struct Case {
    int largest;
    int below;
    const char* rules;
    bool symmetries;
  };
  const int top = kSanitized ? 5 : 6;
  const std::vector<Case> cases = {
      {top, 3, "standard", true},
      {top - 1, 2, "standard goose-steps=never-backward", true},
      {top - 1, 2, "standard captures=to-the-end", false},
      {top - 1, 3, "fifteen lines=orthogonal captures=compulsory", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    const TempDir whole;
    const TempDir shares;
    SolveSettings a = variant(whole, c.largest, c.below, c.largest);
    a.rules = rulesOf(c.rules).withFoxWinsBelow(c.below);
    a.symmetries = c.symmetries;
    SolveSettings b = a;
    b.directory = shares.path();
    b.memoryLimit = 1;
    const LayerPlan least = planLayer(b, c.largest);
    ASSERT_FALSE(least.fits);
    b.memoryLimit = least.memory;  // one share of the largest layer in memory at a time
    const LayerPlan plan = planLayer(b, c.largest);
    ASSERT_TRUE(plan.fits && plan.byShares);
    EXPECT_EQ(plan.resident, 1);
    EXPECT_GT(plan.disk, 0u);
    const std::vector<LayerReport> expected = solveTables(a, {}, {});
    const std::vector<LayerReport> found = solveTables(b, {}, {});
    ASSERT_EQ(found.size(), expected.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      const std::string name = layerFileName(found[k].geese, a.rules);
      EXPECT_TRUE(found[k].byShares) << name;
      EXPECT_EQ(figuresOf(found[k]), figuresOf(expected[k])) << name;
      EXPECT_TRUE(bytesOf(whole.path() / name) == bytesOf(shares.path() / name)) << name;
    }
    EXPECT_GT(found.back().spilledBytes, 0u);
    // Nothing is left of the shares once the layers are written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shares.path()),
                            std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(found.size()));
  }
}

TEST(Shares, ALayerThatDoesNotFitEvenAShareAtATimeIsRefusedWithWhatItNeeds) {
  const TempDir dir;
  SolveSettings s = variant(dir, 4, 2, 4);
  s.memoryLimit = 1u << 20;
  const LayerPlan plan = planLayer(s, 4);
  EXPECT_FALSE(plan.fits);
  EXPECT_GT(plan.memory, s.memoryLimit);
  try {
    solveTables(s, {}, {});
    FAIL() << "solved within " << s.memoryLimit << " bytes";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("even a share at a time, and 1 MiB are allowed"),
              std::string::npos)
        << e.what();
  }
  // Without distances a layer is only ever solved whole.
  s.distancesUpTo = 3;
  s.memoryLimit = 64u << 20;
  EXPECT_FALSE(planLayer(s, 4).fits);
  EXPECT_TRUE(planLayer(s, 3).fits);
}

TEST(TableFiles, AForeignFileUnderALayersNameIsRefusedByEveryReader) {
  const TempDir other;
  solveTables(variant(other, 3, 2, 3), {}, {});  // the fox winning below 2: layers 2 and 3
  const std::filesystem::path belowTwo = other.path() / layerFileName(3, standardBelow(2));
  const std::filesystem::path twoGeese = other.path() / layerFileName(2, standardBelow(2));
  SolveSettings neverBackward = variant(other, 3, 3, 3);
  neverBackward.rules = game::parseRulesText("fifteen fox-wins-below=3");
  solveTables(neverBackward, {}, {});
  const std::filesystem::path otherMoves = other.path() / layerFileName(3, neverBackward.rules);
  struct Foreign {
    const char* what;
    std::function<void(const std::filesystem::path& target)> put;
    std::string difference;
  };
  const std::vector<Foreign> cases = {
      {"another threshold", [&](const auto& t) { writeBytes(t, bytesOf(belowTwo)); },
       "made for the fox winning below 2 geese, not 3"},
      {"another goose count and threshold",
       [&](const auto& t) { writeBytes(t, bytesOf(twoGeese)); },
       "a layer of 2 geese, not 3, and made for the fox winning below 2 geese, not 3"},
      {"other rules", [](const auto& t) { rewordRules(t); }, "written for other rules"},
      {"geese that never step backward", [&](const auto& t) { writeBytes(t, bytesOf(otherMoves)); },
       "written for the rules goose-steps=never-backward, not the standard movement"},
      {"the format before classes",
       [](const auto& t) {
         std::vector<unsigned char> bytes = bytesOf(t);
         put32(bytes, 8, 1);
         writeBytes(t, bytes);
       },
       "written in format version 1, not 2"},
      {"not a table", [](const auto& t) { std::ofstream(t) << "fox and geese\n"; },
       "not a table file"},
  };
  // The fox to move next to a goose it can take: a win in 1 in the sound layer.
  const Position p = game::parsePosition(".../.F./..G..../......./......./GG./... f").position;
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const SolveSettings settings = variant(dir, 3, 3, 3);
    solveTables(settings, {}, {});
    const std::filesystem::path target = dir.path() / layerFileName(3, standardBelow(3));
    c.put(target);
    const std::string refusal = target.string() + " cannot be used: " + c.difference +
                                "; rebuild it with: talvorn solve --geese 3 --fox-wins-below 3 "
                                "--tables " +
                                dir.path().string();

    const Tables tables(dir.path(), 3);
    EXPECT_FALSE(tables.probe(p));
    EXPECT_EQ(tables.whyNotCovered(p), refusal);
    EXPECT_TRUE(tables.rankMoves(p).empty());

    const std::vector<CheckReport> checked = checkTables(settings, {}, {});
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_FALSE(checked[0].present);
    EXPECT_EQ(checked[0].problem, refusal);

    const std::vector<LayerReport> solved = solveTables(settings, {}, {});
    ASSERT_EQ(solved.size(), 1u);
    EXPECT_FALSE(solved[0].reused);
    EXPECT_EQ(solved[0].rebuiltBecause, c.difference);
    const Tables rebuilt(dir.path(), 3);
    EXPECT_EQ(rebuilt.probe(p), (Probe{Value::Win, 1}));
  }
}

// Under other rules of movement the readers look for the file those rules name, and refuse a
// layer of any other movement under that name in words that name both.
TEST(TableFiles, ALayerOfOtherMovementIsRefusedUnderTheNameOfTheRulesAsked) {
  struct Case {
    const char* written;
    const char* asked;
    std::string difference;
  };
  const std::vector<Case> cases = {
      {"standard", "standard captures=compulsory",
       "written for the rules the standard movement, not captures=compulsory"},
      {"standard captures=to-the-end", "standard lines=orthogonal captures=to-the-end",
       "written for the rules captures=to-the-end, not lines=orthogonal captures=to-the-end"},
      {"fifteen", "standard captures=compulsory",
       "written for the rules goose-steps=never-backward, not captures=compulsory"},
  };
  // The fox to move next to a goose it can take along an orthogonal line: a win in 1 under each.
  const Position p = game::parsePosition(".../.F./...G.../......./......./GG./... f").position;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const TempDir dir;
    SolveSettings written = variant(dir, 3, 3, 3);
    written.rules = game::parseRulesText(c.written).withFoxWinsBelow(3);
    solveTables(written, {}, {});
    SolveSettings asked = written;
    asked.rules = game::parseRulesText(c.asked).withFoxWinsBelow(3);
    const std::filesystem::path target = dir.path() / layerFileName(3, asked.rules);
    ASSERT_NE(target, dir.path() / layerFileName(3, written.rules));
    std::filesystem::copy_file(dir.path() / layerFileName(3, written.rules), target);

    const Tables tables(dir.path(), asked.rules);
    EXPECT_FALSE(tables.probe(p));
    EXPECT_EQ(tables.whyNotCovered(p),
              target.string() + " cannot be used: " + c.difference +
                  "; rebuild it with: " + solveCommand(dir.path(), 3, asked.rules));
    EXPECT_THROW(LayerInMemory(dir.path(), 3, asked.rules, LayerInMemory::Sides::Both, 1),
                 std::runtime_error);
    const std::vector<LayerReport> solved = solveTables(asked, {}, {});
    ASSERT_EQ(solved.size(), 1u);
    EXPECT_FALSE(solved[0].reused);
    EXPECT_EQ(solved[0].rebuiltBecause, c.difference);
    EXPECT_EQ(Tables(dir.path(), asked.rules).probe(p), (Probe{Value::Win, 1}));
  }
}

// The standard game's files keep the names and header words they were first written with, so
// that tables solved before other rules were stay readable; rules that change no value (the
// start, who moves first, the move limit) change no byte of a file.
TEST(TableFiles, OnlyTheRulesOfMovementAndTheThresholdNameAFile) {
  EXPECT_EQ(layerFileName(13, game::kStandardRules), "fox-below-08-geese-13.tbl");
  EXPECT_EQ(layerFileName(13, game::kFifteenRules),
            "goose-steps-never-backward-fox-below-08-geese-13.tbl");
  EXPECT_EQ(layerFileName(9, game::parseRulesText("standard lines=orthogonal captures=to-the-end")),
            "lines-orthogonal-captures-to-the-end-fox-below-08-geese-09.tbl");
  const TempDir standard;
  solveTables(variant(standard, 3, 3, 3), {}, {});
  const std::vector<unsigned char> bytes =
      bytesOf(standard.path() / layerFileName(3, standardBelow(3)));
  const std::string words(bytes.begin() + 68, bytes.begin() + 68 + get32(bytes, 64));
  EXPECT_EQ(words,
            "cross board of 33 squares; one fox, 3 geese; geese step to an adjacent empty square "
            "in any direction; the fox steps or captures by jumping, a capture sequence is one "
            "move and may stop after any jump; the geese win when the fox to move cannot move; the "
            "fox wins below 3 geese or when the geese to move cannot move; positions no side can "
            "force are draws");
  for (const char* text : {"standard first=fox", "standard fox-start=choose",
                           "fifteen goose-steps=any", "standard geese=c5,d5,e5"}) {
    SCOPED_TRACE(text);
    const TempDir dir;
    SolveSettings settings = variant(dir, 3, 3, 3);
    settings.rules = game::parseRulesText(text).withFoxWinsBelow(3).withMoveLimit(7);
    solveTables(settings, {}, {});
    EXPECT_EQ(bytesOf(dir.path() / layerFileName(3, settings.rules)), bytes);
  }
}

// Two rule sets solved into one directory are told apart by their headers; each start's value
// is the tables' (here checked against the graph solver), a missing layer is named, and a file
// under a name that is not its own is no rule set.
TEST(Summary, EachRuleSetsLayersAndTheValuesOfItsStarts) {
  const TempDir dir;
  SolveSettings standard = variant(dir, 3, 2, 3);
  solveTables(standard, {}, {});
  SolveSettings fifteen = standard;
  fifteen.rules = game::parseRulesText("fifteen fox-wins-below=2");
  solveTables(fifteen, {}, {});
  std::filesystem::copy_file(dir.path() / layerFileName(3, standard.rules),
                             dir.path() / layerFileName(3, rulesOf("standard captures=compulsory "
                                                                   "fox-wins-below=2")));
  // The fox places itself, then the three geese move: its best square is the graph's.
  const game::Rules asked =
      rulesOf("fifteen geese=c5,d5,e5 fox-start=choose first=fox fox-wins-below=2");
  const std::vector<RulesSummary> found = summarizeTables(dir.path(), asked);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].rules, standardBelow(2));
  EXPECT_EQ(found[1].rules, tableRules(fifteen.rules));
  for (const RulesSummary& r : found)
    EXPECT_EQ(r.layers, (std::vector<int>{2, 3}));
  ASSERT_EQ(found[0].starts.size(), 1u);
  EXPECT_FALSE(found[0].starts[0].value);
  EXPECT_NE(found[0].starts[0].missing.find("no table for 13 geese"), std::string::npos);
  EXPECT_TRUE(found[0].foxStarts.empty()) << "only the standard game's";

  ASSERT_EQ(found[1].starts.size(), 3u) << "the start asked for, fifteen and seventeen";
  const StartValue& chosen = found[1].starts[0];
  EXPECT_EQ(chosen.rules, asked);
  EXPECT_TRUE(chosen.foxChose);
  ASSERT_TRUE(chosen.value);
  const GraphSolver graph(3, fifteen.rules);
  std::optional<Probe> best;
  std::map<int, Probe> bySquare;
  const SquareSet geese = geeseOf(game::startPosition(asked));
  graph.forEachPosition([&](const Position& p, const GraphSolver::Result& reply) {
    if (p.toMove != Side::Geese || geeseOf(p) != geese) return;
    const Probe mine{reply.value == Value::Win    ? Value::Loss
                     : reply.value == Value::Loss ? Value::Win
                                                  : Value::Draw,
                     reply.moves >= 0 ? reply.moves + 1 : -1};
    bySquare[p.foxSquare()] = mine;
    if (!best || rankOf(mine) > rankOf(*best)) best = mine;
  });
  EXPECT_EQ(*chosen.value, *best);
  EXPECT_EQ(bySquare.at(chosen.foxSquare), *best);
  EXPECT_TRUE(std::any_of(bySquare.begin(), bySquare.end(), [&](const auto& square) {
    return square.second != *best;
  })) << "some square is worse for the fox, so the choice matters";

  std::filesystem::remove(dir.path() / layerFileName(3, fifteen.rules));
  const std::vector<RulesSummary> fewer = summarizeTables(dir.path(), asked);
  ASSERT_EQ(fewer.size(), 2u);
  EXPECT_EQ(fewer[1].layers, (std::vector<int>{2}));
  EXPECT_FALSE(fewer[1].starts[0].value);
  EXPECT_NE(fewer[1].starts[0].missing.find("no table for 3 geese"), std::string::npos);
}

// After a few seconds, opens the pipes for writing again and again: each reader that waits for a
// writer is let go (and sees an empty file), so a reader that would hang fails the test instead.
class PipeRelease {
 public:
  explicit PipeRelease(std::vector<std::filesystem::path> pipes)
      : thread_([this, pipes = std::move(pipes)] {
          std::unique_lock lock(mutex_);
          auto wait = std::chrono::milliseconds(5000);
          while (!done_.wait_for(lock, wait, [this] { return finished_; })) {
            for (const std::filesystem::path& pipe : pipes) {
              const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
            }
            released_ = true;
            wait = std::chrono::milliseconds(100);
          }
        }) {}
  ~PipeRelease() {
    {
      const std::lock_guard lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  bool released() {
    const std::lock_guard lock(mutex_);
    return released_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  bool released_ = false;
  std::thread thread_;
};

// A pipe, a directory or a device under a layer's name, or a link to one, is never read: a pipe
// would hold the reader up until some writer came, and then give it whatever the writer sends.
TEST(TableFiles, OnlyARegularFileIsReadAsALayer) {
  struct NotAFile {
    const char* what;
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& dir)> make;
  };
  const std::vector<NotAFile> cases = {
      {"a pipe", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"a link to a pipe",
       [](const auto& at, const auto& dir) {
         ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
         std::filesystem::create_symlink(dir / "pipe", at);
       }},
      {"a directory", [](const auto& at, const auto&) { std::filesystem::create_directory(at); }},
      {"a link to a device",
       [](const auto& at, const auto&) { std::filesystem::create_symlink("/dev/zero", at); }},
  };
  const Position p = game::parsePosition(".../.F./..G..../......./......./GG./... f").position;
  for (const NotAFile& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const std::filesystem::path at = dir.path() / layerFileName(3, standardBelow(3));
    c.make(at, dir.path());
    PipeRelease release({at, dir.path() / "pipe"});
    const Tables tables(dir.path(), 3);
    EXPECT_EQ(tables.whyNotCovered(p), at.string() + " is not a regular file");
    EXPECT_FALSE(tables.probe(p));
    const std::vector<CheckReport> checked = checkTables(variant(dir, 3, 3, 3), {}, {});
    ASSERT_EQ(checked.size(), 1u);
    EXPECT_EQ(checked[0].problem, at.string() + " is not a regular file");
    EXPECT_FALSE(release.released()) << "the reader waited for a writer";
  }
}

// Write calls that let `room` bytes through and then fail as a full disk does, at the first write
// past that point, or only at the header (the last write, at offset 0), or only when flushed.
class FullDisk : public game::WriteCalls {
 public:
  enum class At { Bytes, Header, Flush };
  FullDisk(At at, std::uint64_t room, int error) : at_(at), room_(room), error_(error) {}

  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    if (at_ == At::Header && offset == 0) return fail();
    if (at_ == At::Bytes) {
      if (room_ == 0) return fail();
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, room_));
      room_ -= size;
    }
    return WriteCalls::pwrite(fd, data, size, offset);
  }
  int fsync(int fd) override { return at_ == At::Flush ? static_cast<int>(fail()) : ::fsync(fd); }

 private:
  ssize_t fail() const {
    errno = error_;
    return -1;
  }
  At at_;
  std::uint64_t room_;
  int error_;
};

// A layer that cannot be written says how much room its file needs, leaves no partial file, and
// leaves a file already under its name as it was.
TEST(TableFiles, AFullDiskSaysWhatTheLayerNeedsAndLeavesNothingBehind) {
  const TempDir dir;
  const SolveSettings settings = variant(dir, 3, 3, 3);
  solveTables(settings, {}, {});
  const std::filesystem::path file = dir.path() / layerFileName(3, standardBelow(3));
  const std::vector<unsigned char> sound = bytesOf(file);
  const LayerShape shape{3, standardBelow(3), Encoding::Distance};
  const std::vector<std::uint64_t> words = readLayer(file, shape, 1);
  const std::uint64_t half = sound.size() / 2;
  const std::filesystem::path again = dir.path() / "again.tbl";
  struct Case {
    FullDisk::At at;
    std::uint64_t room;
    int error;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {FullDisk::At::Bytes, 0, ENOSPC, "the disk is full"},
      {FullDisk::At::Bytes, half, ENOSPC, "the disk is full"},
      {FullDisk::At::Bytes, half, EDQUOT, "the disk quota is used up"},
      {FullDisk::At::Header, 0, ENOSPC, "the disk is full"},
      {FullDisk::At::Flush, 0, ENOSPC, "the disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem + " " + std::to_string(static_cast<int>(c.at)) + " " +
                 std::to_string(c.room));
    std::filesystem::copy_file(file, again, std::filesystem::copy_options::overwrite_existing);
    FullDisk full(c.at, c.room, c.error);
    try {
      writeLayer(again, shape, words, 2, full);
      ADD_FAILURE() << "written";
    } catch (const game::FileWriteError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + again.string() + ": " + c.problem +
                                           "; the layer needs " + std::to_string(sound.size()) +
                                           " bytes");
    }
    EXPECT_FALSE(std::filesystem::exists(again.string() + ".partial"));
    EXPECT_EQ(bytesOf(again), sound);
  }
  // Any other failure is named as the system names it, and cleaned up after just the same.
  FullDisk broken(FullDisk::At::Bytes, 0, EIO);
  EXPECT_THROW(
      {
        try {
          writeLayer(dir.path() / "broken.tbl", shape, words, 2, broken);
        } catch (const game::FileWriteError& e) {
          EXPECT_EQ(std::string(e.what()), "cannot write " + (dir.path() / "broken.tbl").string() +
                                               ": " + std::strerror(EIO));
          throw;
        }
      },
      game::FileWriteError);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "broken.tbl.partial"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "broken.tbl"));
}

// One side's classes of positions under the board's symmetries: the positions whose full index
// is the smallest of their images'.
std::uint64_t classCount(int geese) {
  const std::vector<Symmetry> group = boardSymmetries();
  std::uint64_t classes = 0;
  for (std::uint64_t index = 0; index < sidePositions(geese); ++index) {
    const Placement p = placementAt(index, geese);
    classes += canonicalIndex(group, p.fox, p.geese, geese) == index ? 1 : 0;
  }
  return classes;
}

// Each class is checked once, both sides to move: in a layer kept by classes as many checks as
// classes, in one that keeps every position one for each position.
TEST(Checker, FindsNothingWrongInSolvedTables) {
  for (const bool symmetries : {true, false}) {
    SCOPED_TRACE(symmetries ? "kept by classes" : "every position kept");
    const TempDir dir;
    SolveSettings settings = kSanitized ? variant(dir, 3, 2, 3) : variant(dir, 4, 3, 3);
    settings.symmetries = symmetries;
    solveTables(settings, {}, {});
    const std::vector<CheckReport> reports = checkTables(settings, {}, {});
    ASSERT_EQ(reports.size(), 2u);
    for (const CheckReport& r : reports) {
      EXPECT_TRUE(r.present) << r.problem;
      const std::uint64_t positions = kSquareCount * choose(32, r.geese);
      EXPECT_EQ(r.checked, 2 * (symmetries ? classCount(r.geese) : positions));
      EXPECT_EQ(r.wrong, 0u) << (r.examples.empty() ? "" : r.examples.front());
    }
  }
}

// Rewrites one stored entry, of either encoding, with sound checksums: only the values themselves
// can give it away.
void forge(const std::filesystem::path& file, int foxWinsBelow, const Position& p, unsigned code) {
  const LayerShape shape = readShape(file, {p.gooseCount(), standardBelow(foxWinsBelow), {}, {}});
  std::vector<std::uint64_t> words = readLayer(file, shape, 1);
  const std::uint64_t k = (p.toMove == Side::Fox ? 0 : shape.sideStride()) +
                          shape.classes().classOf(p.foxSquare(), geeseOf(p), shape.geese);
  if (shape.encoding == Encoding::Distance) {
    reinterpret_cast<std::uint8_t*>(words.data())[k] = static_cast<std::uint8_t>(code);
  } else {
    const unsigned shift = 2 * (k % 32);
    words[k / 32] = (words[k / 32] & ~(std::uint64_t{3} << shift)) | (std::uint64_t{code} << shift);
  }
  writeLayer(file, shape, words, 1);
}

// The position a symmetry of the board takes p to.
Position imageOf(const Position& p, const Symmetry& s) {
  Position image = p;
  for (int square = 0; square < kSquareCount; ++square)
    image.squares[s.image[static_cast<std::size_t>(square)]] = p.squares[square];
  return image;
}

bool sameClass(const Position& a, const Position& b) {
  const std::vector<Symmetry> group = boardSymmetries();
  const int geese = a.gooseCount();
  return a.toMove == b.toMove && geese == b.gooseCount() &&
         canonicalIndex(group, a.foxSquare(), geeseOf(a), geese) ==
             canonicalIndex(group, b.foxSquare(), geeseOf(b), geese);
}

// A forged value is named, whichever member of its class it was forged through: the checker
// names the class's representative, which it checks once for all of its members.
TEST(Checker, NamesAForgedValue) {
  struct Forgery {
    const char* position;
    unsigned code;  // distance codes: moves + 1
    int symmetry;   // of boardSymmetries(): the member of the class that is forged
  };
  // The fox to move can take a goose, which ends the game: a win in 1, stored as a draw, as a
  // win in 3, and as a loss; then the geese to move in the same place, a draw, stored as a loss;
  // the last two through other members of their classes, a quarter turn and a mirror away.
  constexpr const char* kNextToGoose = ".../.F./..G..../......./......./GG./... f";
  constexpr const char* kGeeseThere = ".../.F./..G..../......./......./GG./... g";
  for (const Forgery f :
       {Forgery{kNextToGoose, 0, 0}, Forgery{kNextToGoose, 4, 0}, Forgery{kNextToGoose, 1, 0},
        Forgery{kGeeseThere, 3, 0}, Forgery{kNextToGoose, 0, 1}, Forgery{kGeeseThere, 3, 4}}) {
    const TempDir dir;
    const SolveSettings settings = variant(dir, 3, 3, 3);
    solveTables(settings, {}, {});
    const Position p = imageOf(game::parsePosition(f.position).position,
                               boardSymmetries()[static_cast<std::size_t>(f.symmetry)]);
    const Tables before(dir.path(), 3);
    ASSERT_TRUE(before.probe(p));
    forge(dir.path() / layerFileName(3, standardBelow(3)), 3, p, f.code);
    const std::vector<CheckReport> reports = checkTables(settings, {}, {});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0].wrong, 1u) << f.position << " " << f.code;
    // The forged class is named, unless a position whose value rests on it comes first.
    bool named = false;
    for (const std::string& e : reports[0].examples) {
      const game::ParsedPosition shown = game::parsePosition(e.substr(0, e.find(':')));
      named = named || sameClass(shown.position, p);
    }
    EXPECT_TRUE(named || reports[0].examples.size() == 5)
        << game::formatPosition(p) << " " << f.code << ": " << reports[0].examples.front();
  }
}

// A value changed in place, with the counts kept (a win in 1 stored as a win in 3), changes the
// checksum alone; the figures name the layer and what differs.
TEST(Figures, AValueChangedInPlaceChangesTheChecksum) {
  const TempDir dir;
  const SolveSettings settings = variant(dir, 3, 3, 3);
  const std::vector<LayerFigures> solved = tableFigures(settings);
  ASSERT_TRUE(solved.empty());
  solveTables(settings, {}, {});
  const std::vector<LayerFigures> before = tableFigures(settings);
  ASSERT_EQ(before.size(), 1u);
  const Position p = game::parsePosition(".../.F./..G..../......./......./GG./... f").position;
  forge(dir.path() / layerFileName(3, standardBelow(3)), 3, p, 4);
  const std::vector<LayerFigures> after = tableFigures(settings);
  EXPECT_EQ(
      figuresDifferences(before, after),
      std::vector<std::string>{fmt::format("the 3-goose layer: checksum {:016x}, expected {:016x}",
                                           after.at(0).checksum, before[0].checksum)});
  std::filesystem::remove(dir.path() / layerFileName(3, standardBelow(3)));
  EXPECT_EQ(figuresDifferences(before, tableFigures(settings)),
            std::vector<std::string>{"the 3-goose layer: not found"});
}

TEST(Figures, TheTextReadsBackAsWritten) {
  SolveSettings settings;
  settings.largestGeese = 5;
  settings.rules.foxWinsBelow = 3;
  settings.distancesUpTo = 4;
  const std::vector<LayerFigures> layers = {{3, true, 327360, 49284, 4776, 273300, 9, 0x1},
                                            {4, true, 10, 1, 2, 7, -1, 0xfedcba9876543210},
                                            {5, false, 13290816, 237528, 120, 13053168, -1, 0}};
  EXPECT_EQ(parseFigures(figuresText(settings, layers)), layers);
  EXPECT_EQ(figuresFileName(settings), "fox-below-3-geese-5-distances-4.txt");
  settings.distancesUpTo = 5;
  EXPECT_EQ(figuresFileName(settings), "fox-below-3-geese-5.txt");
}

TEST(Figures, ALineThatCannotBeReadIsNamed) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"# a comment\n\n3 distances 1 1 0 0 1\n",
       "line 3 of the figures: expected geese, kept, positions, wins, losses, draws, longest win, "
       "checksum"},
      {"3 distances 1 1 0 0 1 0000000000000001 more\n",
       "line 1 of the figures: more than eight fields"},
      {"3 bits 1 1 0 0 1 0000000000000001\n",
       "line 1 of the figures: \"bits\" is neither distances nor outcomes"},
      {"3 distances 1 1 0 0 1x 0000000000000001\n",
       "line 1 of the figures: the longest win \"1x\" is neither a number of moves nor -"},
      {"3 distances 1 1 0 0 1 12345\n",
       "line 1 of the figures: the checksum \"12345\" is not 16 hexadecimal digits"},
  };
  for (const Case& c : cases) {
    try {
      parseFigures(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

// Checked against the written tables of board.hpp, not the sets the symmetries were chosen by.
TEST(Symmetries, EachCarriesEveryStepAndCaptureLineOntoTheBoardsOwn) {
  const std::vector<Symmetry> group = boardSymmetries();
  ASSERT_EQ(group.size(), 8u);
  const auto adjacent = [](int a, int b) {
    for (const std::int16_t n : kAdjacencyOrder[a])
      if (n == b) return true;
    return false;
  };
  const auto isLine = [](int from, int over, int land) {
    for (const auto& line : kNeighbourLines[from])
      if (line[0] == over && line[1] == land) return true;
    return false;
  };
  std::vector<SquareMap> images;
  for (const Symmetry& s : group) {
    SquareSet hit = 0;
    for (int a = 0; a < kSquareCount; ++a) {
      hit |= bit(s.image[a]);
      for (const std::int16_t b : kAdjacencyOrder[a]) {
        if (b < 0) continue;
        EXPECT_TRUE(adjacent(s.image[a], s.image[b])) << a << "-" << b;
      }
      for (const auto& line : kNeighbourLines[a]) {
        if (line[0] < 0) continue;
        EXPECT_TRUE(isLine(s.image[a], s.image[line[0]], s.image[line[1]]))
            << a << " over " << line[0] << " to " << line[1];
      }
    }
    EXPECT_EQ(hit, kAllSquares) << "a permutation of the squares";
    images.push_back(s.image);
  }
  for (int s = 0; s < kSquareCount; ++s)
    EXPECT_EQ(group.front().image[s], s) << "the identity first";
  // A group: every composition is one of the eight, and they are eight different maps.
  for (const Symmetry& a : group) {
    for (const Symmetry& b : group) {
      SquareMap both{};
      for (int s = 0; s < kSquareCount; ++s)
        both[s] = a.image[b.image[s]];
      EXPECT_NE(std::find(images.begin(), images.end(), both), images.end());
    }
  }
  std::sort(images.begin(), images.end());
  EXPECT_EQ(std::unique(images.begin(), images.end()), images.end());
  // The rows are kept by the identity and the left-right mirror (a1 and g1 change places).
  std::vector<const Symmetry*> rowKeeping;
  for (const Symmetry& s : group)
    if (s.keepsRows) rowKeeping.push_back(&s);
  ASSERT_EQ(rowKeeping.size(), 2u);
  EXPECT_EQ(rowKeeping[1]->image[6], 12);
  EXPECT_EQ(rowKeeping[1]->image[0], 2);
}

// Under the host's rules a position and its images have the same value and distance: what lets
// a layer keep one position of each class.
TEST(Symmetries, APositionAndItsImagesHaveTheSameValue) {
  const TempDir dir;
  // Every position solved on its own, so that nothing but the rules makes images agree.
  SolveSettings settings = variant(dir, 3, 2, 3);
  settings.symmetries = false;
  solveTables(settings, {}, {});
  const Tables tables(dir.path(), 2);
  const std::vector<Symmetry> group = symmetriesOf(game::Rules{}.withFoxWinsBelow(2));
  std::size_t compared = 0, differ = 0;
  std::vector<std::uint64_t> classes;
  for (int geese = 2; geese <= 3; ++geese) {
    for (std::uint64_t i = 0; i < sidePositions(geese); ++i) {
      const Placement at = placementAt(i, geese);
      const std::uint64_t representative = canonicalIndex(group, at.fox, at.geese, geese);
      EXPECT_LE(representative, i);
      if (geese == 3) classes.push_back(representative);
      for (const Side side : {Side::Fox, Side::Geese}) {
        Position p;
        p.squares.fill(Piece::Empty);
        p.toMove = side;
        p.squares[at.fox] = Piece::Fox;
        for (SquareSet g = at.geese; g != 0; g &= g - 1)
          p.squares[lowestSquare(g)] = Piece::Goose;
        const std::optional<Probe> value = tables.probe(p);
        ASSERT_TRUE(value);
        for (const Symmetry& s : group) {
          Position image = p;
          image.squares.fill(Piece::Empty);
          for (int sq = 0; sq < kSquareCount; ++sq)
            image.squares[s.image[sq]] = p.squares[sq];
          const int imageFox = s.image[at.fox];
          const SquareSet imageGeese = s.apply(at.geese);
          EXPECT_EQ(canonicalIndex(group, imageFox, imageGeese, geese), representative);
          ++compared;
          if (tables.probe(image) != value && ++differ <= 5)
            ADD_FAILURE() << game::formatPosition(p) << " and its image "
                          << game::formatPosition(image);
        }
      }
    }
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(compared, 2 * 8 * (sidePositions(2) + sidePositions(3)));
  // About an eighth of the positions are representatives: more, as some are their own images.
  std::sort(classes.begin(), classes.end());
  const auto distinct =
      static_cast<std::uint64_t>(std::unique(classes.begin(), classes.end()) - classes.begin());
  EXPECT_GE(8 * distinct, sidePositions(3));
  EXPECT_LT(distinct, sidePositions(3) / 7);
}

// The first position of the layer, in the order of the squares, whose stored value passes `pick`.
std::optional<Position> firstWith(const Tables& tables, int geese,
                                  const std::function<bool(const Probe&)>& pick) {
  Position p;
  std::optional<Position> found;
  const auto place = [&](const auto& self, int from, int left) -> void {
    if (found) return;
    if (left == 0) {
      for (const Side side : {Side::Fox, Side::Geese}) {
        p.toMove = side;
        const std::optional<Probe> v = tables.probe(p);
        if (!found && v && pick(*v)) found = p;
      }
      return;
    }
    for (int s = from; s < kSquareCount; ++s) {
      if (p.squares[s] != Piece::Empty) continue;
      p.squares[s] = Piece::Goose;
      self(self, s + 1, left - 1);
      p.squares[s] = Piece::Empty;
    }
  };
  for (int fox = 0; fox < kSquareCount && !found; ++fox) {
    p.squares.fill(Piece::Empty);
    p.squares[fox] = Piece::Fox;
    place(place, 0, geese);
  }
  return found;
}

// Distance codes are moves + 1 (odd moves a win); outcome codes 0 draw, 1 no value, 2 loss, 3 win.
unsigned distanceCode(Value value, int moves) {
  return value == Value::Draw ? 0u : static_cast<unsigned>(moves + 1);
}

// One stored value changed, in a layer that keeps distances and in one that does not, and the
// checker finds it: the changed position is wrong, and what its moves give is the value the
// solver stored. The tables are solved once; each case changes a copy of them.
TEST(Checker, FindsASingleChangedValue) {
  struct Change {
    const char* what;
    bool inDistanceLayer;
    std::function<bool(const Probe&)> pick;
    std::function<unsigned(const Probe&)> code;
  };
  const auto win = [](int fewest) {
    return [fewest](const Probe& v) { return v.value == Value::Win && v.moves >= fewest; };
  };
  const auto loss = [](int fewest) {
    return [fewest](const Probe& v) { return v.value == Value::Loss && v.moves >= fewest; };
  };
  const auto draw = [](const Probe& v) { return v.value == Value::Draw; };
  const auto is = [](Value value) { return [value](const Probe& v) { return v.value == value; }; };
  const auto moved = [](int by, bool flip) {
    return [by, flip](const Probe& v) {
      const Value kind = flip ? (v.value == Value::Win ? Value::Loss : Value::Win) : v.value;
      return distanceCode(kind, v.moves + by);
    };
  };
  const auto fixed = [](unsigned code) { return [code](const Probe&) { return code; }; };
  const std::vector<Change> changes = {
      {"a win one move longer, a loss", true, win(1), moved(1, true)},
      {"a loss one move longer, a win", true, loss(0), moved(1, true)},
      {"a win one move shorter, a loss", true, win(3), moved(-1, true)},
      {"a win two moves longer", true, win(1), moved(2, false)},
      {"a win two moves shorter", true, win(3), moved(-2, false)},
      {"a loss two moves longer", true, loss(0), moved(2, false)},
      {"a loss two moves shorter", true, loss(2), moved(-2, false)},
      {"a draw where a win is", true, win(1), fixed(0)},
      {"a win in one where a draw is", true, draw, fixed(2)},
      {"a loss in the outcomes where a win is", false, is(Value::Win), fixed(2)},
      {"a win in the outcomes where a loss is", false, is(Value::Loss), fixed(3)},
      {"a draw in the outcomes where a win is", false, is(Value::Win), fixed(0)},
      {"a win in the outcomes where a draw is", false, draw, fixed(3)},
      {"an entry with no value where a draw is", false, draw, fixed(1)},
  };
  // The lower layer keeps distances, the upper one outcomes alone.
  const TempDir solved;
  SolveSettings settings = variant(solved, 4, 3, 3);
  settings.jobs = 1;  // the wrong positions named in the order the checker walks
  solveTables(settings, {}, {});
  const Tables tables(solved.path(), settings.rules.foxWinsBelow);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const int geese = change.inDistanceLayer ? settings.rules.foxWinsBelow : settings.largestGeese;
    const std::optional<Position> p = firstWith(tables, geese, change.pick);
    ASSERT_TRUE(p);
    const Probe before = *tables.probe(*p);
    const TempDir dir;
    for (const auto& file : std::filesystem::directory_iterator(solved.path()))
      std::filesystem::copy_file(file.path(), dir.path() / file.path().filename());
    SolveSettings forged = settings;
    forged.directory = dir.path();
    forged.checkFrom = geese;
    forge(dir.path() / layerFileName(geese, settings.rules), settings.rules.foxWinsBelow, *p,
          change.code(before));
    const std::vector<CheckReport> reports = checkTables(forged, {}, {});
    ASSERT_EQ(reports.size(), change.inDistanceLayer ? 2u : 1u);
    const CheckReport& r = reports[0];
    EXPECT_GE(r.wrong, 1u);
    // Without distances the stored value names none, but a capture that ends the game still
    // gives its moves a distance: the value alone is compared there.
    const std::string derived = ", its moves give " + std::string(valueName(before.value)) +
                                (change.inDistanceLayer && before.value != Value::Draw
                                     ? " in " + std::to_string(before.moves)
                                     : "");
    bool named = false;
    for (const std::string& e : r.examples) {
      if (e.rfind(game::formatPosition(*p) + ":", 0) != 0) continue;
      named = true;
      EXPECT_TRUE(change.inDistanceLayer ? e.ends_with(derived)
                                         : e.find(derived) != std::string::npos)
          << e;
    }
    EXPECT_TRUE(named || r.examples.size() == 5) << game::formatPosition(*p);
  }
  for (const CheckReport& r : checkTables(settings, {}, {}))
    EXPECT_EQ(r.wrong, 0u) << r.geese << " geese: " << (r.examples.empty() ? "" : r.examples[0]);
}

// The class numbering: every position's entry is its images' entry, the entry's representative
// is one of them and numbered by that entry, and the classes cover every position once. Under
// the identity alone the entries are the full index.
TEST(Classes, NumberEachClassOnceByItsRepresentative) {
  struct Case {
    int symmetries;
    int geese;
    std::uint64_t classes;  // with the fox and this many geese, one side to move
  };
  // 20 654 classes of the 163 680 placements of the fox and 3 geese (as canonicalIndex counts).
  // Under the left-right mirror alone (the rows kept), 82 183: the 163 680 and the 686 the
  // mirror fixes (the fox on the middle column, the geese of its 6 other squares and 13 pairs of
  // mirrored squares), halved.
  for (const Case c : {Case{8, 3, 20654}, Case{8, 2, 0}, Case{2, 3, 82183}, Case{1, 3, 163680}}) {
    SCOPED_TRACE(std::to_string(c.symmetries) + " symmetries, " + std::to_string(c.geese));
    const ClassIndex& classes = ClassIndex::withSymmetries(c.symmetries);
    std::vector<Symmetry> group;
    for (const Symmetry& s : symmetriesOf(game::Rules{})) {
      if (c.symmetries != 2 || s.keepsRows) group.push_back(s);
    }
    const std::uint64_t orbits = c.symmetries == 1 ? 33u : c.symmetries == 2 ? 20u : 7u;
    EXPECT_EQ(classes.sideEntries(c.geese), orbits * choose(32, c.geese));
    std::vector<std::uint64_t> members(classes.sideEntries(c.geese), 0);
    for (std::uint64_t i = 0; i < sidePositions(c.geese); ++i) {
      const Placement at = placementAt(i, c.geese);
      const std::uint64_t entry = classes.classOf(at.fox, at.geese, c.geese);
      ASSERT_LT(entry, members.size());
      ++members[entry];
      if (c.symmetries == 1) {
        EXPECT_EQ(entry, i);
        continue;
      }
      for (const Symmetry& s : group)
        ASSERT_EQ(classes.classOf(s.image[at.fox], s.apply(at.geese), c.geese), entry);
      const Placement r = classes.placementAt(entry, c.geese);
      const std::uint64_t smallest = canonicalIndex(group, at.fox, at.geese, c.geese);
      EXPECT_EQ(indexOf(r.fox, r.geese, c.geese), smallest) << "the smallest member";
    }
    // Each used entry is a representative with as many members as forEachMember lists; the
    // others are holes.
    std::uint64_t used = 0, covered = 0;
    for (std::uint64_t e = 0; e < members.size(); ++e) {
      const Placement r = classes.placementAt(e, c.geese);
      const int orbit = static_cast<int>(e / choose(32, c.geese));
      EXPECT_EQ(classes.isRepresentative(orbit, r.geese), members[e] != 0) << e;
      if (members[e] == 0) continue;
      ++used;
      std::uint64_t listed = 0;
      classes.forEachMember(r.fox, r.geese, [&](int, SquareSet) { ++listed; });
      EXPECT_EQ(listed, members[e]);
      covered += listed;
    }
    EXPECT_EQ(covered, sidePositions(c.geese));
    if (c.classes != 0) {
      EXPECT_EQ(used, c.classes);
    }
  }
}

}  // namespace
}  // namespace talvorn::solve
