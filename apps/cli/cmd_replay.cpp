// talvorn replay: a recorded game shown move by move.
#include <fmt/core.h>

#include <fstream>
#include <iostream>
#include <optional>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "record_file.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"

namespace talvorn::cli {

namespace {

// A person is tested first, so the level and the perfect flag are not read for one, and perfect
// play is named without a level.
std::string playerText(const game::Player& p) {
  if (p.human) return "a person";
  return p.perfect ? "perfect play from the tables"
                   : fmt::format("the engine at level {}", p.level);
}

void waitForEnter() {
  fmt::print("(Enter for the next move) ");
  // The prompt has no newline, so without the flush it could stay in the buffer while the program
  // already waits.
  std::fflush(stdout);
  std::string line;
  game::readLine(std::cin, line);
}

// The turns are played again on a fresh Game from the recorded start, and each board is drawn from
// that game's position.
void showGame(const game::GameRecord& record, const ReplayOptions& o) {
  fmt::print("game {}: the fox is {}, the geese are {}", record.number, playerText(record.fox),
             playerText(record.geese));
  if (record.seed) fmt::print(", seed {}", *record.seed);
  if (game::rulesText(record.rules) != game::rulesText(game::kStandardRules))
    fmt::print(", rules {}", game::rulesText(record.rules));
  fmt::print("\nstart {}\n", game::formatPosition(record.start));
  BoardView view;
  view.colour = colourWanted(o.noColour);
  view.lines = record.rules.lines;
  fmt::print("\n{}\n", drawBoard(record.start, view));
  game::Game game(record.start, game::recordRules(record));
  for (std::size_t i = 0; i < record.turns.size(); ++i) {
    if (o.step) waitForEnter();
    const game::Turn& turn = record.turns[i];
    for (const game::Action& action : turn.actions)
      game.play(action);
    // The record's actions can run out while a capture sequence is still open. Closing it here
    // ends the turn before the next one is played.
    if (game.inCaptureSequence()) game.stopCaptures();
    // With an opening of 4, indexes 0 to 3 are marked, which are the moves printed as 1 to 4.
    const bool random = static_cast<int>(i) < record.opening;
    fmt::print("{}. {} {}{}\n", i + 1, game::sideName(turn.side), game::formatTurn(turn),
               random ? "   (random opening move)" : "");
    view.lastTurn = &game.turns().back();
    fmt::print("\n{}\n", drawBoard(game.position(), view));
  }
  if (game.over()) {
    fmt::print("{}\n\n", game::outcomeSentence(game.outcome(), game.movesPlayed(), game.rules()));
  } else {
    fmt::print("The game was left unfinished, after {}.\n\n", game::movesText(game.movesPlayed()));
  }
}

}  // namespace

int runReplay(const ReplayOptions& o) {
  std::ifstream in = openRecordFile(o.file);
  // One game at a time: a record of any length is shown in the memory of one game.
  bool shown = false;
  try {
    game::RecordReader reader(in, rulesOption(o.rules, o.ruleChanges));
    while (const std::optional<game::GameRecord> record = reader.next()) {
      // A game number of 0 shows every game. Reading goes on after a match, so an error further
      // down the file is still reported.
      if (o.game != 0 && record->number != o.game) continue;
      showGame(*record, o);
      shown = true;
    }
  } catch (const game::RecordError& e) {
    throw UsageError(game::escaped(o.file) + ": " + e.what());
  }
  if (!shown)
    throw UsageError(fmt::format("--game: {} holds no game {}", game::escaped(o.file), o.game));
  return kExitOk;
}

}  // namespace talvorn::cli
