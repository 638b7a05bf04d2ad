// How positions, squares and moves are written. Squares are shown as grid coordinates, columns a-g
// from the left and rows 1-7 from the top (square 0 is c1, square 32 is e7), and read either as
// coordinates or as the numbers 0..32. A position is its 33 squares row by row, F the fox, G a
// goose and . an empty square, rows optionally separated by '/', then the side to move, f or g.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/game/rules.hpp"

namespace talvorn::game {

// Malformed text; the message names what is wrong in one line.
class NotationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kRows = 7;
inline constexpr int kRowLength[kRows] = {3, 3, 7, 7, 7, 3, 3};

// 1-based grid column and row of a square.
int squareColumn(int square);
int squareRow(int square);
// The square at a 1-based grid column and row, if that cell of the grid is on the board.
std::optional<int> squareAt(int column, int row);
std::string squareName(int square);  // "d4"
int parseSquare(std::string_view text);

Side parseSide(std::string_view text);  // fox or f, geese or g

struct ParsedPosition {
  Position position;
  bool sideGiven = false;  // false: the text named no side to move (position.toMove is geese)
};
ParsedPosition parsePosition(std::string_view text);
// The same for a game under `rules`: as many geese as they start with (13 at least), and no fox
// while the fox is yet to choose its square.
ParsedPosition parsePosition(std::string_view text, const Rules& rules);
// Always with row separators and the side to move.
std::string formatPosition(const Position& position);

// "c5-c4" for a step, "d2xd4xf4" for a capture sequence, "d4" for the fox's placement.
std::string formatAction(const Action& action);
std::string formatTurn(const Turn& turn);
// The squares of a move as a person types it: "c5-c4", "c5 c4", "d2xd4xf4", "22-15", or a single
// square. Says nothing yet about whether the move is legal.
std::vector<int> parseSquareList(std::string_view text);

// Input shown in a message: every byte outside printable ASCII written as an escape (\n, \t,
// \xNN, and \\ for the backslash), so that no input can act on the terminal that shows it.
std::string escaped(std::string_view text);
// The same between single quotes, a long text cut short.
std::string quote(std::string_view text);

}  // namespace talvorn::game
