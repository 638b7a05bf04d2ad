/*
 * Tests the text form of a game record, from writing through reading to the refusal of bad files.
 * Games are built with playMove, turned into records by recordOf, written to string streams and
 * compared after reading. The reader checks the moves against the rules, so an illegal move, or a
 * result the moves do not give, is an error with its line number. The later tests cover the bounds
 * on the length of a line and of a game.
 */
#include "talvorn/game/record.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {
namespace {

GameRecord sampleRecord() {
  Game game(parsePosition(".../.F./...G.../....G../G.....G/GGG/GGG g").position);
  // The fox's double capture takes the ten geese to eight, which is still enough to go on, so the
  // record ends as unfinished.
  for (const char* move : {"a5-a4", "d2xd4xf4", "g5-g4"}) {
    const std::optional<std::string> error = playMove(game, parseSquareList(move));
    EXPECT_FALSE(error) << move;
  }
  GameRecord record = recordOf(game);
  record.number = 3;
  record.fox = Player{false, 5};
  record.geese = Player{true, 0};
  record.seed = 42;
  record.opening = 1;
  return record;
}

TEST(Record, IsWrittenAsDocumented) {
  std::ostringstream out;
  writeRecord(out, sampleRecord());
  // Nothing in sampleRecord sets a limit; the 200 comes with a Game built from a position alone. A
  // human's level is not written, and a numbered line holds a pair of moves, geese first here.
  EXPECT_EQ(out.str(),
            "game 3\n"
            "fox engine 5\n"
            "geese human\n"
            "seed 42\n"
            "opening 1\n"
            "max-moves 200\n"
            "start .../.F./...G.../....G../G.....G/GGG/GGG g\n"
            "1. a5-a4 d2xd4xf4\n"
            "2. g5-g4\n"
            "result unfinished\n");
}

TEST(Record, ReadsBackWhatWasWritten) {
  const GameRecord first = sampleRecord();
  GameRecord second = first;
  second.number = 4;
  second.seed = UINT64_MAX;
  second.opening = 0;
  // The outcome can stay as copied, since a game without moves is unfinished too; otherwise the
  // reader would refuse the mismatch.
  second.turns.clear();
  std::stringstream file;
  GameRecord third = first;
  third.number = 5;
  third.seed.reset();
  third.geese = Player{false, 0, true};
  const GameRecord games[] = {first, second, third};
  writeRecords(file, games);
  const std::vector<GameRecord> read = readRecords(file);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0], first);
  EXPECT_EQ(read[1], second);
  EXPECT_EQ(read[2], third);
}

TEST(Record, AFinishedGameKeepsItsResult) {
  Game game(parsePosition("F.G/GG./..GGG../......./......./.../GGG f").position);
  ASSERT_FALSE(playMove(game, {1}));
  ASSERT_FALSE(playMove(game, {3, 0}));
  std::stringstream file;
  const GameRecord record = recordOf(game);
  writeRecords(file, std::span(&record, 1));
  EXPECT_NE(file.str().find("result geese-win fox-trapped\n"), std::string::npos);
  EXPECT_EQ(readRecords(file)[0].outcome, (Outcome{Winner::Geese, EndReason::FoxTrapped}));
}

struct BadRecord {
  const char* text;
  const char* message;
};

class MalformedRecord : public testing::TestWithParam<BadRecord> {};

