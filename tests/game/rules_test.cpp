/*
 * Checks the standard rules of a fox-and-geese game: which steps and captures are open, why a move
 * is refused, how a capture sequence goes on or stops, how a game ends and what undo restores. A
 * test writes its board as text, turns it into a Position, and then either asks the free functions
 * for a list or plays written moves through playMove on a Game of its own, so no state passes
 * between tests. Lists of actions and turns are compared as sorted text.
 */
#include "talvorn/game/rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {
namespace {

// The text gives rows 1 to 7 between slashes, three characters for files c to e or seven for a to
// g, and ends with the side to move. An F in the middle of the second group is therefore the fox
// on d2.
Position at(const char* text) {
  return parsePosition(text).position;
}

// Sorting frees the comparison from the order in which the rules list their actions, so expected
// lists have to be written in sorted order.
std::vector<std::string> names(const std::vector<Action>& actions) {
  std::vector<std::string> out;
  for (const Action& a : actions)
    out.push_back(formatAction(a));
  std::sort(out.begin(), out.end());
  return out;
}

// ASSERT_FALSE returns from this helper alone: a refused move fails the test, but the caller still
// runs its next line.
void playText(Game& game, const char* move) {
  const std::optional<std::string> error = playMove(game, parseSquareList(move));
  ASSERT_FALSE(error) << move << ": " << *error;
}

// Thirteen is seven straight steps from row 5 to row 4 plus six diagonal ones: one each from a5
// and g5, two each from c5 and e5. The geese behind are hemmed in by their own flock.
TEST(Rules, TheGeeseOpenWithThirteenStepsAndTheFoxWithEight) {
  const Position start = startPosition();
  EXPECT_EQ(turnStarts(start).size(), 13u);
  Position foxToMove = start;
  foxToMove.toMove = Side::Fox;
  EXPECT_EQ(names(turnStarts(foxToMove)),
            (std::vector<std::string>{"d2-c1", "d2-c2", "d2-c3", "d2-d1", "d2-d3", "d2-e1", "d2-e2",
                                      "d2-e3"}));
}

TEST(Rules, GeeseStepInEveryDirectionButNeverJump) {
  // The fox on d5 blocks one of the eight directions, and d6 behind it is empty, so a goose able
  // to jump would show up here as an eighth entry.
  const Position p = at(".../.../......./...G.../...F.../.../... g");
  EXPECT_EQ(names(turnStarts(p)), (std::vector<std::string>{"d4-c3", "d4-c4", "d4-c5", "d4-d3",
                                                            "d4-e3", "d4-e4", "d4-e5"}));
}

TEST(Rules, TheFoxCapturesAlongLinesOntoEmptySquares) {
  // Over d3 and over c4 the way is free; over e4 the landing square f4 is taken, and d4 carries no
  // diagonal line, so the goose on e5 is safe.
  const Position p = at(".../.../...G.../..GFGG./....G../.../... f");
  // The jumps go over c4 to b4 and over d3 to d2. One over e5 would have to land on f6, which the
  // cross-shaped board does not have.
  EXPECT_EQ(names(foxCaptures(p)), (std::vector<std::string>{"d4xb4", "d4xd2"}));
}

// Squares are numbered row by row from c1 as 0, so d3 is 9 and d4 is 16; even numbers carry the
// diagonals. squareBetween gives the square jumped over, or -1 when no line joins the two ends.
TEST(Rules, DiagonalsJoinOnlyEvenSquares) {
  EXPECT_TRUE(adjacent(16, 24));        // d4-e5
  EXPECT_FALSE(adjacent(15, 23));       // c4-d5: c4 is odd
  EXPECT_EQ(squareBetween(8, 24), 16);  // c3 over d4 to e5
  EXPECT_EQ(squareBetween(9, 25), -1);  // d3 to f5 is no line
}

// The reason is compared whole, so rewording a message in the rules means changing it here too.
struct Refusal {
  const char* position;
  const char* move;
  const char* reason;
};

class IllegalMove : public testing::TestWithParam<Refusal> {};

TEST_P(IllegalMove, NamesWhatIsWrong) {
  Game game(at(GetParam().position));
  // Kept because a move can fail late: in d2xd4xd6 the first jump is legal, yet nothing of it may
  // remain on the board.
  const Position before = game.position();
  const std::optional<std::string> error = playMove(game, parseSquareList(GetParam().move));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, GetParam().reason);
  EXPECT_EQ(game.position(), before);
  EXPECT_EQ(game.movesPlayed(), 0);
}

