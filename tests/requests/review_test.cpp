// A game judged against perfect play, on a variant solved here: up to five geese, the fox winning
// below three. Every value the review gives is checked against the tables' own lookups.
#include "talvorn/requests/review.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "talvorn/game/notation.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/solve/solver.hpp"

namespace talvorn::requests {
namespace {

namespace fs = std::filesystem;
using solve::Probe;
using solve::Value;

constexpr int kFoxWinsBelow = 3;
constexpr int kGeese = 5;

fs::path solved(const std::string& name, int distancesUpTo) {
  const fs::path dir =
      fs::path(testing::TempDir()) / ("talvorn_review_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  solve::SolveSettings s;
  s.largestGeese = kGeese;
  s.rules.foxWinsBelow = kFoxWinsBelow;
  s.distancesUpTo = distancesUpTo;
  s.jobs = 2;
  s.directory = dir;
  solve::solveTables(
      s, [](const solve::SolveProgress&) {}, [](const solve::LayerReport&) {});
  return dir;
}

const game::Rules kRules = game::kStandardRules.withFoxWinsBelow(kFoxWinsBelow).withMoveLimit(0);

class Review : public testing::Test {
 protected:
  static void SetUpTestSuite() { directory_ = new fs::path(solved("distances", kGeese)); }
  static void TearDownTestSuite() {
    fs::remove_all(*directory_);
    delete directory_;
  }
  static solve::Tables tables() { return solve::Tables(*directory_, kFoxWinsBelow); }

  static requests::Review review(const std::string& start, const std::vector<std::string>& moves) {
    const solve::Tables t(*directory_, kFoxWinsBelow);
    return reviewGame(t, reviewGameFromMoves(game::parsePosition(start).position, moves, kRules));
  }

  static fs::path* directory_;
};

fs::path* Review::directory_ = nullptr;

Probe negated(Probe p) {
  p.value = p.value == Value::Win ? Value::Loss : p.value == Value::Loss ? Value::Win : Value::Draw;
  return p;
}

game::Position played(const game::Position& from, const game::Turn& turn) {
  game::Position p = from;
  for (const game::Action& a : turn.actions)
    game::applyAction(p, a);
  p.toMove = game::opponent(from.toMove);
  return p;
}

// One move from a position where it earns its mark; the values are the lookups'.
TEST_F(Review, EachMarkAsTheLookupsGiveIt) {
  struct Case {
    const char* position;
    const char* move;
    ReviewMark mark;
    int slowerBy;
  };
  const Case cases[] = {
      // d2xd4xf4 takes two geese: the fastest win there is.
      {".../.F./...G.../....G../G.....G/.../... f", "d2xd4xf4", ReviewMark::Best, 0},
      // A win in 1 left for one in 3: the fox could have taken the goose at once.
      {".../.../......./....G../.G.G.../.F./... f", "d6-c5", ReviewMark::KeepsWin, 2},
      // A loss in 6 that comes in 4.
      {".../.F./..G..../...G.../...G.../.../... g", "c3-b3", ReviewMark::KeepsLoss, 2},
      {".../.../....F.G/.....G./G....../.../... f", "e3-e2", ReviewMark::WinToDraw, 0},
      {".../G../G.G..../FG...../G....../.../... g", "c2-d2", ReviewMark::WinToLoss, 0},
      {".F./G../....G../..G..../......./..G/... g", "c2-d2", ReviewMark::DrawToLoss, 0},
      // The fox between two geese on the bottom row has one step.
      {".../.../.....G./......./....G../.../GFG f", "d7-d6", ReviewMark::Forced, 0},
  };
  const solve::Tables lookups = tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.position) + " " + c.move);
    const requests::Review r = review(c.position, {c.move});
    ASSERT_EQ(r.moves.size(), 1u);
    const ReviewedMove& m = r.moves.front();
    EXPECT_STREQ(reviewMarkName(m.mark), reviewMarkName(c.mark));
    EXPECT_EQ(m.slowerBy, c.slowerBy);
    const game::Position start = game::parsePosition(c.position).position;
    ASSERT_TRUE(m.before && m.after && m.best);
    EXPECT_EQ(*m.before, *lookups.probe(start));
    EXPECT_EQ(*m.after, negated(*lookups.probe(played(start, m.turn))));
    EXPECT_EQ(m.best->result, lookups.rankMoves(start).front().result);
    EXPECT_TRUE(m.outsideReason.empty());
  }
}

// Six geese: no table holds the position, and the move is named as outside, not guessed; once a
// capture brings the geese down to five the tables judge again.
TEST_F(Review, APositionTheTablesDoNotHoldIsNamedAsSuch) {
  const requests::Review r =
      review("..G/.F./G..G.../....G../G.....G/.../... g", {"a5-b4", "d2xd4"});
  ASSERT_EQ(r.moves.size(), 2u);
  for (const ReviewedMove& m : r.moves) {
    EXPECT_EQ(m.mark, ReviewMark::OutsideTables);
    EXPECT_FALSE(m.before || m.after || m.best);
    EXPECT_NE(m.outsideReason.find("6 geese"), std::string::npos) << m.outsideReason;
  }
  EXPECT_EQ(r.outsideTables(), 2);
  EXPECT_EQ(r.geese.outsideTables, 1);
  EXPECT_FALSE(r.geese.accuracy());
  const requests::Review after =
      review("..G/.F./G..G.../....G../G.....G/.../... g", {"a5-b4", "d2xd4", "e4-f4"});
  EXPECT_NE(after.moves.back().mark, ReviewMark::OutsideTables);
}

