// talvorn move: one move request, shown with the ranking of the last pass.
#include <fmt/core.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/passes.hpp"

namespace talvorn::cli {

namespace {

using game::Side;

// Describes the search plan of a level. The first pass has its own depth, while kDeeperPasses[0]
// belongs to the second pass, so the loop runs count - 1 times: three passes give the first depth
// followed by two "then depth" parts.
std::string passText(int level) {
  const int count = passCount(level);
  if (count == 1) return fmt::format("one pass at depth {}", firstPassDepth(level));
  static constexpr const char* kCounts[] = {"", "one", "two", "three", "four", "five"};
  // The words are indexed by the count itself, with an unused entry at 0. Six entries cover up to
  // five passes; raising kMaxPasses beyond that stops the build here instead of reading past the
  // array.
  static_assert(kMaxPasses < static_cast<int>(std::size(kCounts)));
  std::string text = fmt::format("{} passes: depth {}", kCounts[count], firstPassDepth(level));
  for (int p = 0; p + 1 < count; ++p) {
    text += fmt::format(", then depth {} for the best {}", kDeeperPasses[p].depth,
                        kDeeperPasses[p].movesCarried);
  }
  return text;
}

// Builds a game action so that the notation comes from the same formatter as elsewhere; -1 stands
// for no captured square.
std::string rootMoveText(const RootMove& move) {
  const game::Action action{move.from, move.target, move.isCapture() ? move.captured : -1};
  return game::formatAction(action);
}

// Accepts a square only if a goose stands on it in this position, so a restriction cannot name an
// empty square or the fox.
int gooseOption(const game::Position& position, const std::string& option,
                const std::string& text) {
  const int square = squareOption(option, text);
  if (position.squares[square] != game::Piece::Goose)
    throw UsageError(option + ": there is no goose on " + game::squareName(square));
  return square;
}

// Checks the options against the side to move and each other, then writes them into the request.
// It throws UsageError at the first conflict, possibly with some fields already set, so the
// request must not be used after a throw.
void applyRestrictions(const MoveOptions& o, const game::Position& position, MoveRequest& request) {
  const bool geese = position.toMove == Side::Geese;
  if (o.jumpsOnly && geese)
    throw UsageError("--jumps-only applies only when the engine plays the fox");
  request.jumpsOnly = o.jumpsOnly ? 1 : 0;
  if ((!o.barredGoose.empty() || !o.heldGeese.empty()) && !geese)
    throw UsageError("--barred-goose and --held-goose apply only when the engine plays the geese");
  // True when exactly one of the two is given. This also catches --barred-target alone with the
  // fox to move, which the check above lets through.
  if (o.barredGoose.empty() != o.barredTarget.empty())
    throw UsageError("--barred-goose and --barred-target go together");
  if (!o.barredGoose.empty()) {
    // The goose is stored as a code made from its square, while the target is stored as the square
    // itself or as the marker for all targets.
    request.barredGoose = game::gooseCode(gooseOption(position, "--barred-goose", o.barredGoose));
    request.barredTarget =
        o.barredTarget == "all"
            ? kBarAllTargets
            : static_cast<std::int16_t>(squareOption("--barred-target", o.barredTarget));
  }
  // This check must stay ahead of the loop: the array below has two slots, and a third goose would
  // write past its end.
  if (o.heldGeese.size() > 2) throw UsageError("--held-goose: at most two geese can be held");
  // Pointers to the two request fields let the loop fill them in the order given; a field without
  // a goose keeps the value it had.
  std::int16_t* held[] = {&request.heldGooseA, &request.heldGooseB};
  for (std::size_t i = 0; i < o.heldGeese.size(); ++i)
    *held[i] = game::gooseCode(gooseOption(position, "--held-goose", o.heldGeese[i]));
}

// A negative square means none and becomes null, so readers of the JSON never meet a negative
// index.
nlohmann::json squareJson(int square) {
  return square < 0 ? nlohmann::json(nullptr) : nlohmann::json(square);
}

nlohmann::json rootMoveJson(const RootMove& move) {
  return {{"from", move.from},
          {"to", move.target},
          {"captured", move.isCapture() ? squareJson(move.captured) : nullptr},
          {"score", move.score},
          {"notation", rootMoveText(move)}};
}

nlohmann::json resultJson(const MoveOptions& o, const game::Position& position,
                          const MoveRequest& request, const MoveResult& result) {
  // Made an array explicitly, so that a result without moves prints [] and not null.
  nlohmann::json ranked = nlohmann::json::array();
  for (const RootMove& move : result.rankedMoves())
    ranked.push_back(rootMoveJson(move));
  // The restrictions shown come from the request, the level and mode from the options. Without a
  // move, "move" and "score" are null but stay present, so a reader can rely on the same keys in
  // both cases.
  nlohmann::json out = {
      {"position", game::formatPosition(position)},
      {"side", game::sideName(position.toMove)},
      {"level", o.level},
      {"jumps_only", request.jumpsOnly != 0},
      {"geese_eval_mode", o.geeseEvalMode},
      {"status", describe(result.status)},
      {"found", result.found()},
      {"move", result.found() ? rootMoveJson(result.ranked.moves[0]) : nlohmann::json(nullptr)},
      {"score", result.found() ? nlohmann::json(result.score) : nlohmann::json(nullptr)},
      {"evaluations", result.evaluations},
      {"passes", result.passCount},
      {"ranked", ranked},
  };
  return out;
}

void printResult(const MoveOptions& o, const game::Position& position, const MoveResult& result) {
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  fmt::print("engine    the {} at level {} ({})\n", game::sideName(position.toMove), o.level,
             passText(o.level));
  // Returning here keeps the code below from reading the first ranked move when there is none.
  if (!result.found()) {
    fmt::print("no move: {}\n", describe(result.status));
    return;
  }
  fmt::print("move      {}   score {}\n\n", rootMoveText(result.ranked.moves[0]), result.score);
  fmt::print("ranked moves of the last pass:\n");
  int rank = 1;
  for (const RootMove& move : result.rankedMoves())
    fmt::print("  {:>2}. {:<8} {:>6}\n", rank++, rootMoveText(move), move.score);
  fmt::print("\n{} static evaluations\n", result.evaluations);
}

}  // namespace

int runMove(const MoveOptions& o) {
  const game::Position position = positionArgument(o.position, o.side);
  MoveRequest request =
      game::moveRequest(position, game::EngineOptions{o.level, o.geeseEvalMode}, false);
  // Restrictions are settled before the engine is built, so a usage error costs no search.
  applyRestrictions(o, position, request);
  Engine engine;
  const MoveResult result = engine.whereShouldMove(request);
  if (o.json) {
    fmt::print("{}\n", resultJson(o, position, request, result).dump());
  } else {
    printResult(o, position, result);
  }
  // Both output forms share the exit status: a position without a move is still printed, but ends
  // with kExitNoResult.
  return result.found() ? kExitOk : kExitNoResult;
}

}  // namespace talvorn::cli