TEST_P(MalformedRecord, NamesTheLine) {
  std::istringstream in(GetParam().text);
  try {
    readRecords(in);
    FAIL() << "accepted";
  } catch (const RecordError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

constexpr const char* kHeader =
    "# talvorn game record\n\ngame 1\nfox engine 3\ngeese engine 3\n"
    "start .../.F./......./......./GGGGGGG/GGG/GGG g\n";

std::string withHeader(const char* rest) {
  return std::string(kHeader) + rest;
}

// The cases keep only c_str() pointers into these strings, so the strings have to live at
// namespace scope, for the whole run.
const std::string kIllegal = withHeader("1. a5-a4 d2-d4\nresult unfinished\n");
const std::string kWrongResult = withHeader("1. a5-a4\nresult draw repetition\n");
const std::string kNumbering = withHeader("2. a5-a4\nresult unfinished\n");
const std::string kNoResult = withHeader("1. a5-a4\n");
const std::string kBadSquare = withHeader("1. a5-a9\nresult unfinished\n");
const std::string kThreeMoves = withHeader("1. a5-a4 d2-d3 a4-a5\nresult unfinished\n");
// A mebibyte with no line end: the reader has to give up at its bound instead of gathering the
// whole line.
const std::string kEndless = "game 1\n" + std::string(1 << 20, 'G');
const std::string kLongComment = "# " + std::string(kLongestLine, '#') + "\ngame 1\n";
const std::string kEscape = withHeader("1. a5-a4\n\x1b[2J\x1b[H 2.\n");

// A fault in a square or position keeps the notation's own message, behind the line number and the
// place. In '.../.F./' the last slash opens an empty third row, hence 3 rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRecord,
    testing::Values(
        BadRecord{"", "the record holds no game"},
        BadRecord{"start x\n", "line 1: expected 'game N' to begin a game, found 'start'"},
        BadRecord{"game one\n", "line 1: game number 'one' is not a number from 1 to 1000000000"},
        BadRecord{"game 1\nfox robot\n",
                  "line 2: a player is 'human', 'perfect' or 'engine LEVEL', not 'robot'"},
        BadRecord{"game 1\nstart .../.F./......./......./GGGGGGG/GGG/GGG\n",
                  "line 2: the start position must end with the side to move"},
        BadRecord{"game 1\nstart .../.F./\n",
                  "line 2: start position: the position has 3 rows; it needs 7 separated by '/' "
                  "(or no separator at all)"},
        BadRecord{"game 1\ncolour blue\n", "line 2: unknown line 'colour'"},
        BadRecord{"game 1\nseed -3\n",
                  "line 2: seed '-3' is not a whole number from 0 to 2^64 - 1"},
        BadRecord{kIllegal.c_str(), "line 7: move 2 (fox) 'd2-d4': no goose on d3 to jump over"},
        BadRecord{kWrongResult.c_str(),
                  "line 8: the result says 'draw repetition' but the moves give 'unfinished'"},
        BadRecord{kNumbering.c_str(), "line 7: expected move number '1.', found '2.'"},
        BadRecord{kNoResult.c_str(), "line 7: the game ends without a result line"},
        BadRecord{kBadSquare.c_str(),
                  "line 7: move 1 (geese) 'a5-a9': 'a9' is not a square; columns run from a to "
                  "g, rows from 1 to 7"},
        BadRecord{kThreeMoves.c_str(), "line 7: a move line holds one or two moves"},
        BadRecord{kEndless.c_str(), "line 2: the line is longer than 4096 characters"},
        BadRecord{kLongComment.c_str(), "line 1: the line is longer than 4096 characters"},
        BadRecord{kEscape.c_str(),
                  "line 8: expected a move line or the result, found '\\x1b[2J\\x1b[H'"}));

TEST(Record, GamesAreReadOneAtATime) {
  std::stringstream file;
  const GameRecord first = sampleRecord();
  writeRecords(file, std::span(&first, 1));
  file << "\ngame 2\nfox robot\n";
  RecordReader reader(file);
  const std::optional<GameRecord> read = reader.next();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, first);
  // The second game is bad, yet the first was handed out whole: a game's faults surface only when
  // it is asked for.
  EXPECT_THROW(reader.next(), RecordError);
}

