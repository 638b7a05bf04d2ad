// The position and move notation with any text: a parse either succeeds or throws NotationError,
// what parses writes back to text that parses to the same thing, and quoting leaves no byte that
// could act on a terminal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "talvorn/game/notation.hpp"

namespace {

using namespace talvorn::game;
using talvorn::fuzz::Check;

bool Printable(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

void Positions(std::string_view text) {
  try {
    const ParsedPosition parsed = parsePosition(text);
    const std::string written = formatPosition(parsed.position);
    const ParsedPosition again = parsePosition(written);
    Check(again.position == parsed.position, "a written position reads back differently");
    Check(again.sideGiven, "a written position names no side");
    Check(formatPosition(again.position) == written, "writing a position is not stable");
  } catch (const NotationError&) {
  }
}

void Squares(std::string_view text) {
  try {
    for (const int square : parseSquareList(text)) {
      Check(square >= 0 && square < talvorn::kSquareCount, "a square off the board");
      Check(parseSquare(squareName(square)) == square, "a square name reads back differently");
    }
  } catch (const NotationError&) {
  }
  try {
    const int square = parseSquare(text);
    Check(square >= 0 && square < talvorn::kSquareCount, "a square off the board");
  } catch (const NotationError&) {
  }
  try {
    parseSide(text);
  } catch (const NotationError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Positions(text);
  Squares(text);
  Check(Printable(escaped(text)), "escaped text holds a control byte");
  Check(Printable(quote(text)), "quoted text holds a control byte");
  return 0;
}
