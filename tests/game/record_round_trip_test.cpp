// Games the engine plays to their end under every preset and every single rule changed from it:
// each written as a record, read back and replayed gives the same turns and the same outcome.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <sstream>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"

namespace talvorn::game {
namespace {

constexpr int kMoveLimit = 60;  // every game ends, by the rules or by the limit
// The seed picks these turns, so the two seeds can lead the engine into different games.
constexpr int kRandomTurns = 4;

// The null entry stands for the preset with nothing changed.
const char* const kSingleChanges[] = {
    nullptr,
    "geese=15",
    "goose-steps=never-backward",
    "lines=orthogonal",
    "fox-start=d1",
    "fox-start=choose",
    "first=fox",
    "captures=compulsory",
    "captures=to-the-end",
    "fox-wins-below=10",
};

void playWhole(Game& game, const Turn& turn) {
  for (const Action& action : turn.actions)
    game.play(action);
  // A chain may stop while more captures are open; the fox then still has the move until
  // stopCaptures passes it on.
  if (game.inCaptureSequence()) game.stopCaptures();
}

// A few random turns, then the engine at level 1 for both sides until the game is over.
GameRecord playedGame(const Rules& rules, unsigned seed) {
  std::mt19937 random(seed);
  Game game(startPosition(rules), rules.withMoveLimit(kMoveLimit));
  for (int i = 0; i < kRandomTurns && !game.over(); ++i) {
    const std::vector<Turn> turns = legalTurns(game);
    playWhole(game, turns[std::uniform_int_distribution<std::size_t>(0, turns.size() - 1)(random)]);
  }
  Engine engine;
  while (!game.over()) {
    const EngineTurn turn = playEngineTurn(engine, game, EngineOptions{1, 0, true});
    // The ASSERT macros return without a value, so they cannot be used in a function that returns
    // a record. The break is needed as well, because without a move the loop might never end.
    if (!turn.found) ADD_FAILURE() << "no move in a game not over";
    if (!turn.found) break;
  }
  GameRecord record = recordOf(game);
  // A game knows its turns and outcome but not who played or how it was opened, so these are
  // filled in by hand and have to survive the round trip too.
  record.fox = Player{false, 1};
  record.geese = Player{false, 1};
  record.seed = seed;
  record.opening = kRandomTurns;
  return record;
}

struct Variant {
  std::string preset;
  const char* change;
};

class RecordRoundTrip : public testing::TestWithParam<Variant> {};

TEST_P(RecordRoundTrip, ReplaysTheSameTurnsToTheSameOutcome) {
  const Variant& v = GetParam();
  std::vector<std::string> changes;
  if (v.change != nullptr) changes.emplace_back(v.change);
  const Rules rules = parseRules(v.preset, changes);
  for (unsigned seed = 1; seed <= 2; ++seed) {
    const GameRecord played = playedGame(rules, seed);
    // Without this a game cut short would be written as unfinished, and comparing outcomes would
    // say little.
    ASSERT_TRUE(played.outcome.over()) << rulesText(rules);
    std::ostringstream out;
    writeRecords(out, std::span(&played, 1));
    std::istringstream in(out.str());
    const std::vector<GameRecord> read = readRecords(in);
    ASSERT_EQ(read.size(), 1u) << out.str();
    EXPECT_EQ(read[0], played) << out.str();
    const Game replayed = replayGame(read[0], read[0].turns.size());
    // The limit was added after parseRules, so it has to be added here as well before the rules
    // can match.
    EXPECT_EQ(replayed.rules(), rules.withMoveLimit(kMoveLimit)) << out.str();
    EXPECT_EQ(replayed.turns(), played.turns) << out.str();
    EXPECT_EQ(replayed.outcome(), played.outcome) << out.str();
  }
}

std::vector<Variant> everyVariant() {
  std::vector<Variant> variants;
  for (const std::string& preset : rulePresetNames()) {
    for (const char* change : kSingleChanges)
      variants.push_back({preset, change});
  }
  return variants;
}

std::string variantName(const testing::TestParamInfo<Variant>& param) {
  std::string name = param.param.preset;
  if (param.param.change != nullptr) name += std::string("_") + param.param.change;
  // GoogleTest takes only letters, digits and underscores in a parameter name, so geese=15 becomes
  // geese_15. The cast keeps isalnum from getting a negative value, which is undefined.
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(PresetsAndSingleChanges, RecordRoundTrip,
                         testing::ValuesIn(everyVariant()), variantName);

}  // namespace
}  // namespace talvorn::game
