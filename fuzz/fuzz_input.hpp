// Reads a fuzzer's bytes as the values of a request; past the end every value is zero, so any
// input, however short, is a request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "talvorn/types.hpp"

namespace talvorn::fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int16_t int16() {
    const auto low = byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | byte() << 8));
  }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Any board: one byte per square, 0..127 empty (a negative code), 128..254 a piece whose code is
// the byte less 128 (13 is the fox), 255 a raw 16-bit code from the next two bytes. A leading byte
// may also put a fox on a square (33 and above: none), so most boards hold one.
inline Board ReadBoard(Input& in) {
  Board board{};
  const int foxSquare = in.byte();
  for (auto& square : board) {
    const std::uint8_t b = in.byte();
    if (b == 255) {
      square = in.int16();
    } else if (b < 128) {
      square = static_cast<std::int16_t>(-1 - b);
    } else {
      square = static_cast<std::int16_t>(b - 128);
    }
  }
  if (foxSquare < kSquareCount) board[foxSquare] = kFoxCode;
  return board;
}

inline int PieceCount(const Board& board) {
  int pieces = 0;
  for (const auto code : board)
    pieces += code >= 0 ? 1 : 0;
  return pieces;
}

// A deep level on a crowded board takes up to seconds per request, and a fuzzer needs thousands of
// requests a second: a level above `shallow` is kept only for boards of at most `fewPieces` pieces
// and otherwise becomes `shallow`. (The conformance vectors cover deep searches of full boards.)
struct LevelBound {
  std::int16_t shallow;
  int fewPieces;
};

inline std::int16_t BoundedLevel(std::int16_t level, const Board& board, LevelBound bound) {
  if (level > bound.shallow && PieceCount(board) > bound.fewPieces) return bound.shallow;
  return level;
}

inline MoveRequest ReadRequest(Input& in, LevelBound bound) {
  MoveRequest r;
  r.board = ReadBoard(in);
  r.side = in.int16();
  r.jumpsOnly = in.int16();
  r.level = BoundedLevel(in.int16(), r.board, bound);
  r.geeseEvalMode = in.int16();
  r.barredGoose = in.int16();
  r.barredTarget = in.int16();
  r.heldGooseA = in.int16();
  r.releaseA = in.int16();
  r.heldGooseB = in.int16();
  r.releaseB = in.int16();
  return r;
}

// A broken promise: say which and stop, so the fuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

}  // namespace talvorn::fuzz
