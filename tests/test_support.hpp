// Helpers shared by the unit tests: a model of the cross board worked out from grid coordinates
// (independent of the engine's written tables), board builders and a plain legal-move generator.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "talvorn/engine.hpp"

namespace talvorn::test {

struct Cell {
  int row = 0;     // 1..7 from the top
  int column = 0;  // 1..7 from the left
};

inline constexpr bool OnCross(int row, int column) {
  if (row < 1 || row > 7 || column < 1 || column > 7) return false;
  const bool middleRows = row >= 3 && row <= 5;
  const bool middleColumns = column >= 3 && column <= 5;
  return middleRows || middleColumns;
}

// Squares are numbered row by row, left to right, over the cells of the cross.
inline constexpr std::array<Cell, kSquareCount> kCells = [] {
  std::array<Cell, kSquareCount> cells{};
  int square = 0;
  for (int row = 1; row <= 7; ++row) {
    for (int column = 1; column <= 7; ++column) {
      if (OnCross(row, column)) cells[square++] = Cell{row, column};
    }
  }
  return cells;
}();

inline constexpr int SquareAt(int row, int column) {
  for (int s = 0; s < kSquareCount; ++s) {
    if (kCells[s].row == row && kCells[s].column == column) return s;
  }
  return -1;
}

struct Direction {
  int rows = 0;
  int columns = 0;
  bool diagonal() const { return rows != 0 && columns != 0; }
};

inline constexpr std::array<Direction, 8> kDirections = {
    {{-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}}};

// The square one step from s in direction d, or -1. Diagonal steps exist only between
// even-numbered squares.
inline int StepFrom(int s, Direction d) {
  if (d.diagonal() && s % 2 != 0) return -1;
  return SquareAt(kCells[s].row + d.rows, kCells[s].column + d.columns);
}

struct Line {
  int over = 0;
  int landing = 0;
  friend bool operator==(const Line&, const Line&) = default;
  friend auto operator<=>(const Line&, const Line&) = default;
};

// Every line of three squares starting at s, sorted.
inline std::vector<Line> LinesFrom(int s) {
  std::vector<Line> lines;
  for (const Direction d : kDirections) {
    const int over = StepFrom(s, d);
    if (over < 0) continue;
    const int landing = StepFrom(over, d);
    if (landing >= 0) lines.push_back({over, landing});
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The squares adjacent to s, sorted.
inline std::vector<int> NeighboursOf(int s) {
  std::vector<int> neighbours;
  for (const Direction d : kDirections) {
    const int n = StepFrom(s, d);
    if (n >= 0) neighbours.push_back(n);
  }
  std::sort(neighbours.begin(), neighbours.end());
  return neighbours;
}

inline constexpr std::int16_t kEmptyValue = -5;

// Distinct goose codes starting at 0, skipping the fox's code.
inline std::int16_t GooseCode(int index) {
  return static_cast<std::int16_t>(index < kFoxCode ? index : index + 1);
}

// A board with the fox on `fox` (none when negative) and a goose on each listed square.
inline Board MakeBoard(int fox, const std::vector<int>& geese, std::int16_t empty = kEmptyValue) {
  Board board;
  board.fill(empty);
  for (std::size_t i = 0; i < geese.size(); ++i)
    board[geese[i]] = GooseCode(static_cast<int>(i));
  if (fox >= 0) board[fox] = kFoxCode;
  return board;
}

inline bool IsGoose(std::int16_t v) {
  return v >= 0 && v != kFoxCode;
}

inline int CountGeese(const Board& board) {
  return static_cast<int>(std::count_if(board.begin(), board.end(), IsGoose));
}

struct Move {
  int from = 0;
  int target = 0;
  int over = -1;  // the captured goose's square, -1 for a step
  friend bool operator==(const Move&, const Move&) = default;
};

// Captures and steps of every square holding the fox.
inline std::vector<Move> FoxMoves(const Board& board) {
  std::vector<Move> moves;
  for (int s = 0; s < kSquareCount; ++s) {
    if (board[s] != kFoxCode) continue;
    for (const Line line : LinesFrom(s)) {
      if (board[line.over] >= 0 && board[line.landing] < 0)
        moves.push_back({s, line.landing, line.over});
    }
    for (const int n : NeighboursOf(s)) {
      if (board[n] < 0) moves.push_back({s, n});
    }
  }
  return moves;
}

inline std::vector<Move> GeeseMoves(const Board& board) {
  std::vector<Move> moves;
  for (int s = 0; s < kSquareCount; ++s) {
    if (!IsGoose(board[s])) continue;
    for (const int n : NeighboursOf(s)) {
      if (board[n] < 0) moves.push_back({s, n});
    }
  }
  return moves;
}

inline void Apply(Board& board, const Move& move) {
  board[move.target] = board[move.from];
  board[move.from] = kEmptyValue;
  if (move.over >= 0) board[move.over] = kEmptyValue;
}

// Names parameterised cases after their `name` member.
struct CaseName {
  template <class Info>
  std::string operator()(const Info& named) const {
    return named.param.name;
  }
};

// A test name for a number that may be negative.
inline std::string NumberName(int n) {
  return n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n);
}

}  // namespace talvorn::test
