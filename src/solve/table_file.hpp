// One layer of solved positions in a file: a header that names the rules, the format version and
// the layout, a table of independently compressed blocks each with the checksum of its contents,
// and the blocks. Files are written to a temporary name, flushed and renamed, so a file under its
// own name is always whole; a file whose checksums disagree is reported, never used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout.hpp"

namespace talvorn::solve {

inline constexpr std::uint32_t kFormatVersion = 1;

// How a position's entry is stored. Distance: one byte, 0 for a draw, otherwise the number of
// moves (turns) to the end of the game plus one, odd moves for a win of the side to move and even
// ones for a loss. Outcome: two bits, 0 draw, 2 loss, 3 win.
enum class Encoding : std::uint32_t { Distance = 1, Outcome = 2 };

struct LayerShape {
  int geese = 0;
  int foxWinsBelow = 0;
  Encoding encoding = Encoding::Outcome;

  std::uint64_t sidePositions() const { return solve::sidePositions(geese); }
  // Each side's entries are padded to a whole number of 64 positions.
  std::uint64_t sideStride() const { return (sidePositions() + 63) / 64 * 64; }
  // 64-bit words of one side
  std::uint64_t sideWords() const {
    return encoding == Encoding::Distance ? sideStride() / 8 : sideStride() / 32;
  }
  std::uint64_t words() const { return 2 * sideWords(); }
  friend bool operator==(const LayerShape&, const LayerShape&) = default;
};

// The file's name in a tables directory: it names the goose count and the fox-wins threshold.
std::string layerFileName(int geese, int foxWinsBelow);

class TableFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes atomically: the file appears complete under its name or not at all.
void writeLayer(const std::filesystem::path& file, const LayerShape& shape,
                std::span<const std::uint64_t> words, int jobs);

// Reads a whole layer, checking every checksum; throws TableFileError naming what is wrong.
std::vector<std::uint64_t> readLayer(const std::filesystem::path& file, const LayerShape& expected,
                                     int jobs);

// Reads part of a layer: `wordCount` words from `firstWord` on, checking the blocks they lie in.
std::vector<std::uint64_t> readWords(const std::filesystem::path& file, const LayerShape& expected,
                                     std::uint64_t firstWord, std::uint64_t wordCount, int jobs);

// The shape a file says it has (its header checked), or why it cannot be read.
LayerShape readShape(const std::filesystem::path& file);

// Random access to one layer's entries, decompressing only the blocks it needs.
class LayerReader {
 public:
  explicit LayerReader(const std::filesystem::path& file);  // throws TableFileError
  ~LayerReader();
  LayerReader(const LayerReader&) = delete;
  LayerReader& operator=(const LayerReader&) = delete;

  const LayerShape& shape() const;
  // The stored entry of a position of one side (0 fox to move, 1 geese to move), as its code.
  unsigned entry(int side, std::uint64_t index) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvorn::solve