constexpr const char* kStart = ".../.F./......./......./GGGGGGG/GGG/GGG g";
// Ten geese; the fox on d2 can take d3 and then e4: two captures in one turn.
constexpr const char* kDoubleCapture = ".../.F./...G.../....G../G.....G/GGG/GGG f";
// Same board as kStart with the other side to move, so that moving the opponent's piece can be
// tried both ways.
constexpr const char* kFoxStart = ".../.F./......./......./GGGGGGG/GGG/GGG f";

// Two cases share the move d2-d3-d4. With a goose on d3 it fails at once; with d3 empty the first
// step is legal but ends the turn, so the complaint is about d4.
INSTANTIATE_TEST_SUITE_P(
    Cases, IllegalMove,
    testing::Values(Refusal{kStart, "c5-c3",
                            "a goose moves one step to an adjacent square; c3 is not next to c5"},
                    Refusal{kStart, "c4-c3", "c4 is empty"},
                    Refusal{kStart, "d2-d3", "d2 holds the fox; it is the geese's turn"},
                    Refusal{kStart, "c5-d5", "d5 is not empty"},
                    Refusal{kStart, "c4", "a goose move needs two squares, such as c5-c4"},
                    Refusal{kFoxStart, "d2-d4", "no goose on d3 to jump over"},
                    Refusal{kFoxStart, "d2-f3",
                            "f3 is neither next to d2 nor one jump away along a line of "
                            "the board"},
                    Refusal{kFoxStart, "c5-c4", "c5 holds a goose; it is the fox's turn"},
                    Refusal{kDoubleCapture, "d2xd4xd6", "d6 is not empty"},
                    Refusal{kDoubleCapture, "d2-d3-d4", "d3 is not empty"},
                    Refusal{kFoxStart, "d2-d3-d4", "the move ends at d3; d4 cannot follow"}));

TEST(Rules, ACaptureThatCanGoOnKeepsTheTurn) {
  Game game(at(kDoubleCapture));
  playText(game, "d2xd4");
  EXPECT_TRUE(game.inCaptureSequence());
  EXPECT_EQ(game.toMove(), Side::Fox);
  EXPECT_EQ(names(game.legalActions()), (std::vector<std::string>{"d4xf4"}));
  // 16 is d4 and 23 is d5, an empty neighbour that the fox could step to at the start of a turn.
  EXPECT_FALSE(game.check(16, 23).action) << "no plain step during a capture sequence";
  // A lone square is the destination, and the fox moves there from where it stands. Nothing can be
  // captured from f4, so the turn ends without a call to stopCaptures.
  playText(game, "f4");
  EXPECT_FALSE(game.inCaptureSequence());
  EXPECT_EQ(game.toMove(), Side::Geese);
  ASSERT_EQ(game.turns().size(), 1u);
  EXPECT_EQ(formatTurn(game.turns()[0]), "d2xd4xf4");
  // Ten geese less two leaves eight, just enough for the game to go on.
  EXPECT_EQ(game.position().gooseCount(), 8);
}

// The move d4xf4xd4 is the harder one to take back: its jump to f4 is legal and passes the turn to
// the geese before d4 is refused, so the finished turn and its counted position have to go as
// well.
TEST(Rules, ARefusedMoveLeavesTheCaptureSequenceUnderWay) {
  Game game(at(kDoubleCapture));
  playText(game, "d2xd4");
  const Position before = game.position();
  const int seen = game.occurrences();
  // Refused at once, and refused after a jump that ends the turn.
  for (const char* move : {"d4-d5", "d4xf4xd4"}) {
    SCOPED_TRACE(move);
    ASSERT_TRUE(playMove(game, parseSquareList(move)));
    EXPECT_TRUE(game.inCaptureSequence());
    EXPECT_EQ(formatTurn(game.currentTurn()), "d2xd4");
    EXPECT_EQ(game.position(), before);
    EXPECT_EQ(game.occurrences(), seen);
    EXPECT_EQ(game.movesPlayed(), 0);
  }
  playText(game, "f4");
  EXPECT_EQ(formatTurn(game.turns().back()), "d2xd4xf4");
}