// Where the tables keep no distances a win is a win: the slower one is as good as the fastest.
TEST(ReviewWithoutDistances, AWinIsBestWhateverItsLength) {
  const fs::path dir = solved("outcomes", 0);
  const solve::Tables t(dir, kFoxWinsBelow);
  const requests::Review r = reviewGame(
      t,
      reviewGameFromMoves(game::parsePosition(".../.../......./....G../.G.G.../.F./... f").position,
                          {"d6-c5"}, kRules));
  EXPECT_EQ(r.moves.front().mark, ReviewMark::Best);
  EXPECT_EQ(r.moves.front().after->moves, -1);
  fs::remove_all(dir);
}

// A game of forty moves from six geese: outside the tables until the fox's first capture, then
// values thrown away by both sides.
const char* const kGameStart = "..G/.F./G..G.../....G../G.....G/.../... g";
const std::vector<std::string> kGameMoves = {
    "g5-g4", "d2-e3", "a3-b4", "e3-d2", "d3-d4", "d2-d3", "b4-b3", "d3-d2", "e1-d1", "d2-e3",
    "b3-b4", "e3xc5", "d1-d2", "c5-d4", "d2-e3", "d4-c4", "e3-d3", "c4-c5", "b4-c4", "c5-d4",
    "e4-e5", "d4xd2", "c4-d4", "d2-e3", "a5-b5", "e3-f4", "b5-c5", "f4-e4", "d4-d3", "e4-e3",
    "c5-d4", "e3-f4", "e5-d5", "f4-e5", "g4-f4", "e5xc3", "f4-g3", "c3-c4", "d5-e5", "c4-d4"};

// The summary counts what the marks say, side by side, and every judged value is the lookups'.
TEST_F(Review, TheSummaryCountsTheMarks) {
  const requests::Review r = review(kGameStart, kGameMoves);
  ASSERT_EQ(r.moves.size(), kGameMoves.size());
  const solve::Tables lookups = tables();
  for (const ReviewedMove& m : r.moves) {
    if (m.mark == ReviewMark::OutsideTables) continue;
    EXPECT_EQ(*m.before, *lookups.probe(m.position)) << m.number;
    EXPECT_EQ(*m.after, negated(*lookups.probe(played(m.position, m.turn)))) << m.number;
  }
  EXPECT_EQ(r.outsideTables(), 12);
  for (const auto* side : {&r.geese, &r.fox}) {
    const game::Side who = side == &r.geese ? game::Side::Geese : game::Side::Fox;
    int moves = 0, kept = 0, lost = 0, outside = 0;
    for (const ReviewedMove& m : r.moves) {
      if (m.position.toMove != who) continue;
      ++moves;
      kept += keptValue(m.mark) ? 1 : 0;
      lost += lostValue(m.mark) ? 1 : 0;
      outside += m.mark == ReviewMark::OutsideTables ? 1 : 0;
    }
    EXPECT_EQ(side->moves, moves);
    EXPECT_EQ(side->kept, kept);
    EXPECT_EQ(side->lostValue, lost);
    EXPECT_GT(lost, 0);
    ASSERT_TRUE(side->accuracy());
    EXPECT_DOUBLE_EQ(*side->accuracy(), static_cast<double>(kept) / (moves - outside));
  }
}

TEST(ReviewInput, MovesThatCannotBePlayedAreRefusedByName) {
  struct Case {
    std::vector<std::string> moves;
    const char* error;
  };
  const Case cases[] = {
      {{"d2-d3"}, "moves: move 1 (geese) 'd2-d3': "},
      {{"e4-e5", "zz"}, "moves: move 2 (fox) 'zz': "},
      {{"d2xd4xf4", "e4-e5"}, "moves: move 2 (geese) 'e4-e5': the game is over"},
  };
  for (const Case& c : cases) {
    const char* start = c.moves.front() == "d2xd4xf4" ? ".../.F./...G.../....G../G.....G/.../... f"
                                                      : ".../.F./...G.../....G../G.....G/.../... g";
    try {
      reviewGameFromMoves(game::parsePosition(start).position, c.moves, kRules);
      ADD_FAILURE() << "accepted " << c.moves.back();
    } catch (const RequestError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.error, 0), 0u) << e.what();
    }
  }
}

TEST(ReviewInput, ARecordOrAPositionWithMovesNotBoth) {
  const nlohmann::json both = {{"record", "# talvorn game record\n"}, {"moves", {"e5-e4"}}};
  EXPECT_THROW(reviewGameFromJson(both), RequestError);
  EXPECT_THROW(reviewGameFromJson(nlohmann::json::object()), RequestError);
  EXPECT_THROW(reviewGameFromJson({{"moves", "e5-e4"}}), RequestError);
  EXPECT_THROW(reviewGameFromJson({{"record", "game 1\n"}}), RequestError);
}

// The record's own rules are the game's; the fox's threshold may be given instead.
TEST(ReviewInput, ARecordGivesItsRules) {
  const std::string record =
      "# talvorn game record\n\ngame 1\nfox human\ngeese human\nrules standard "
      "fox-wins-below=3\nmax-moves 0\n"
      "start .../.F./...G.../....G../G.....G/.../... f\n1. d2xd4xf4\nresult fox-win few-geese\n";
  const ReviewGame game = reviewGameFromRecord(record, std::nullopt);
  EXPECT_EQ(game.rules.foxWinsBelow, 3);
  ASSERT_EQ(game.turns.size(), 1u);
  EXPECT_EQ(game::formatTurn(game.turns.front()), "d2xd4xf4");
  EXPECT_EQ(reviewGameFromRecord(record, 2).rules.foxWinsBelow, 2);
}

}  // namespace
}  // namespace talvorn::requests
