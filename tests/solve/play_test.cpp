// The tables' move as it is played, on small variants solved here: perfect play against perfect
// play has to end the way and when the tables say.
#include "talvorn/solve/play.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "talvorn/game/notation.hpp"
#include "talvorn/solve/solver.hpp"

namespace talvorn::solve {
namespace {

namespace fs = std::filesystem;

constexpr int kGeese = 4;
constexpr int kFoxWinsBelow = 3;

fs::path solved(const std::string& name, int distancesUpTo, int geese = kGeese,
                int foxWinsBelow = kFoxWinsBelow) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("talvorn_perfect_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  SolveSettings s;
  s.largestGeese = geese;
  s.rules.foxWinsBelow = foxWinsBelow;
  s.distancesUpTo = distancesUpTo;
  s.jobs = 2;
  s.directory = dir;
  solveTables(
      s, [](const SolveProgress&) {}, [](const LayerReport&) {});
  return dir;
}

// A fixed spread of positions of the variant, both sides to move, none of them over.
std::vector<game::Position> samples(const Tables& tables, int count, int geese = kGeese) {
  std::vector<game::Position> out;
  std::uint64_t state = 12345;
  const auto next = [&state](int n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(n));
  };
  while (static_cast<int>(out.size()) < count) {
    game::Position p;
    p.squares.fill(game::Piece::Empty);
    p.squares[next(kSquareCount)] = game::Piece::Fox;
    for (int placed = 0; placed < geese;) {
      const int s = next(kSquareCount);
      if (p.squares[s] != game::Piece::Empty) continue;
      p.squares[s] = game::Piece::Goose;
      ++placed;
    }
    p.toMove = next(2) == 0 ? game::Side::Fox : game::Side::Geese;
    if (!game::turnStarts(p).empty() && tables.probe(p)) out.push_back(p);
  }
  return out;
}

// Both sides play the tables' move until the game ends or `turns` have been played.
game::Game playOut(const Tables& tables, const game::Position& start, int turns) {
  game::Game game(start, game::Rules{.foxWinsBelow = tables.foxWinsBelow(), .moveLimit = 0});
  while (!game.over() && game.movesPlayed() < turns) {
    const std::vector<PerfectMove> moves = rankForPlay(tables, game.position(), positionsOf(game));
    if (moves.empty()) {
      ADD_FAILURE() << "no move in " << game::formatPosition(game.position());
      break;
    }
    for (const game::Action& action : moves.front().turn.actions)
      game.play(action);
    if (game.inCaptureSequence()) game.stopCaptures();
  }
  return game;
}

bool wonBy(const game::Game& game, game::Side side) {
  return game.outcome().winner ==
         (side == game::Side::Fox ? game::Winner::Fox : game::Winner::Geese);
}

TEST(PerfectPlay, EndsExactlyWhenTheTablesSay) {
  // The winner as fast as it can and the loser as slowly: a win in n moves takes n moves.
  const fs::path dir = solved("distances", kGeese);
  const Tables tables(dir, kFoxWinsBelow);
  int decided = 0;
  for (const game::Position& p : samples(tables, 600)) {
    const Probe value = *tables.probe(p);
    const game::Game game = playOut(tables, p, 60);
    const std::string where = game::formatPosition(p);
    if (value.value == Value::Draw) {
      EXPECT_FALSE(game.outcome().winner == game::Winner::Fox ||
                   game.outcome().winner == game::Winner::Geese)
          << where;
      continue;
    }
    ++decided;
    const game::Side winner = value.value == Value::Win ? p.toMove : game::opponent(p.toMove);
    EXPECT_TRUE(wonBy(game, winner)) << where;
    EXPECT_EQ(game.movesPlayed(), value.moves) << where;
  }
  EXPECT_GT(decided, 20);
  fs::remove_all(dir);
}

TEST(PerfectPlay, WinsWhereTheTablesKeepNoDistances) {
  // Win, draw or loss alone could leave a winner walking in circles; going back to a position
  // already seen is what it avoids, and it still has to win.
  const fs::path dir = solved("outcomes", 0);
  const Tables tables(dir, kFoxWinsBelow);
  int won = 0;
  for (const game::Position& p : samples(tables, 1000)) {
    const Probe value = *tables.probe(p);
    ASSERT_EQ(value.moves, -1);
    if (value.value != Value::Win) continue;
    ++won;
    EXPECT_TRUE(wonBy(playOut(tables, p, 400), p.toMove)) << game::formatPosition(p);
  }
  EXPECT_GT(won, 20);
  fs::remove_all(dir);
}

game::Position after(game::Position p, const game::Turn& turn) {
  for (const game::Action& a : turn.actions)
    game::applyAction(p, a);
  p.toMove = game::opponent(p.toMove);
  return p;
}

TEST(PerfectPlay, AWinDoesNotGoBackToAPositionSeenBefore) {
  const fs::path dir = solved("seen", 0);
  const Tables tables(dir, kFoxWinsBelow);
  int checked = 0;
  // Only a step can go back: a capture leaves fewer geese than any position before it. Three
  // geese: a fox that steps between two of them wins, one capture being enough.
  const auto steppingWin = [](const PerfectMove& m) {
    return m.result.value == Value::Win && !m.turn.actions.front().isCapture();
  };
  for (const game::Position& p : samples(tables, 4000, kFoxWinsBelow)) {
    const std::vector<PerfectMove> fresh = rankForPlay(tables, p);
    if (fresh.empty() || !steppingWin(fresh.front()) ||
        std::count_if(fresh.begin(), fresh.end(), steppingWin) < 2)
      continue;
    ++checked;
    // The first choice's position already seen: another win is played instead.
    const std::vector<game::Position> seen = {after(p, fresh.front().turn)};
    const std::vector<PerfectMove> again = rankForPlay(tables, p, seen);
    EXPECT_EQ(again.front().result.value, Value::Win);
    EXPECT_NE(after(p, again.front().turn), seen.front()) << game::formatPosition(p);
    // With every win's position seen, a win is still better than a draw.
    std::vector<game::Position> all;
    for (const PerfectMove& m : fresh)
      all.push_back(after(p, m.turn));
    EXPECT_EQ(rankForPlay(tables, p, all).front().result.value, Value::Win);
  }
  EXPECT_GT(checked, 5);
  fs::remove_all(dir);
}

TEST(PerfectPlay, ADrawLeavesTheOpponentTheFewestWaysToHoldIt) {
  const fs::path dir = solved("draws", kGeese);
  const Tables tables(dir, kFoxWinsBelow);
  // How many replies keep the draw after a move: counted here from the rules and the values.
  const auto holding = [&](const game::Position& p, const game::Turn& turn) {
    const game::Position next = after(p, turn);
    int count = 0;
    for (const game::Turn& reply : game::legalTurns(
             game::Game(next, game::Rules{.foxWinsBelow = kFoxWinsBelow, .moveLimit = 0}))) {
      if (tables.probe(after(next, reply))->value == Value::Draw) ++count;
    }
    return count;
  };
  int checked = 0;
  for (const game::Position& p : samples(tables, 200)) {
    if (tables.probe(p)->value != Value::Draw) continue;
    const std::vector<PerfectMove> moves = rankForPlay(tables, p);
    ASSERT_FALSE(moves.empty());
    ASSERT_EQ(moves.front().result.value, Value::Draw);
    const bool capture = moves.front().turn.actions.front().isCapture();
    const int chosen = holding(p, moves.front().turn);
    for (const PerfectMove& m : moves) {
      if (m.result.value == Value::Draw && m.turn.actions.front().isCapture() == capture) {
        EXPECT_LE(chosen, holding(p, m.turn)) << game::formatPosition(p);
      }
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
  fs::remove_all(dir);
}

TEST(PerfectPlay, EveryLayerAGameCanReachIsNeeded) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("talvorn_perfect_none_" + std::to_string(getpid()));
  const Tables tables(dir, kFoxWinsBelow);
  const game::Position p =
      game::parsePosition(".../.F./...G.../....G../G.....G/.../... f").position;
  const std::string why = missingTables(tables, p);
  EXPECT_NE(why.find("no table for 4 geese"), std::string::npos) << why;
  EXPECT_NE(why.find("talvorn solve --geese 4 --fox-wins-below 3 --tables " + dir.string()),
            std::string::npos)
      << why;
  const Tables spaced(dir / "my tables", kFoxWinsBelow);
  EXPECT_NE(missingTables(spaced, p).find("--tables '" + (dir / "my tables").string() + "'"),
            std::string::npos);
}

// A position of the layer of `geese` geese: the fox on square 0, the geese on the next squares.
game::Position ofLayer(int geese, game::Side toMove = game::Side::Fox) {
  game::Position p;
  p.squares.fill(game::Piece::Empty);
  p.squares[0] = game::Piece::Fox;
  for (int s = 1; s <= geese; ++s)
    p.squares[s] = game::Piece::Goose;
  p.toMove = toMove;
  return p;
}

TEST(PerfectPlay, AMissingLayerNamesTheCommandThatBuildsIt) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("talvorn_perfect_absent_" + std::to_string(getpid()));
  struct Case {
    int foxWinsBelow;
    int geese;
    std::string command;  // what the sentence has to end with
  };
  const Case cases[] = {
      {kFewestGeese, 10, "(build it with: talvorn solve --geese 10 --tables " + dir.string() + ")"},
      {kFewestGeese, kStartGeese,
       "(build it with: talvorn solve --geese 13 --tables " + dir.string() + ")"},
      {3, 4,
       "(build it with: talvorn solve --geese 4 --fox-wins-below 3 --tables " + dir.string() + ")"},
  };
  for (const Case& c : cases) {
    const Tables tables(dir, c.foxWinsBelow);
    const std::string why = tables.whyNotCovered(ofLayer(c.geese));
    EXPECT_TRUE(
        why.starts_with("no table for " + std::to_string(c.geese) + " geese in " + dir.string()))
        << why;
    EXPECT_TRUE(why.ends_with(c.command)) << why;
  }
}

}  // namespace
}  // namespace talvorn::solve