// `moves` steps from `start` after which no arrangement of the pieces has stood twice and the side
// to move can always step: a game as long as wanted, without a capture, a repetition or an end.
std::vector<std::string> wanderingSteps(const Position& start, int moves) {
  // A place on the walk: the steps open from it in random order, and the index of the first one
  // not tried yet.
  struct Node {
    Position position;
    std::vector<Action> steps;
    std::size_t next = 0;
  };
  std::mt19937 random(3);
  const auto node = [&](const Position& p) {
    Node n{p, p.toMove == Side::Fox ? foxSteps(p) : gooseSteps(p)};
    std::shuffle(n.steps.begin(), n.steps.end(), random);
    return n;
  };
  // Squares alone are compared, without the side to move. Arrangements stay in the set after the
  // walk backs out of them, so no dead end is entered twice.
  std::set<std::array<Piece, kSquareCount>> seen{start.squares};
  std::vector<Node> path{node(start)};
  std::vector<std::string> steps;
  while (static_cast<int>(steps.size()) < moves) {
    Node& here = path.back();
    // Every step from here is used up, so go back one. path holds one node more than steps, and
    // both shrink together.
    if (here.next == here.steps.size()) {
      path.pop_back();
      steps.pop_back();
      continue;
    }
    // here refers into path, so the raised index stays there; a copy would try the same step for
    // ever.
    const Action step = here.steps[here.next++];
    Position next = here.position;
    applyAction(next, step);
    next.toMove = opponent(next.toMove);
    const bool canStep = !(next.toMove == Side::Fox ? foxSteps(next) : gooseSteps(next)).empty();
    if (!canStep || !seen.insert(next.squares).second) continue;
    steps.push_back(formatAction(step));
    path.push_back(node(next));
  }
  return steps;
}

TEST(Record, AGameHoldsAtMostTheLongestRecordedGame) {
  const Position start = parsePosition(".../.F./......./......./GGGGGGG/.G./... g").position;
  // One move more than a record may hold; both records below take their moves from the front of
  // this list. A repetition would end the game and contradict the unfinished result.
  const std::vector<std::string> steps = wanderingSteps(start, kMostRecordedMoves + 1);
  const auto record = [&](int moves) {
    std::string text =
        "game 1\nfox human\ngeese human\nmax-moves 0\nstart " + formatPosition(start) + "\n";
    for (int i = 0; i < moves; i += 2) {
      text += std::to_string(i / 2 + 1) + ". " + steps[i];
      if (i + 1 < moves) text += " " + steps[i + 1];
      text += "\n";
    }
    return text + "result unfinished\n";
  };
  std::istringstream longest(record(kMostRecordedMoves));
  EXPECT_EQ(readRecords(longest).at(0).turns.size(), std::size_t{kMostRecordedMoves});
  std::istringstream longer(record(kMostRecordedMoves + 1));
  try {
    readRecords(longer);
    ADD_FAILURE() << "a game of " << kMostRecordedMoves + 1 << " moves is read";
  } catch (const RecordError& e) {
    EXPECT_STREQ(e.what(), "line 50006: a game holds at most 100000 moves");
  }
}

struct LineCase {
  std::string text;
  std::vector<std::pair<LineRead, std::string>> reads;  // each readLine in turn
};

TEST(Record, LinesAreReadWithABound) {
  const std::string longest(kLongestLine, 'x');
  // A carriage return before the line end is dropped, and a last line without a line end still
  // counts. Exactly kLongestLine characters pass; one more gives TooLong with the first
  // kLongestLine kept. Null bytes are ordinary characters.
  const LineCase cases[] = {
      {"", {{LineRead::End, ""}}},
      {"a\nb", {{LineRead::Line, "a"}, {LineRead::Line, "b"}, {LineRead::End, ""}}},
      {"a\r\n\nb\n",
       {{LineRead::Line, "a"}, {LineRead::Line, ""}, {LineRead::Line, "b"}, {LineRead::End, ""}}},
      {longest + "\n", {{LineRead::Line, longest}, {LineRead::End, ""}}},
      {longest + "y\n", {{LineRead::TooLong, longest}}},
      {std::string(3 * kLongestLine, '\0'), {{LineRead::TooLong, std::string(kLongestLine, '\0')}}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(quote(c.text));
    std::istringstream in(c.text);
    std::string line;
    for (const auto& [status, text] : c.reads) {
      EXPECT_EQ(readLine(in, line), status);
      EXPECT_EQ(line, text);
    }
  }
}

}  // namespace
}  // namespace talvorn::game
