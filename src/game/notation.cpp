/*
 * Converts squares, positions, actions and turns to text, and reads squares, sides, positions and
 * square lists back. A position is split into fields, its board is flattened to 33 marks, each
 * mark becomes a piece, and the piece counts are then checked against the rules. Both directions
 * rest on the same row tables, with squares numbered 0 to 32 row by row and public columns and
 * rows counted from 1. Input that cannot be read raises a NotationError, whose text shows the
 * input through quote.
 */
#include "talvorn/game/notation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>

namespace talvorn::game {

namespace {

// Both tables are indexed by row from 0, but the columns in this one count from 1. The first
// squares must stay the running sum of kRowLength: the third row starts at square 6 in column 1
// and has 7 squares, so the fourth starts at 13.
constexpr int kRowStartColumn[kRows] = {3, 3, 1, 1, 1, 3, 3};
constexpr int kRowFirstSquare[kRows] = {0, 3, 6, 13, 20, 27, 30};
constexpr char kFoxMark = 'F';
constexpr char kGooseMark = 'G';
constexpr char kEmptyMark = '.';
constexpr char kRowSeparator = '/';

// Finds the last row whose first square is not beyond the given one, counting from 0: for square
// 16, 13 is not beyond it but 20 is, so the row is 3. The range is not checked: a negative square
// gives row 0 and one above 32 gives row 6.
int rowOf(int square) {
  int row = 0;
  while (row + 1 < kRows && kRowFirstSquare[row + 1] <= square)
    ++row;
  return row;
}

bool isBlank(char c) {
  // The cast is needed because isspace is undefined for negative values, which a plain char above
  // 0x7f can have.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The fields are views into the given text, so they hold only as long as it does.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i]))
      ++i;
    std::size_t j = i;
    while (j < text.size() && !isBlank(text[j]))
      ++j;
    // Blanks at the end of the text leave i and j equal, and no empty field is added for them.
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

// Marks are case-sensitive. The square serves the error message alone, so squareMarks can call
// this just to check a mark and drop the result.
Piece pieceOfMark(char mark, int square) {
  switch (mark) {
    case kFoxMark:
      return Piece::Fox;
    case kGooseMark:
      return Piece::Goose;
    case kEmptyMark:
      return Piece::Empty;
    default:
      throw NotationError("unexpected character " + quote(std::string_view(&mark, 1)) +
                          " for square " + squareName(square) +
                          "; use F for the fox, G for a goose, . for an empty square");
  }
}

char markOf(Piece piece) {
  switch (piece) {
    case Piece::Fox:
      return kFoxMark;
    case Piece::Goose:
      return kGooseMark;
    case Piece::Empty:
      break;
  }
  return kEmptyMark;
}

// The marks of the 33 squares, with any row separators checked and removed.
std::string squareMarks(std::string_view board) {
  if (board.find(kRowSeparator) == std::string_view::npos) {
    // Marks are checked before the length, so a stray character is reported with its square and
    // not as a wrong count. The bound of 33 keeps that square on the board.
    for (std::size_t i = 0; i < board.size() && i < kSquareCount; ++i)
      pieceOfMark(board[i], static_cast<int>(i));
    if (board.size() != kSquareCount) {
      throw NotationError("the position has " + std::to_string(board.size()) +
                          " squares; it needs 33 (rows of 3, 3, 7, 7, 7, 3, 3)");
    }
    return std::string(board);
  }
  std::vector<std::string_view> rows;
  std::size_t begin = 0;
  // The loop runs one step past the end to close the last row. A separator at the end therefore
  // adds an empty row, and seven rows followed by '/' are refused as eight.
  for (std::size_t i = 0; i <= board.size(); ++i) {
    if (i == board.size() || board[i] == kRowSeparator) {
      rows.push_back(board.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  if (rows.size() != kRows) {
    throw NotationError("the position has " + std::to_string(rows.size()) +
                        " rows; it needs 7 separated by '/' (or no separator at all)");
  }
  std::string marks;
  for (int r = 0; r < kRows; ++r) {
    const std::string_view row = rows[r];
    for (std::size_t i = 0; i < row.size() && static_cast<int>(i) < kRowLength[r]; ++i)
      pieceOfMark(row[i], kRowFirstSquare[r] + static_cast<int>(i));
    if (static_cast<int>(row.size()) != kRowLength[r]) {
      throw NotationError("row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) +
                          " squares; it needs " + std::to_string(kRowLength[r]));
    }
    marks += row;
  }
  return marks;
}

void checkPieces(const Position& position, const Rules& rules) {
  const int foxes = position.foxCount();
  // A board without a fox is accepted only under rules that let the fox choose its square.
  if (foxes == 0 && rules.foxStart != kFoxChooses)
    throw NotationError("the position has no fox (F)");
  if (foxes > 1) {
    throw NotationError("the position has " + std::to_string(foxes) +
                        " foxes; it needs exactly one");
  }
  const int geese = position.gooseCount();
  // Geese are refused only when they exceed both numbers, so the larger of the two is the limit,
  // as the message says.
  if (geese > kStartGeese && geese > std::popcount(rules.startGeese)) {
    throw NotationError(
        "the position has " + std::to_string(geese) + " geese; a game has at most " +
        std::to_string(std::max(kStartGeese, std::popcount(rules.startGeese))) +
        (std::popcount(rules.startGeese) <= kStartGeese
             ? ", and the engine is not asked about more: its search would run for minutes"
             : " under these rules"));
  }
}

}  // namespace

int squareColumn(int square) {
  const int row = rowOf(square);
  // Square 16 is in row 3 counted from 0, which starts at square 13 in column 1, so its column is
  // 1 + 3 = 4 and its name is d4.
  return kRowStartColumn[row] + (square - kRowFirstSquare[row]);
}

int squareRow(int square) {
  return rowOf(square) + 1;
}

// The inverse of squareColumn and squareRow. Column 4, row 4 gives offset 3 and square 13 + 3 =
// 16; column 2, row 1 gives offset -1, a cut-away corner, and so no square.
std::optional<int> squareAt(int column, int row) {
  if (row < 1 || row > kRows) return std::nullopt;
  const int r = row - 1;
  const int offset = column - kRowStartColumn[r];
  if (offset < 0 || offset >= kRowLength[r]) return std::nullopt;
  return kRowFirstSquare[r] + offset;
}

std::string squareName(int square) {
  // Numbers off the board get a plain wording, so error messages can name any number without
  // reading outside the row tables.
  if (square < 0 || square >= kSquareCount) return "square " + std::to_string(square);
  return {static_cast<char>('a' + squareColumn(square) - 1),
          static_cast<char>('0' + squareRow(square))};
}

int parseSquare(std::string_view text) {
  if (text.empty()) throw NotationError("a square is missing");
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  if (digit(text.front())) {
    int number = 0;
    // from_chars stops at the first character that is no digit, so the end is compared too: "12a"
    // is refused, as is a number too large for int.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) {
      throw NotationError(quote(text) + " is not a square; give a coordinate such as d4 or a " +
                          "number 0..32");
    }
    // No lower bound is needed: a text starting with '-' never enters this branch.
    if (number >= kSquareCount) {
      throw NotationError(quote(text) + " is not a square; square numbers run from 0 to 32");
    }
    return number;
  }
  const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text.front())));
  // The length is tested first, so text[1] is read only when it exists.
  if (text.size() != 2 || letter < 'a' || letter > 'z' || !digit(text[1])) {
    throw NotationError(quote(text) +
                        " is not a square; give a coordinate such as d4 or a number 0..32");
  }
  const int column = letter - 'a' + 1;
  const int row = text[1] - '0';
  if (column > 7 || row < 1 || row > kRows) {
    throw NotationError(quote(text) + " is not a square; columns run from a to g, rows from 1 " +
                        "to 7");
  }
  const std::optional<int> square = squareAt(column, row);
  if (!square) {
    throw NotationError(quote(text) +
                        " is not on the board: the four 2x2 corners of the grid are cut away");
  }
  return *square;
}

Side parseSide(std::string_view text) {
  if (text == "fox" || text == "f") return Side::Fox;
  if (text == "geese" || text == "g") return Side::Geese;
  throw NotationError(quote(text) + " is not a side; use fox (f) or geese (g)");
}

ParsedPosition parsePosition(std::string_view text) {
  return parsePosition(text, kStandardRules);
}

ParsedPosition parsePosition(std::string_view text, const Rules& rules) {
  const std::vector<std::string_view> parts = fields(trimmed(text));
  if (parts.empty()) throw NotationError("the position is empty");
  if (parts.size() > 2) {
    throw NotationError("unexpected " + quote(parts[2]) +
                        " after the side to move; a position is its squares and then f or g");
  }
  ParsedPosition parsed;
  const std::string marks = squareMarks(parts[0]);
  for (int s = 0; s < kSquareCount; ++s)
    parsed.position.squares[s] = pieceOfMark(marks[s], s);
  // The pieces are checked before the side to move is read, so a text with both faults reports the
  // pieces.
  checkPieces(parsed.position, rules);
  if (parts.size() == 2) {
    if (parts[1] != "f" && parts[1] != "g") {
      throw NotationError("the side to move is " + quote(parts[1]) +
                          "; write f (fox) or g (geese) after the squares");
    }
    parsed.position.toMove = parts[1] == "f" ? Side::Fox : Side::Geese;
    // Set only when the text names a side, so the caller can tell a given side from the one the
    // position started with.
    parsed.sideGiven = true;
  }
  return parsed;
}

std::string formatPosition(const Position& position) {
  std::string out;
  for (int r = 0; r < kRows; ++r) {
    if (r > 0) out += kRowSeparator;
    for (int i = 0; i < kRowLength[r]; ++i)
      out += markOf(position.squares[kRowFirstSquare[r] + i]);
  }
  out += position.toMove == Side::Fox ? " f" : " g";
  return out;
}

std::string formatAction(const Action& action) {
  // A placement has no square to start from, so its target stands alone.
  if (action.isPlacement()) return squareName(action.to);
  return squareName(action.from) + (action.isCapture() ? "x" : "-") + squareName(action.to);
}

std::string formatTurn(const Turn& turn) {
  if (turn.actions.empty()) return "--";
  std::string out = formatAction(turn.actions.front());
  // Later actions add just their target, which assumes each starts where the one before ended: d2
  // to d4 and then d4 to f4 becomes d2xd4xf4.
  for (std::size_t i = 1; i < turn.actions.size(); ++i) {
    out += 'x';
    out += squareName(turn.actions[i].to);
  }
  return out;
}

std::vector<int> parseSquareList(std::string_view text) {
  // An x can separate squares without ambiguity because columns end at g.
  const auto separator = [](char c) { return c == '-' || c == 'x' || c == 'X' || isBlank(c); };
  text = trimmed(text);
  if (text.empty()) throw NotationError("the move is empty");
  if (separator(text.front()) || separator(text.back()))
    throw NotationError(quote(text) + " is not a move; write it as c5-c4 or d2xd4");
  std::vector<int> squares;
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !separator(text[i])) continue;
    // Neighbouring separators enclose nothing and are skipped, so "c5 - c4" gives the same two
    // squares as "c5-c4". The number of squares is left to the caller to check.
    if (i > begin) squares.push_back(parseSquare(text.substr(begin, i - begin)));
    begin = i + 1;
  }
  return squares;
}

std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Unsigned, so that bytes above 0x7e compare as large values and the shift below gives an
    // index from 0 to 15: byte 0xc3 becomes \xc3.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte > 0x7e) {
      constexpr const char* kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::string quote(std::string_view text) {
  constexpr std::size_t kLongest = 60;
  std::string out(1, '\'');
  // The text is cut before it is escaped, so the limit counts input bytes and no escape is split;
  // 60 unprintable bytes can still give 240 characters. The dots after the closing quote mark a
  // cut text.
  out.append(escaped(text.substr(0, kLongest)));
  out.append(text.size() > kLongest ? "'..." : "'");
  return out;
}

}  // namespace talvorn::game
