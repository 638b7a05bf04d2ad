// The board as a person reads it: the lines of the cross drawn between the squares, coordinates
// a-g and 1-7 around it, notes to its right, and colour on a terminal.
#pragma once

#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"

namespace talvorn::cli {

struct BoardView {
  bool colour = false;
  const game::Turn* lastTurn = nullptr;  // marked on the board
  std::vector<std::string> notes;        // shown beside the board, one per square row
  // The lines the rules let pieces move along: a board without diagonals is drawn without them.
  game::BoardLines lines = game::BoardLines::AsDrawn;
};

std::string drawBoard(const game::Position& position, const BoardView& view);

}  // namespace talvorn::cli