TEST(Rules, TheFoxMayStopCapturing) {
  Game game(at(kDoubleCapture));
  playText(game, "d2xd4");
  // The jump to f4 is still open, so it is this call that passes the turn.
  game.stopCaptures();
  EXPECT_EQ(game.toMove(), Side::Geese);
  EXPECT_EQ(formatTurn(game.turns().back()), "d2xd4");
}

TEST(Rules, TheFoxWinsTheMomentFewerThanEightGeeseRemain) {
  // Nine geese: the second capture of the sequence decides.
  Game game(at(".../.F./...G.../....G../G....../GGG/GGG f"));
  playText(game, "d2xd4");
  EXPECT_FALSE(game.over());
  playText(game, "d4xf4");
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Fox, EndReason::FewGeese}));
  EXPECT_TRUE(game.legalActions().empty());
}

TEST(Rules, ASmallerVariantMovesTheFoxsWinningLine) {
  // Four geese and the fox winning below three: the game a small solved table plays.
  const Position fourGeese = at(".../.F./...G.../....G../G.....G/.../... f");
  EXPECT_EQ(Game(fourGeese).outcome(), (Outcome{Winner::Fox, EndReason::FewGeese}));
  // The first capture leaves three geese, which is not below 3, and the second leaves two.
  Game game(fourGeese, kStandardRules.withFoxWinsBelow(3));
  EXPECT_FALSE(game.over());
  playText(game, "d2xd4");
  EXPECT_FALSE(game.over());
  playText(game, "d4xf4");
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Fox, EndReason::FewGeese}));
  EXPECT_EQ(describeOutcome(game.outcome(), game.rules()),
            "the fox wins: fewer than 3 geese remain");
}

TEST(Rules, TheGeeseWinWhenTheFoxCannotMove) {
  // The fox on c1 has only d1 to go to; c2-c1 then shuts it in.
  Game game(at("F.G/GG./..GGG../......./......./.../GGG f"));
  // The jumps over c2 and d2 are closed because geese stand behind them on c3 and e3.
  EXPECT_EQ(names(game.legalActions()), (std::vector<std::string>{"c1-d1"}));
  playText(game, "d1");
  EXPECT_FALSE(game.over());
  // The odd square d1 has no diagonals, so its neighbours are c1, e1 and d2. All three now hold
  // geese, and the goose on d3 closes the jump over d2.
  playText(game, "c2-c1");
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Geese, EndReason::FoxTrapped}));
}

// The outcome is known as soon as the Game is built, whichever side is to move: five geese lose
// here on their own turn.
TEST(Rules, ThePositionDecidesAtTheStartToo) {
  EXPECT_EQ(Game(at("FGG/GG./..GGG../......./......./.../GGG f")).outcome(),
            (Outcome{Winner::Geese, EndReason::FoxTrapped}));
  EXPECT_EQ(Game(at(".../.F./......./......./GGGGG../.../... g")).outcome(),
            (Outcome{Winner::Fox, EndReason::FewGeese}));
}

// Four moves restore both the board and the side to move. The start counts as the first
// occurrence, so two rounds make the third.
TEST(Rules, TheThirdOccurrenceOfAPositionIsADraw) {
  Game game(startPosition());
  const char* shuffle[] = {"a5-a4", "d2-d3", "a4-a5", "d3-d2"};
  for (int round = 0; round < 2; ++round) {
    for (const char* move : shuffle) {
      ASSERT_FALSE(game.over()) << "round " << round << " " << move;
      playText(game, move);
    }
  }
  EXPECT_EQ(game.occurrences(), 3);
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Draw, EndReason::Repetition}));
}

