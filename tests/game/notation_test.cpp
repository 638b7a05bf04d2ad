/*
 * Checks the text forms of positions, squares, moves and turns: what is written must read back the
 * same, and bad input must be refused with an exact message. Tables of cases drive the checks,
 * with the failing case named in the output. The two suites of refusals share one struct, and
 * their messages rely on the quoting tested further down.
 */
#include "talvorn/game/notation.hpp"

#include <gtest/gtest.h>

namespace talvorn::game {
namespace {

// Squares run 0 to 32, left to right and top to bottom: the fox on d2 is 4 and the thirteen geese
// start at 20.
constexpr const char* kStart = ".../.F./......./......./GGGGGGG/GGG/GGG g";

TEST(Notation, StartPositionIsWrittenRowByRow) {
  EXPECT_EQ(formatPosition(startPosition()), kStart);
}

TEST(Notation, PositionsRoundTrip) {
  const char* texts[] = {
      kStart,
      "F.G/GG./..GGG../......./......./.../GGG f",
      ".../.../...F.../..G.G../GGG.GGG/G.G/GGG g",
      "GGG/GGG/GGGGGGF/......./......./.../... f",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const ParsedPosition parsed = parsePosition(text);
    EXPECT_TRUE(parsed.sideGiven);
    EXPECT_EQ(formatPosition(parsed.position), text);
  }
}

TEST(Notation, SeparatorsAndSpacingAreOptional) {
  const Position expected = startPosition();
  // 4 empty squares, the fox, 15 empty squares and 13 geese make the 33 the board has, so the rows
  // can be told apart by count alone.
  const std::string unseparated = "....F" + std::string(15, '.') + std::string(13, 'G') + " g";
  for (const std::string& text :
       {unseparated, std::string("  .../.F./......./......./GGGGGGG/GGG/GGG   g  ")}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parsePosition(text).position, expected);
  }
}

TEST(Notation, SideToMoveMayBeLeftOut) {
  const ParsedPosition parsed = parsePosition(".../.F./......./......./GGGGGGG/GGG/GGG");
  // A missing side is not an error here; the flag lets a caller that needs one refuse the text, as
  // record start lines do.
  EXPECT_FALSE(parsed.sideGiven);
}

struct Malformed {
  const char* text;
  const char* message;
};

class MalformedPosition : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedPosition, IsRefusedWithItsReason) {
  try {
    parsePosition(GetParam().text);
    FAIL() << "accepted " << GetParam().text;
  } catch (const NotationError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// The order of the checks shows here too: the six-row text also has a fifth row of 3 squares where
// 7 are needed, and it is the row count that is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedPosition,
    testing::Values(
        Malformed{"", "the position is empty"},
        Malformed{".../.F./......./......./GGGGGGG/GGG/GG g", "row 7 has 2 squares; it needs 3"},
        Malformed{".../.F./......../......./GGGGGGG/GGG/GGG g", "row 3 has 8 squares; it needs 7"},
        Malformed{".../.F./......./GGGGGGG/GGG/GGG g",
                  "the position has 6 rows; it needs 7 separated by '/' (or no separator at all)"},
        Malformed{"....F..............GGGGGGGGGGGGG g",
                  "the position has 32 squares; it needs 33 (rows of 3, 3, 7, 7, 7, 3, 3)"},
        Malformed{".../.F./...x.../......./GGGGGGG/GGG/GGG g",
                  "unexpected character 'x' for square d3; use F for the fox, G for a goose, . "
                  "for an empty square"},
        Malformed{".../.../......./......./GGGGGGG/GGG/GGG g", "the position has no fox (F)"},
        Malformed{".../FF./......./......./GGGGGGG/GGG/GGG g",
                  "the position has 2 foxes; it needs exactly one"},
        Malformed{".../.F./G....../......./GGGGGGG/GGG/GGG g",
                  "the position has 14 geese; a game has at most 13, and the engine is not asked "
                  "about more: its search would run for minutes"},
        Malformed{".../.F./......./......./GGGGGGG/GGG/GGG x",
                  "the side to move is 'x'; write f (fox) or g (geese) after the squares"},
        Malformed{".../.F./......./......./GGGGGGG/GGG/GGG g f",
                  "unexpected 'f' after the side to move; a position is its squares and then f "
                  "or g"}));

TEST(Notation, EverySquareHasACoordinateThatReadsBack) {
  for (int s = 0; s < kSquareCount; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(parseSquare(squareName(s)), s);
    EXPECT_EQ(parseSquare(std::to_string(s)), s);
    EXPECT_EQ(squareAt(squareColumn(s), squareRow(s)), s);
  }
}

// Rows begin at 0, 3, 6, 13, 20, 27 and 30. Column a is the first square of a seven-wide row but c
// is the first of a three-wide one, so d4 is 13 + 3 = 16 and e7 is 30 + 2 = 32.
TEST(Notation, CoordinatesFollowTheGrid) {
  const std::pair<const char*, int> cases[] = {{"c1", 0},  {"e1", 2},  {"d2", 4},  {"a3", 6},
                                               {"g3", 12}, {"a4", 13}, {"d4", 16}, {"G5", 26},
                                               {"c6", 27}, {"e7", 32}};
  for (const auto& [text, square] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseSquare(text), square);
  }
}

