/*
 * Draws the board as lines of text: a header of column letters, then rows of squares alternating
 * with rows of connecting lines. A row is first laid out as fixed-width cells, each a glyph with
 * an optional style, and only then turned into a string, so that positions and padding are worked
 * out in visible characters and not in escape sequences. The last turn is reduced once per drawing
 * to the squares it touched, and the square rows look them up to choose glyph and style.
 */
#include "board_view.hpp"

#include <fmt/color.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

constexpr int kCellWidth = 4;
constexpr int kMargin = 6;  // room for the row number
// The last square sits at index 6 + 6 * 4 = 30, so a row needs 31 cells.
constexpr int kGridWidth = kMargin + 6 * kCellWidth + 1;

constexpr fmt::text_style kFoxStyle = fmt::emphasis::bold | fmt::fg(fmt::terminal_color::red);
constexpr fmt::text_style kGooseStyle = fmt::emphasis::bold | fmt::fg(fmt::terminal_color::cyan);
constexpr fmt::text_style kLineStyle = fmt::emphasis::faint;
constexpr fmt::text_style kMovedStyle = fmt::emphasis::bold | fmt::emphasis::reverse;
constexpr fmt::text_style kVacatedStyle =
    fmt::emphasis::bold | fmt::fg(fmt::terminal_color::yellow);
constexpr fmt::text_style kCapturedStyle = kFoxStyle;

// Columns count from 1: column 1 lands at index 6, column 7 at 30.
int column(int c) {
  return kMargin + (c - 1) * kCellWidth;
}

// A place off the cross arrives as nullopt and is linked to nothing, so callers may ask about
// neighbours without checking the edge.
bool linked(std::optional<int> a, std::optional<int> b) {
  return a && b && game::adjacent(*a, *b);
}

// One character of the drawing with the style it is shown in.
struct Cell {
  char glyph = ' ';
  std::optional<fmt::text_style> style;
};

using Line = std::vector<Cell>;

struct Marks {
  std::vector<int> vacated;
  std::vector<int> captured;
  // -1 matches no square, so nothing is highlighted when there is no turn.
  int moved = -1;
};

// Only the start of the first action and the end of the last are marked; squares passed through in
// a capture sequence are not. A null or empty turn gives empty marks.
Marks marksOf(const game::Turn* turn) {
  Marks marks;
  if (!turn || turn->actions.empty()) return marks;
  marks.vacated.push_back(turn->actions.front().from);
  for (const game::Action& action : turn->actions) {
    if (action.isCapture()) marks.captured.push_back(action.over);
  }
  marks.moved = turn->actions.back().to;
  return marks;
}

bool contains(const std::vector<int>& squares, int square) {
  return std::find(squares.begin(), squares.end(), square) != squares.end();
}

// A piece on the square wins over the marks: a fox that ends its captures where it began is drawn
// as the moved F, not as a vacated square.
Cell squareCell(const game::Position& position, int square, const Marks& marks, bool colour) {
  switch (position.squares[square]) {
    case game::Piece::Fox:
      return {'F', square == marks.moved ? kMovedStyle : kFoxStyle};
    case game::Piece::Goose:
      return {'G', square == marks.moved ? kMovedStyle : kGooseStyle};
    case game::Piece::Empty:
      break;
  }
  // Plain text keeps to the marks of the notation.
  if (colour && contains(marks.captured, square)) return {'x', kCapturedStyle};
  if (colour && contains(marks.vacated, square)) return {'o', kVacatedStyle};
  return {'.', kLineStyle};
}

Line squareRow(const game::Position& position, int row, const Marks& marks, bool colour) {
  Line line(kGridWidth);
  const std::string label = std::to_string(row);
  line[2].glyph = label[0];
  for (int c = 1; c <= 7; ++c) {
    const std::optional<int> square = game::squareAt(c, row);
    if (!square) continue;
    line[column(c)] = squareCell(position, *square, marks, colour);
    if (c < 7 && linked(square, game::squareAt(c + 1, row))) {
      // Fills the three cells between two squares, for example 7 to 9 between those at 6 and 10.
      for (int k = 1; k < kCellWidth; ++k)
        line[column(c) + k] = {'-', kLineStyle};
    }
  }
  return line;
}

// The row between `row` and `row + 1`. Verticals stand under their square, diagonals halfway to
// the next one: for column 1 that is index 6 and index 8.
Line linkRow(int row, game::BoardLines lines) {
  Line line(kGridWidth);
  for (int c = 1; c <= 7; ++c) {
    if (linked(game::squareAt(c, row), game::squareAt(c, row + 1)))
      line[column(c)] = {'|', kLineStyle};
    if (c == 7 || lines == game::BoardLines::Orthogonal) continue;
    const int middle = column(c) + kCellWidth / 2;
    if (linked(game::squareAt(c, row), game::squareAt(c + 1, row + 1)))
      line[middle] = {'\\', kLineStyle};
    if (linked(game::squareAt(c + 1, row), game::squareAt(c, row + 1)))
      line[middle] = {'/', kLineStyle};
  }
  return line;
}

std::string render(const Line& line, bool colour) {
  std::string out;
  for (const Cell& cell : line) {
    // Blanks stay unstyled, so the trimming below finds plain spaces at the end and not an escape
    // sequence.
    if (colour && cell.style && cell.glyph != ' ') {
      out += fmt::format(*cell.style, "{}", cell.glyph);
    } else {
      out += cell.glyph;
    }
  }
  while (!out.empty() && out.back() == ' ')
    out.pop_back();
  return out;
}

std::string withNote(std::string line, const std::vector<std::string>& notes, std::size_t index,
                     std::size_t visibleWidth) {
  if (index >= notes.size() || notes[index].empty()) return line;
  // Notes begin at index 34: a row 31 wide gets 3 blanks, one 23 wide gets 11. The width is passed
  // in because the size of `line` also counts escape sequences.
  const std::size_t pad = visibleWidth < kGridWidth + 3 ? kGridWidth + 3 - visibleWidth : 1;
  return line + std::string(pad, ' ') + notes[index];
}

// Must stop at the same glyph as the trimming in `render`, or the notes would not line up.
std::size_t visibleLength(const Line& line) {
  std::size_t n = line.size();
  while (n > 0 && line[n - 1].glyph == ' ')
    --n;
  return n;
}

}  // namespace

std::string drawBoard(const game::Position& position, const BoardView& view) {
  const Marks marks = marksOf(view.lastTurn);
  std::string out = std::string(kMargin, ' ');
  for (int c = 0; c < 7; ++c) {
    out += static_cast<char>('a' + c);
    if (c < 6) out += std::string(kCellWidth - 1, ' ');
  }
  out += '\n';
  for (int row = 1; row <= game::kRows; ++row) {
    const Line line = squareRow(position, row, marks, view.colour);
    out += withNote(render(line, view.colour), view.notes, static_cast<std::size_t>(row - 1),
                    visibleLength(line));
    out += '\n';
    // No links are drawn below the last row, which has no row to connect to.
    if (row == game::kRows) break;
    out += render(linkRow(row, view.lines), view.colour);
    out += '\n';
  }
  return out;
}

}  // namespace talvorn::cli