// Each side's turn counts as one move, so geese, fox, geese reach a limit of 3. A limit of 0 means
// none.
TEST(Rules, TheMoveLimitIsADraw) {
  Game game(startPosition(), kStandardRules.withMoveLimit(3));
  for (const char* move : {"a5-a4", "d2-d3", "b5-b4"})
    playText(game, move);
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Draw, EndReason::MoveLimit}));
  Game unlimited(startPosition(), kStandardRules.withMoveLimit(0));
  for (const char* move : {"a5-a4", "d2-d3", "b5-b4"})
    playText(unlimited, move);
  EXPECT_FALSE(unlimited.over());
}

// One call takes back the sequence under way or, if there is none, the last whole turn, so both
// jumps of d2xd4xf4 go together. It returns false once nothing is left.
TEST(Rules, UndoTakesBackTurnsAndCaptureSequences) {
  Game game(at(kDoubleCapture));
  const Position start = game.position();
  playText(game, "d2xd4");
  ASSERT_TRUE(game.inCaptureSequence());
  ASSERT_TRUE(game.undo());
  EXPECT_EQ(game.position(), start);
  EXPECT_FALSE(game.inCaptureSequence());
  playText(game, "d2xd4xf4");
  const Position afterCaptures = game.position();
  playText(game, "a5-a4");
  ASSERT_TRUE(game.undo());
  EXPECT_EQ(game.position(), afterCaptures);
  ASSERT_TRUE(game.undo());
  EXPECT_EQ(game.position(), start);
  EXPECT_FALSE(game.undo());
}

TEST(Rules, UndoForgetsThePositionsItTakesBack) {
  Game game(startPosition());
  for (const char* move : {"a5-a4", "d2-d3", "a4-a5", "d3-d2", "a5-a4", "d2-d3", "a4-a5"})
    playText(game, move);
  // The seventh move repeats the position after the third: the geese at home and the fox on d3 to
  // move.
  EXPECT_EQ(game.occurrences(), 2);
  playText(game, "d3-d2");
  ASSERT_TRUE(game.over());
  ASSERT_TRUE(game.undo());
  EXPECT_FALSE(game.over());
  playText(game, "d3-d4");
  EXPECT_FALSE(game.over());
}

std::vector<std::string> turnNames(const std::vector<Turn>& turns) {
  std::vector<std::string> out;
  for (const Turn& t : turns)
    out.push_back(formatTurn(t));
  std::sort(out.begin(), out.end());
  return out;
}

// The turns are those open after the played moves, not those of the position as written.
struct TurnsCase {
  const char* position;
  std::vector<const char*> played;  // before listing
  std::vector<std::string> turns;
};

TEST(Rules, LegalTurnsListEveryCaptureSequenceWithEachPlaceToStop) {
  const TurnsCase cases[] = {
      // Two geese in a line of captures: the fox may stop after the first.
      {".../.F./...G.../....G../G....../GGG/GGG f",
       {},
       {"d2-c1", "d2-c2", "d2-c3", "d2-d1", "d2-e1", "d2-e2", "d2-e3", "d2xd4", "d2xd4xf4"}},
      // During the sequence only its continuations.
      {".../.F./...G.../....G../G....../GGG/GGG f", {"d2xd4"}, {"d4xf4"}},
      // From d4 the sequence branches: over c4 to b4, or over e4 to f4.
      {".../.F./...G.../..G.G../......./GGG/GGG f",
       {},
       {"d2-c1", "d2-c2", "d2-c3", "d2-d1", "d2-e1", "d2-e2", "d2-e3", "d2xd4", "d2xd4xb4",
        "d2xd4xf4"}},
      // A trapped fox has no turn at all.
      {"FGG/GG./..G.G../......./......./GGG/... f", {}, {}},
  };
  for (const TurnsCase& c : cases) {
    SCOPED_TRACE(c.position);
    Game game(at(c.position));
    for (const char* move : c.played)
      playText(game, move);
    // Only the left side gets sorted. Expected lists must already be in order, with '-' before 'x'
    // and a shorter sequence before its continuation.
    EXPECT_EQ(turnNames(legalTurns(game)), c.turns);
  }
}

}  // namespace
}  // namespace talvorn::game