class MalformedSquare : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedSquare, IsRefusedWithItsReason) {
  try {
    parseSquare(GetParam().text);
    FAIL() << "accepted " << GetParam().text;
  } catch (const NotationError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// a1 and g7 lie inside the 7x7 grid but in a cut corner, h4 and d8 lie outside it, and each pair
// has its own message; 33 is one past the last square number.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedSquare,
    testing::Values(
        Malformed{"a1", "'a1' is not on the board: the four 2x2 corners of the grid are cut away"},
        Malformed{"g7", "'g7' is not on the board: the four 2x2 corners of the grid are cut away"},
        Malformed{"h4", "'h4' is not a square; columns run from a to g, rows from 1 to 7"},
        Malformed{"d8", "'d8' is not a square; columns run from a to g, rows from 1 to 7"},
        Malformed{"33", "'33' is not a square; square numbers run from 0 to 32"},
        Malformed{"4x", "'4x' is not a square; give a coordinate such as d4 or a number 0..32"},
        Malformed{"d", "'d' is not a square; give a coordinate such as d4 or a number 0..32"},
        Malformed{"", "a square is missing"},
        Malformed{"\x1b[2J",
                  "'\\x1b[2J' is not a square; give a coordinate such as d4 or a "
                  "number 0..32"}));

TEST(Notation, QuotedInputCannotActOnATerminal) {
  // The \x9b case is written as two literals because a hex escape takes every hex digit that
  // follows, and 31 would join it. The last case is cut to 60 characters, with the dots outside
  // the closing quote so they cannot pass for input.
  const std::pair<std::string, std::string> cases[] = {
      {"c5-c4", "'c5-c4'"},
      {"\x1b]0;title\x07", "'\\x1b]0;title\\x07'"},
      {"a\nb\tc\rd", "'a\\nb\\tc\\rd'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\x9b"
       "31m\x7f\xff",
       "'\\x9b31m\\x7f\\xff'"},
      {std::string(1, '\0'), "'\\x00'"},
      {std::string(100, 'G'), "'" + std::string(60, 'G') + "'..."},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(quote(text), expected);
  }
}

TEST(Notation, MovesAreReadAsTheirSquares) {
  const std::pair<const char*, std::vector<int>> cases[] = {
      {"c5-c4", {22, 15}},       {"c5 c4", {22, 15}}, {"22-15", {22, 15}},
      {"d2xd4xf4", {4, 16, 18}}, {"d3", {9}},         {" D2X D4 ", {4, 16}},
  };
  for (const auto& [text, squares] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parseSquareList(text), squares);
  }
  for (const char* bad : {"", "c5-", "-c5", "c5-z9"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseSquareList(bad), NotationError);
  }
}

// An Action is from, to and the square captured, or -1 for a step. In the chain the second jump
// starts where the first landed, on 16, so d4 is written once.
TEST(Notation, TurnsAreWrittenAsStepsOrCaptureChains) {
  EXPECT_EQ(formatTurn(Turn{Side::Geese, {{22, 15, -1}}}), "c5-c4");
  EXPECT_EQ(formatTurn(Turn{Side::Fox, {{4, 16, 9}, {16, 18, 17}}}), "d2xd4xf4");
}

}  // namespace
}  // namespace talvorn::game
