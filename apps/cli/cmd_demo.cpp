// With no subcommand and nobody at a terminal: one short engine game, printed as it is played.
#include <fmt/core.h>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

constexpr int kDemoLevel = 3;
constexpr int kDemoMoveLimit = 120;

}  // namespace

int runDemo() {
  fmt::print(
      "TALVORN fox and geese: one engine game, both sides at level {}, a draw after {} "
      "moves.\n(Run talvorn at a terminal to play yourself; talvorn --help for more.)\n\n",
      kDemoLevel, kDemoMoveLimit);
  // The move limit also bounds the loop below: two engines that make no progress still reach the
  // end of the game, as a draw.
  game::Game game(game::startPosition(), game::kStandardRules.withMoveLimit(kDemoMoveLimit));
  BoardView view;
  view.colour = colourWanted(false);
  fmt::print("{}\n", drawBoard(game.position(), view));
  // One engine per side, so that whatever an engine keeps between its searches stays with that
  // side.
  Engine fox;
  Engine geese;
  while (!game.over()) {
    const game::Side side = game.toMove();
    const game::EngineTurn turn = game::playEngineTurn(side == game::Side::Fox ? fox : geese, game,
                                                       game::EngineOptions{kDemoLevel, 0});
    // A game that is not over should offer a move, so this counts as a broken assumption and not
    // as a result.
    if (!turn.found) throw std::logic_error("the engine found no move");
    fmt::print("{:>4}. {:<6}{:<12} score {}\n", game.movesPlayed(), game::sideName(side),
               game::formatTurn(turn.turn), turn.score);
  }
  // Set only after the loop, because the pointer leads into the game's own list of turns, which
  // further play could change.
  view.lastTurn = &game.turns().back();
  fmt::print("\n{}\n", drawBoard(game.position(), view));
  fmt::print("{}\n", game::outcomeSentence(game.outcome(), game.movesPlayed()));
  return kExitOk;
}

}  // namespace talvorn::cli
