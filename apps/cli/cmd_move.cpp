// talvorn move: one move request, shown with the ranking of the last pass.
#include <fmt/core.h>

#include <iterator>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/passes.hpp"
#include "talvorn/requests/answers.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/score_text.hpp"

namespace talvorn::cli {

namespace {

using requests::rootMoveNotation;

// Said from the pass plan: "three passes: depth 3, then depth 5 for the best 7, then ...".
std::string passText(int level) {
  const int count = passCount(level);
  // A plan of one pass has no deeper passes to list, so it gets a sentence of its own.
  if (count == 1) return fmt::format("one pass at depth {}", firstPassDepth(level));
  static constexpr const char* kCounts[] = {"", "one", "two", "three", "four", "five"};
  // The table has six entries, indexes 0 to 5. Raising the pass limit above five stops the build
  // here instead of reading past the end.
  static_assert(kMaxPasses < static_cast<int>(std::size(kCounts)));
  std::string text = fmt::format("{} passes: depth {}", kCounts[count], firstPassDepth(level));
  // The first pass is already in the text, so count - 1 remain, and kDeeperPasses[0] describes the
  // second pass. With three passes the loop runs for p = 0 and 1.
  for (int p = 0; p + 1 < count; ++p) {
    text += fmt::format(", then depth {} for the best {}", kDeeperPasses[p].depth,
                        kDeeperPasses[p].movesCarried);
  }
  return text;
}

// Why the engine gives no move, in the terms of the game when the side has none at all.
std::string noMoveReason(const game::Position& position, const MoveResult& result) {
  // The outcome of the position explains the missing move only when the status is NoMove and the
  // game is over there. In every other case the status itself is described.
  const game::Outcome ended = game::positionOutcome(position, game::kStandardRules);
  if (result.status == MoveStatus::NoMove && ended.over()) return game::explainEnd(ended);
  return describe(result.status);
}

void printResult(const MoveOptions& o, const game::Position& position, const MoveResult& result) {
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  fmt::print("engine    the {} at level {} ({})\n", game::sideName(position.toMove), o.level,
             passText(o.level));
  // The ranking may be read only after this check: moves[0] needs a move to be there. The board
  // and the position above are printed either way.
  if (!result.found()) {
    fmt::print("no move: {}\n", noMoveReason(position, result));
    return;
  }
  fmt::print("move      {}   score {}\n", rootMoveNotation(result.ranked.moves[0]), result.score);
  fmt::print("score     {}\n\n", requests::scoreMeaning(result.score, position.toMove));
  fmt::print("ranked moves of the last pass:\n");
  int rank = 1;
  for (const RootMove& move : result.rankedMoves())
    fmt::print("  {:>2}. {:<8} {:>6}\n", rank++, rootMoveNotation(move), move.score);
  fmt::print("\n{} static evaluations\n", result.evaluations);
}

// Answers from the tables alone, without the engine. An empty ranking is not an error: the
// position and its value are still shown, followed by the reason, and the exit status reports that
// there was no move.
int runPerfectMove(const MoveOptions& o) {
  const game::Position position = positionArgument(o.position, o.side);
  const std::unique_ptr<solve::Tables> tables =
      requests::openTables({o.tables, tablesRules(o.rules, o.ruleChanges, o.foxWinsBelow)});
  const requests::PerfectAnswer answer = requests::perfectAnswer(*tables, position);
  // Settled before the output format is chosen, so that JSON and text give the same exit status.
  const bool found = !answer.ranked.empty();
  if (o.json) {
    fmt::print("{}\n", requests::perfectAnswerJson(*tables, answer).dump());
    return found ? kExitOk : kExitNoResult;
  }
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  fmt::print("tables    {} (the fox wins below {} geese)\n", tables->directory().string(),
             tables->foxWinsBelow());
  fmt::print("value     {}\n", requests::positionValueText(position, answer.value));
  // Must return before the lines below, since front() on an empty ranking is undefined.
  if (!found) {
    fmt::print("no move: {}\n", answer.endReason);
    return kExitNoResult;
  }
  fmt::print("move      {}   {}\n\n", game::formatTurn(answer.ranked.front().turn),
             requests::probeText(answer.ranked.front().result));
  fmt::print("every move by the tables, the one played first:\n");
  int rank = 1;
  for (const solve::PerfectMove& move : answer.ranked)
    fmt::print("  {:>2}. {:<14} {}\n", rank++, game::formatTurn(move.turn),
               requests::probeText(move.result));
  return kExitOk;
}

}  // namespace

int runMove(const MoveOptions& o) {
  // Branches off before the query is built, so the level and the restrictions on moves play no
  // part in an answer from the tables.
  if (o.perfect) return runPerfectMove(o);
  requests::MoveQuery query;
  query.position = positionArgument(o.position, o.side);
  query.level = o.level;
  query.geeseEvalMode = o.geeseEvalMode;
  requests::Restrictions& r = query.restrictions;
  r.jumpsOnly = o.jumpsOnly;
  // Copied only when the option was given, so that an absent one leaves the field at its default
  // and no empty text is passed on as a square.
  if (!o.barredGoose.empty()) r.barredGoose = o.barredGoose;
  if (!o.barredTarget.empty()) r.barredTarget = o.barredTarget;
  r.heldGeese.assign(o.heldGeese.begin(), o.heldGeese.end());
  // A reference into the query, which lives to the end of the function; the request and the
  // printed board thus start from the same position.
  const game::Position& position = query.position;
  const MoveRequest request = requests::buildMoveRequest(query);
  Engine engine;
  const MoveResult result = engine.whereShouldMove(request);
  if (o.json) {
    fmt::print("{}\n", requests::moveAnswer(query, request, result).dump());
  } else {
    printResult(o, position, result);
  }
  // The exit status depends on whether a move was found, whichever format was printed, so a script
  // can test it without reading the output.
  return result.found() ? kExitOk : kExitNoResult;
}

}  // namespace talvorn::cli
