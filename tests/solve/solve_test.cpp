#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <vector>

#include "table_file.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/solve/solver.hpp"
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

// The geese's colex rank among the squares other than the fox's.
std::uint64_t geeseRank(const Position& p) {
  std::uint64_t rank = 0;
  int label = 0;
  int seen = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    if (p.squares[s] == Piece::Fox) continue;
    if (p.squares[s] == Piece::Goose) rank += choose(label, ++seen);
    ++label;
  }
  return rank;
}

// A solver of its own for the tests: the whole game graph of a small variant held explicitly,
// solved breadth first from the ends with a counter of unresolved moves per position (cycles
// never resolve and stay draws). Moves come from the host rules on plain positions.
class GraphSolver {
 public:
  struct Result {
    Value value = Value::Draw;
    int moves = -1;
  };

  GraphSolver(int largestGeese, int foxWinsBelow) : below_(foxWinsBelow), largest_(largestGeese) {
    for (int g = 0; g <= largestGeese + 1; ++g) {
      offsets_.push_back(total_);
      if (g >= foxWinsBelow && g <= largestGeese) total_ += 2 * kSquareCount * choose(32, g);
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
    for (std::uint64_t id = 0; id < total_; ++id) {
      if (open[id] == 0 && !winsAtOnce[id]) {
        results_[id] = {Value::Loss, 0};
        queue.push_back(static_cast<std::uint32_t>(id));
      }
    }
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

  // edge(from, to) for every move, with to = kGameOver for a capture that ends the game.
  template <class Edge>
  void forEachEdge(Edge&& edge) const {
    enumerate([&](const Position& p) {
      const std::uint64_t from = idOf(p);
      if (p.toMove == Side::Geese) {
        for (const game::Action& a : game::gooseSteps(p)) {
          Position after = p;
          game::applyAction(after, a);
          after.toMove = Side::Fox;
          edge(from, idOf(after));
        }
        return;
      }
      jumps(p, from, edge);
      for (const game::Action& a : game::foxSteps(p)) {
        Position after = p;
        game::applyAction(after, a);
        after.toMove = Side::Geese;
        edge(from, idOf(after));
      }
    });
  }
  static int geeseLeft(const Position& p) {
    int n = 0;
    for (const Piece piece : p.squares)
      n += piece == Piece::Goose;
    return n;
  }

  template <class Edge>
  void jumps(const Position& p, std::uint64_t from, Edge& edge) const {
    for (const game::Action& a : game::foxCaptures(p)) {
      Position after = p;
      game::applyAction(after, a);
      if (geeseLeft(after) < below_) {
        edge(from, kGameOver);
        continue;
      }
      after.toMove = Side::Geese;
      edge(from, idOf(after));
      after.toMove = Side::Fox;
      jumps(after, from, edge);
    }
  }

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
  s.foxWinsBelow = below;
  s.distancesUpTo = distancesUpTo;
  s.jobs = 2;
  s.directory = dir.path();
  return s;
}

struct Variant {
  int largest;
  int below;
  int distancesUpTo;
};

class EveryPosition : public ::testing::TestWithParam<Variant> {};

TEST_P(EveryPosition, MatchesTheGraphSolver) {
  const Variant v = GetParam();
  const TempDir dir;
  const std::vector<LayerReport> reports =
      solveTables(variant(dir, v.largest, v.below, v.distancesUpTo), {}, {});
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(v.largest - v.below + 1));
  const GraphSolver graph(v.largest, v.below);
  const Tables tables(dir.path(), v.below);
  std::size_t wins = 0, losses = 0, draws = 0, wrong = 0;
  graph.forEachPosition([&](const Position& p, const GraphSolver::Result& want) {
    const std::optional<Probe> got = tables.probe(p);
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

const std::vector<Variant> kVariants = kSanitized
                                           ? std::vector<Variant>{{3, 2, 3}, {3, 3, 2}}
                                           : std::vector<Variant>{{4, 2, 4}, {4, 2, 2}, {4, 4, 0}};

INSTANTIATE_TEST_SUITE_P(SmallVariants, EveryPosition, ::testing::ValuesIn(kVariants));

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
    const std::filesystem::path file = dir.path() / layerFileName(3, settings.foxWinsBelow);
    if (d.fromEnd == 0) {
      std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    } else {
      flipByte(file, d.fromEnd);
    }
    // The lookups refuse the damaged layer as soon as they meet the damage, and from then on.
    const Tables damaged(dir.path(), settings.foxWinsBelow);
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
    const Tables rebuilt(dir.path(), settings.foxWinsBelow);
    EXPECT_TRUE(rebuilt.probe(p)) << d.what;
  }
}

TEST(TableFiles, ALayerWrittenForOtherRulesIsNotUsed) {
  const TempDir dir;
  SolveSettings settings = quick(dir);
  solveTables(settings, {}, {});
  // A file copied over the name of the same goose count under another fox-wins threshold says in
  // its header what it holds.
  std::filesystem::copy_file(dir.path() / layerFileName(3, 2), dir.path() / layerFileName(3, 1));
  settings.foxWinsBelow = 1;
  const std::vector<LayerReport> reports = solveTables(settings, {}, {});
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_FALSE(reports[2].reused);
  EXPECT_NE(reports[2].rebuiltBecause.find("another"), std::string::npos)
      << reports[2].rebuiltBecause;
}

TEST(Checker, FindsNothingWrongInSolvedTables) {
  const TempDir dir;
  const SolveSettings settings = kSanitized ? variant(dir, 3, 2, 3) : variant(dir, 4, 3, 3);
  solveTables(settings, {}, {});
  const std::vector<CheckReport> reports = checkTables(settings, {}, {});
  ASSERT_EQ(reports.size(), 2u);
  for (const CheckReport& r : reports) {
    EXPECT_TRUE(r.present) << r.problem;
    EXPECT_EQ(r.checked, 2 * kSquareCount * choose(32, r.geese));
    EXPECT_EQ(r.wrong, 0u) << (r.examples.empty() ? "" : r.examples.front());
  }
}

// Rewrites one stored entry with sound checksums: only the values themselves can give it away.
void forge(const std::filesystem::path& file, const Position& p, unsigned code) {
  const LayerShape shape = readShape(file);
  std::vector<std::uint64_t> words = readLayer(file, shape, 1);
  const std::uint64_t k = (p.toMove == Side::Fox ? 0 : shape.sideStride()) +
                          static_cast<std::uint64_t>(p.foxSquare()) * choose(32, shape.geese) +
                          geeseRank(p);
  auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
  bytes[k] = static_cast<std::uint8_t>(code);
  writeLayer(file, shape, words, 1);
}

TEST(Checker, NamesAForgedValue) {
  struct Forgery {
    const char* position;
    unsigned code;  // distance codes: moves + 1
  };
  // The fox to move can take a goose, which ends the game: a win in 1, stored as a draw, as a
  // win in 3, and as a loss; then the geese to move in the same place, a draw, stored as a loss.
  constexpr const char* kNextToGoose = ".../.F./..G..../......./......./GG./... f";
  for (const Forgery f :
       {Forgery{kNextToGoose, 0}, Forgery{kNextToGoose, 4}, Forgery{kNextToGoose, 1},
        Forgery{".../.F./..G..../......./......./GG./... g", 3}}) {
    const TempDir dir;
    const SolveSettings settings = variant(dir, 3, 3, 3);
    solveTables(settings, {}, {});
    const Position p = game::parsePosition(f.position).position;
    const Tables before(dir.path(), 3);
    ASSERT_TRUE(before.probe(p));
    forge(dir.path() / layerFileName(3, 3), p, f.code);
    const std::vector<CheckReport> reports = checkTables(settings, {}, {});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_GE(reports[0].wrong, 1u) << f.position << " " << f.code;
    // The forged position is named, unless a position whose value rests on it comes first.
    bool named = false;
    for (const std::string& e : reports[0].examples)
      named = named || e.rfind(game::formatPosition(p) + ":", 0) == 0;
    EXPECT_TRUE(named || reports[0].examples.size() == 5) << reports[0].examples.front();
  }
}

}  // namespace
}  // namespace talvorn::solve
