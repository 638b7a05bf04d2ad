/*
 * Exercises rules that can be changed by name: how texts and presets become Rules, and how those
 * Rules steer the listing of turns, a Game's refusals and endings, the starting board, saved
 * records and the engine's play. A case usually gives a preset or name=value changes, which
 * parseRules or parseRulesText turns into the Rules handed to the functions under test. The last
 * tests lean on randomGame for seeded games and on kVariants for the rule texts they run through.
 * Where a game starts from the rules' own board, the same Rules go to startPosition and to the
 * Game.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::game {
namespace {

// Small positions leave the fox few geese, so their rules never let it win by the count alone.
Rules smallBoardRules(const std::vector<std::string>& changes) {
  // With a bound of 1 a board that still has one goose is not lost by the count, whereas the
  // standard bound of eight would end these boards of one or two geese before the first move.
  std::vector<std::string> all{"fox-wins-below=1"};
  all.insert(all.end(), changes.begin(), changes.end());
  return parseRules("standard", all);
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Works from a bare position and its rules, without a Game, so it shows what turnsFrom lists
// regardless of any history.
std::vector<std::string> turnNames(const Position& position, const Rules& rules) {
  std::vector<std::string> names;
  for (const TurnPlay& play : turnsFrom(position, rules))
    names.push_back(formatTurn(play.turn));
  return sorted(names);
}

// The changes are laid over the standard rules by smallBoardRules, and an empty list leaves the
// standard steps and captures.
struct TurnCase {
  const char* position;
  std::vector<std::string> changes;
  std::vector<std::string> turns;
};

// The board with the fox on e3 tells the capture rules apart. The jump over e4 to e5 opens a
// second one over d4 to c3, so stopping on e5 is a turn of its own until captures=to-the-end
// removes it. That second jump is diagonal, so lines=orthogonal leaves e3xe5 alone. The jump over
// d4 to c5 leads nowhere further and stays a whole turn even when captures run to the end.
TEST(VariantRules, EachRuleGivesItsTurns) {
  constexpr const char* kGooseOnD4 = "F../.../......./...G.../......./.../... g";
  constexpr const char* kFoxOnE3 = ".../.../....F../...GG../......./.../... f";
  constexpr const char* kTwoInALine = ".../.F./...G.../......./...G.../.../... f";
  const TurnCase cases[] = {
      {kGooseOnD4, {}, {"d4-c3", "d4-c4", "d4-c5", "d4-d3", "d4-d5", "d4-e3", "d4-e4", "d4-e5"}},
      // Forward is towards row 1: sideways and up, diagonals included.
      {kGooseOnD4, {"goose-steps=never-backward"}, {"d4-c3", "d4-c4", "d4-d3", "d4-e3", "d4-e4"}},
      {kGooseOnD4, {"lines=orthogonal"}, {"d4-c4", "d4-d3", "d4-d5", "d4-e4"}},
      {kGooseOnD4, {"lines=orthogonal", "goose-steps=never-backward"}, {"d4-c4", "d4-d3", "d4-e4"}},
      {kFoxOnE3, {}, {"e3-d2", "e3-d3", "e3-e2", "e3-f3", "e3-f4", "e3xc5", "e3xe5", "e3xe5xc3"}},
      {kFoxOnE3, {"lines=orthogonal"}, {"e3-d3", "e3-e2", "e3-f3", "e3xe5"}},
      {kFoxOnE3, {"captures=compulsory"}, {"e3xc5", "e3xe5", "e3xe5xc3"}},
      {kFoxOnE3, {"captures=to-the-end"}, {"e3xc5", "e3xe5xc3"}},
      {kFoxOnE3, {"captures=compulsory", "lines=orthogonal"}, {"e3xe5"}},
      // The fox's rules of stepping do not bind a goose, nor the geese's the fox.
      {kFoxOnE3,
       {"goose-steps=never-backward"},
       {"e3-d2", "e3-d3", "e3-e2", "e3-f3", "e3-f4", "e3xc5", "e3xe5", "e3xe5xc3"}},
      {kTwoInALine,
       {},
       {"d2-c1", "d2-c2", "d2-c3", "d2-d1", "d2-e1", "d2-e2", "d2-e3", "d2xd4", "d2xd4xd6"}},
      {kTwoInALine, {"captures=compulsory"}, {"d2xd4", "d2xd4xd6"}},
      {kTwoInALine, {"captures=to-the-end"}, {"d2xd4xd6"}},
  };
  for (const TurnCase& c : cases) {
    const Rules rules = smallBoardRules(c.changes);
    const Position position = parsePosition(c.position).position;
    EXPECT_EQ(turnNames(position, rules), sorted(c.turns)) << c.position << " " << rulesText(rules);
    // The game offers the same first actions as the list of turns begins with.
    std::vector<std::string> starts;
    // Neither list is sorted here, so turnStarts and turnsFrom must agree on the order as well as
    // on the actions.
    for (const Action& action : turnStarts(position, rules))
      starts.push_back(formatAction(action));
    std::vector<std::string> firsts;
    for (const TurnPlay& play : turnsFrom(position, rules))
      firsts.push_back(formatAction(play.turn.actions.front()));
    // std::unique drops only neighbouring duplicates, so this also needs turnsFrom to keep turns
    // with the same first action together. The turns e3xe5 and e3xe5xc3 both begin with e3xe5 and
    // must shrink to one entry.
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    EXPECT_EQ(starts, firsts) << c.position << " " << rulesText(rules);
  }
}

// Each move is tried twice, under the changed rules and under the plain ones. Being accepted the
// second time shows that the changed rule, and not the board, caused the refusal.
TEST(VariantRules, TheGameRefusesWhatTheRulesForbidAndSaysWhy) {
  struct Refusal {
    const char* position;
    std::vector<std::string> changes;
    const char* move;
    const char* says;
  };
  const Refusal cases[] = {
      {"F../.../......./...G.../......./.../... g",
       {"goose-steps=never-backward"},
       "d4-d5",
       "never steps backward"},
      {"F../.../......./...G.../......./.../... g", {"lines=orthogonal"}, "d4-c3", "orthogonal"},
      {".../.../....F../...GG../......./.../... f", {"lines=orthogonal"}, "e3xc5", "orthogonal"},
      {".../.../....F../...GG../......./.../... f",
       {"captures=compulsory"},
       "e3-e2",
       "must capture"},
  };
  for (const Refusal& c : cases) {
    Game game(parsePosition(c.position).position, smallBoardRules(c.changes));
    const std::optional<std::string> error = playMove(game, parseSquareList(c.move));
    ASSERT_TRUE(error) << c.move;
    // Only a telling part of the message is looked for, so the rest of the sentence may be
    // reworded freely.
    EXPECT_NE(error->find(c.says), std::string::npos) << *error;
    Game standard(parsePosition(c.position).position, smallBoardRules({}));
    EXPECT_FALSE(playMove(standard, parseSquareList(c.move))) << c.move;
  }
}

TEST(VariantRules, AFoxThatMustCaptureToTheEndCannotStop) {
  const Position position = parsePosition(".../.F./...G.../......./...G.../.../... f").position;
  Game toTheEnd(position, smallBoardRules({"captures=to-the-end"}));
  // An Action holds the square left, the square reached and the square captured: 4 is d2, 16 is d4
  // and 9 is d3. The goose on d5 with d6 empty behind it keeps the sequence open afterwards.
  toTheEnd.play(Action{4, 16, 9});
  EXPECT_TRUE(toTheEnd.inCaptureSequence());
  EXPECT_FALSE(toTheEnd.mayStopCaptures());
  EXPECT_THROW(toTheEnd.stopCaptures(), std::logic_error);
  // Compulsory capture binds the fox to begin, not to go on, so the same jump may be followed by a
  // stop.
  Game compulsory(position, smallBoardRules({"captures=compulsory"}));
  compulsory.play(Action{4, 16, 9});
  EXPECT_TRUE(compulsory.mayStopCaptures());
  compulsory.stopCaptures();
  EXPECT_EQ(compulsory.toMove(), Side::Geese);
}

// An empty Outcome stands for a game still undecided. Each board is judged twice, so that the
// changed rule alone accounts for the ending. In the second one the geese on c2 and e2 have a
// goose ahead and the fox beside them, and those on row 1 fill it, which leaves steps backward as
// the only way out.
TEST(VariantRules, TheGameEndsWhereTheRulesLeaveNoMove) {
  struct EndCase {
    const char* position;
    std::vector<std::string> changes;
    Outcome outcome;
  };
  // The fox in the corner c1 has only the diagonal to d2; the geese on row 1 only steps back.
  constexpr const char* kFoxInCorner = "FGG/G../..G..../......./......./GGG/GGG f";
  constexpr const char* kGeeseOnRowOne = "GGG/GFG/......./......./......./.../... g";
  const EndCase cases[] = {
      {kFoxInCorner, {}, {}},
      {kFoxInCorner, {"lines=orthogonal"}, {Winner::Geese, EndReason::FoxTrapped}},
      {kGeeseOnRowOne, {}, {}},
      {kGeeseOnRowOne, {"goose-steps=never-backward"}, {Winner::Fox, EndReason::GeeseStuck}},
  };
  for (const EndCase& c : cases) {
    EXPECT_EQ(positionOutcome(parsePosition(c.position).position, smallBoardRules(c.changes)),
              c.outcome)
        << c.position << " " << rulesText(smallBoardRules(c.changes));
  }
}

// The larger flocks add to the thirteen geese on rows 5 to 7: a4 and g4 make fifteen, b4 and f4
// then make seventeen. With fox-start=choose the board begins without a fox.
TEST(VariantRules, PresetsStartTheirFlocks) {
  struct StartCase {
    const char* rules;
    const char* start;
  };
  const StartCase cases[] = {
      {"standard", ".../.F./......./......./GGGGGGG/GGG/GGG g"},
      {"fifteen", ".../.F./......./G.....G/GGGGGGG/GGG/GGG g"},
      {"seventeen", ".../.F./......./GG...GG/GGGGGGG/GGG/GGG g"},
      {"seventeen first=fox", ".../.F./......./GG...GG/GGGGGGG/GGG/GGG f"},
      {"standard fox-start=d4", ".../.../......./...F.../GGGGGGG/GGG/GGG g"},
      {"standard fox-start=choose first=fox", ".../.../......./......./GGGGGGG/GGG/GGG f"},
  };
  for (const StartCase& c : cases)
    EXPECT_EQ(formatPosition(startPosition(parseRulesText(c.rules))), c.start) << c.rules;
  // Called without rules, startPosition must give the standard board, which the tests of the
  // standard rules rely on.
  EXPECT_EQ(startPosition(kStandardRules), startPosition());
}

TEST(VariantRules, AFoxThatChoosesIsPlacedByItsFirstTurn) {
  const Rules rules = parseRulesText("standard fox-start=choose first=fox");
  Game game(startPosition(rules), rules);
  // The board has 33 squares and the geese fill 13, so the fox may be placed on any of the other
  // 20.
  EXPECT_EQ(game.legalActions().size(), 20u);
  EXPECT_TRUE(playMove(game, parseSquareList("c5")));  // a goose stands there
  ASSERT_FALSE(playMove(game, parseSquareList("d4")));
  EXPECT_EQ(game.position().foxSquare(), 16);
  // A placement is written as its one square, since the fox comes from nowhere on the board.
  EXPECT_EQ(formatTurn(game.turns().back()), "d4");
  EXPECT_EQ(game.toMove(), Side::Geese);
  // Once placed the fox steps as always: a lone square moves it from where it stands.
  ASSERT_FALSE(playMove(game, parseSquareList("c5-c4")));
  ASSERT_FALSE(playMove(game, parseSquareList("d3")));
  EXPECT_EQ(game.position().foxSquare(), 9);
}

// Rules are compared after the round trip rather than their texts, because rulesText may choose
// another wording. Standard rules with 17 geese that never step backward are the seventeen preset,
// and are written by that name.
TEST(VariantRules, RulesReadAsTheyAreWritten) {
  const char* texts[] = {
      "standard",
      "fifteen",
      "seventeen",
      "seventeen captures=compulsory",
      "standard lines=orthogonal fox-start=choose first=fox captures=to-the-end",
      "fifteen goose-steps=any fox-wins-below=6",
      "standard geese=c5,d5,e5",
  };
  for (const char* text : texts) {
    const Rules rules = parseRulesText(text);
    EXPECT_EQ(parseRulesText(rulesText(rules)), rules) << text;
  }
  EXPECT_EQ(rulesText(parseRules("standard", {"geese=17", "goose-steps=never-backward"})),
            "seventeen");
  EXPECT_EQ(rulesText(parseRules("seventeen", {"captures=compulsory"})),
            "seventeen captures=compulsory");
  EXPECT_EQ(parseRules("standard"), kStandardRules);
}

// The phrases are fragments of the full description, so each case pins down what must be mentioned
// and leaves the sentences around it open.
TEST(VariantRules, TheRulesInWordsSayWhatEachRuleChanges) {
  struct Case {
    const char* preset;
    std::vector<std::string> changes;
    std::vector<const char*> said;
  };
  const Case cases[] = {
      {"standard",
       {},
       {"(standard)", "in every direction", "may go on capturing", "fewer than 8 geese",
        "200 moves"}},
      {"fifteen",
       {"captures=compulsory"},
       {"(fifteen captures=compulsory)", "never step backward",
        "that can capture must, and may stop"}},
      {"standard",
       {"lines=orthogonal", "captures=to-the-end", "fox-wins-below=5"},
       {"orthogonal lines only", "must go on while a capture is open", "fewer than 5 geese"}},
  };
  for (const Case& c : cases) {
    const std::string words = rulesInWords(parseRules(c.preset, c.changes));
    for (const char* part : c.said)
      EXPECT_NE(words.find(part), std::string::npos) << part << " not in: " << words;
  }
  // With the limit switched off, the description must not speak of a number of moves that ends the
  // game.
  EXPECT_EQ(rulesInWords(kStandardRules.withMoveLimit(0)).find("moves played"), std::string::npos);
}

// The messages must name the rule and, for a bad value, the value itself. The refusal of
// fox-wins-below=0 makes 1 the lowest bound, the one smallBoardRules uses.
TEST(VariantRules, OneErrorNamesTheUnknownRuleOrValue) {
  struct Bad {
    const char* preset;
    std::vector<std::string> changes;
    const char* says;
  };
  const Bad cases[] = {
      {"sixteen", {}, "unknown rules 'sixteen'; the presets are standard, fifteen, seventeen"},
      {"standard", {"capture=compulsory"}, "unknown rule 'capture'; the rules are geese,"},
      {"standard",
       {"captures=always"},
       "rule captures: unknown value 'always'; it takes optional, "
       "compulsory, to-the-end"},
      {"standard", {"geese=14"}, "rule geese: unknown value '14'"},
      {"standard", {"fox-start=z9"}, "rule fox-start: unknown value 'z9'"},
      {"standard", {"fox-wins-below=0"}, "rule fox-wins-below: unknown value '0'"},
      {"standard", {"captures"}, "name=value"},
  };
  for (const Bad& c : cases) {
    try {
      parseRules(c.preset, c.changes);
      // Reached only if parseRules accepts the bad input; the failure is recorded and the
      // remaining cases still run.
      ADD_FAILURE() << c.says;
    } catch (const RulesError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// Plays random legal turns from the rules' start: the game as a record under any rules.
Game randomGame(const Rules& rules, unsigned seed, int turns) {
  // A std::mt19937 with a given seed yields the same numbers everywhere, so a failing seed can be
  // played again.
  std::mt19937 random(seed);
  // The move limit makes sure the loop ends, because random play might otherwise wander on for
  // long.
  Game game(startPosition(rules), rules.withMoveLimit(turns));
  while (!game.over()) {
    const std::vector<Turn> options = legalTurns(game);
    // The remainder needs at least one option. That holds because a side without a move has
    // already lost, and the loop has then ended. The reference points into the local list, so
    // playing the actions does not disturb it.
    const Turn& turn = options[random() % options.size()];
    for (const Action& action : turn.actions)
      game.play(action);
    // A turn that stops early, such as d2xd4 with another capture open, leaves the sequence under
    // way after its last action and must be closed here. A turn that ran out of captures has
    // already passed to the other side.
    if (game.inCaptureSequence()) game.stopCaptures();
  }
  return game;
}

// None of these equals the standard rules, so each record made from them must carry a rules line.
const char* const kVariants[] = {
    "fifteen",
    "seventeen",
    "seventeen captures=compulsory",
    "standard captures=to-the-end lines=orthogonal",
    "standard fox-start=choose first=fox",
    "fifteen fox-start=choose",
    "standard first=fox fox-wins-below=10",
};

TEST(VariantRules, RecordsCarryTheirRules) {
  for (const char* text : kVariants) {
    const Rules rules = parseRulesText(text);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const Game game = randomGame(rules, seed, 60);
      GameRecord record = recordOf(game);
      std::ostringstream out;
      writeRecord(out, record);
      // The text expected comes from the rules before randomGame set its limit of 60, so the move
      // limit must not appear in the rules line.
      EXPECT_NE(out.str().find("\nrules " + rulesText(rules) + "\n"), std::string::npos) << text;
      // The record is written without the heading that readRecords expects, so it is put in front
      // here.
      std::istringstream in(std::string(recordHeading()) + "\n" + out.str());
      const std::vector<GameRecord> read = readRecords(in);
      ASSERT_EQ(read.size(), 1u);
      EXPECT_EQ(read[0], record) << out.str();
      // Replaying all the turns must end as the played game did, which tests the rules that were
      // read back and not just their text.
      EXPECT_EQ(replayGame(read[0], read[0].turns.size()).outcome(), game.outcome());
    }
  }
  std::ostringstream standard;
  writeRecord(standard, recordOf(randomGame(kStandardRules, 1, 20)));
  // Standard rules are left unsaid, and a record without the line is read by the reader's own
  // rules.
  EXPECT_EQ(standard.str().find("rules"), std::string::npos);
}

// The heading counts as the first line of the input, which puts the rules on the fifth. The
// message of the rules parser is passed on with that number in front.
TEST(VariantRules, ARecordsRulesLineIsChecked) {
  std::istringstream in(std::string(recordHeading()) +
                        "\ngame 1\nfox human\ngeese human\nrules standard captures=never\n");
  try {
    readRecords(in);
    ADD_FAILURE();
  } catch (const RecordError& e) {
    EXPECT_EQ(std::string(e.what()),
              "line 5: rule captures: unknown value 'never'; it takes optional, compulsory, "
              "to-the-end");
  }
}

// The start has no fox and the first turn is the lone square d4, so the record makes sense only
// under rules that let the fox choose its place. That makes it plain which rules the reader
// applied.
TEST(VariantRules, ARecordWithoutARulesLineIsReadByTheRulesTheReaderIsGiven) {
  const std::string game = std::string(recordHeading()) +
                           "\ngame 1\nfox human\ngeese human\nmax-moves 200\nstart "
                           ".../.../......./......./GGGGGGG/GGG/GGG f\n1. d4\nresult unfinished\n";
  std::istringstream standard(game);
  EXPECT_THROW(readRecords(standard), RecordError);  // no fox, and none may be placed
  const Rules choosing = parseRulesText("standard fox-start=choose first=fox");
  std::istringstream chosen(game);
  RecordReader reader(chosen, choosing);
  const std::optional<GameRecord> record = reader.next();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rules, choosing);
  EXPECT_EQ(replayGame(*record, 1).position().foxSquare(), 16);
  // A record's own line wins over the reader's rules.
  std::istringstream stated(std::string(recordHeading()) +
                            "\ngame 1\nfox human\ngeese human\nrules fifteen\nstart "
                            ".../.F./......./G.....G/GGGGGGG/GGG/GGG g\nresult unfinished\n");
  EXPECT_EQ(RecordReader(stated, choosing).next()->rules, kFifteenRules);
}

TEST(VariantRules, TheEnginePlaysOnlyWhatTheRulesAllow) {
  for (const char* text : kVariants) {
    const Rules rules = parseRulesText(text);
    for (unsigned seed = 1; seed <= 2; ++seed) {
      // The first game from the start, so that the engine places a fox that chooses; the second
      // after a random opening, so that it meets other positions.
      Game played(startPosition(rules), rules.withMoveLimit(40));
      if (seed > 1) {
        // The opening is replayed into the played game instead of being continued, since its own
        // limit of 7 moves would soon end it.
        const Game opening = randomGame(rules, seed, 7);
        for (const Turn& turn : opening.turns()) {
          for (const Action& action : turn.actions)
            played.play(action);
          if (played.inCaptureSequence()) played.stopCaptures();
        }
      }
      // Each side has an engine of its own, made afresh for each game, so nothing an engine keeps
      // passes to its opponent or to the next game.
      Engine fox;
      Engine geese;
      const EngineOptions options{.level = 1};
      while (!played.over()) {
        // Taken before the engine moves, because playEngineTurn changes the game and the turn has
        // to be judged from the board it was chosen on.
        const Position before = played.position();
        // The deadline is set anew on each pass, giving every turn two seconds of its own.
        const StopCondition stop{std::chrono::steady_clock::now() + std::chrono::seconds(2)};
        // Game::play refuses an illegal action by throwing; the whole turn is one of the rules'.
        const EngineTurn turn =
            playEngineTurn(played.toMove() == Side::Fox ? fox : geese, played, options, stop);
        // Stops the test at once, as going on without a turn could keep the loop from ending.
        ASSERT_TRUE(turn.found) << text << " " << formatPosition(before);
        const std::vector<TurnPlay> legal = turnsFrom(before, rules);
        EXPECT_TRUE(std::any_of(legal.begin(), legal.end(),
                                [&](const TurnPlay& p) { return p.turn == turn.turn; }))
            << text << " " << formatPosition(before) << " " << formatTurn(turn.turn);
      }
    }
  }
}

}  // namespace
}  // namespace talvorn::game
