// One layer of solved positions in a file: a header that names the rules, the format version and
// the layout, a table of independently compressed blocks each with the checksum of its contents,
// and the blocks. Files are written to a temporary name, flushed and renamed, so a file under its
// own name is always whole; a file whose checksums disagree, or that holds another layer than
// the one its reader asks for, is reported, never used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "classes.hpp"
#include "layout.hpp"
#include "talvorn/game/file_writer.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::solve {

// The version fixes everything about the layout that the header does not spell out, among it the
// order of the sides: the fox to move first, then the geese to move. A file laid out any other
// way carries another version, and a reader refuses it.
inline constexpr std::uint32_t kFormatVersion = 2;

// How a position's entry is stored. Distance: one byte, 0 for a draw, otherwise the number of
// moves (turns) to the end of the game plus one, odd moves for a win of the side to move and even
// ones for a loss. Outcome: two bits, 0 draw, 2 loss, 3 win.
enum class Encoding : std::uint32_t { Distance = 1, Outcome = 2 };

// The symmetries of the board under which the host's rules give a position its images' value.
inline constexpr int kBoardSymmetries = 8;

struct LayerShape {
  int geese = 0;
  // What decides the values: how the pieces move and capture, and the threshold (tableRules).
  game::Rules rules;
  Encoding encoding = Encoding::Outcome;
  // The layer keeps one entry for each class of positions under this many of the board's
  // symmetries (classes.hpp); 1 keeps every position.
  int symmetries = kBoardSymmetries;

  const ClassIndex& classes() const { return ClassIndex::withSymmetries(symmetries); }
  // Entries of one side to move (classes.hpp), holes included.
  std::uint64_t sidePositions() const { return classes().sideEntries(geese); }
  // Each side's entries are padded to a whole number of 64 positions.
  std::uint64_t sideStride() const { return (sidePositions() + 63) / 64 * 64; }
  // 64-bit words of one side
  std::uint64_t sideWords() const {
    return encoding == Encoding::Distance ? sideStride() / 8 : sideStride() / 32;
  }
  std::uint64_t words() const { return 2 * sideWords(); }
  friend bool operator==(const LayerShape&, const LayerShape&) = default;
};

// The file's name in a tables directory: it names the goose count and the fox-wins threshold,
// and, before them, each rule of movement that differs from the standard game's as its name and
// value ("goose-steps-never-backward-captures-compulsory-fox-below-08-geese-10.tbl").
std::string layerFileName(int geese, const game::Rules& rules);
// That name's words for the rules of movement: empty for the standard game's, otherwise
// "goose-steps-never-backward-captures-compulsory-".
std::string movementPrefix(const game::Rules& rules);

// What a reader asks of a layer file: every reader checks the header against it, and a file that
// holds anything else is refused, whatever its name says. Readers that take either encoding
// leave it open.
struct ExpectedLayer {
  int geese = 0;
  game::Rules rules;  // those that decide the values (tableRules)
  std::optional<Encoding> encoding;
  std::optional<int> symmetries;
};

// A layer file that is not read. what() is one line naming the file and what is wrong with it,
// and for a file that `talvorn solve` would replace, the command that does.
class TableFileError : public std::runtime_error {
 public:
  enum class Kind {
    Missing,     // no file under the layer's name
    Unreadable,  // there, but the system refuses to open or read it
    NotRegular,  // a directory, a pipe or a device: never opened for reading
    Foreign,     // a table of another layer, other rules or another format version
    Damaged,     // a checksum or the layout does not hold
  };
  TableFileError(Kind kind, const std::string& line, std::string reason)
      : std::runtime_error(line), kind_(kind), reason_(std::move(reason)) {}
  Kind kind() const { return kind_; }
  // What is wrong, without the file's name: how the solver says why it builds a layer again.
  const std::string& reason() const { return reason_; }

 private:
  Kind kind_;
  std::string reason_;
};

// Writes atomically: the file appears complete under its name or not at all. A write that fails
// throws game::FileWriteError naming the file, and leaves no partial file behind; when the disk
// (or the file size limit) is full, it says how many bytes the layer's file needs.
void writeLayer(const std::filesystem::path& file, const LayerShape& shape,
                std::span<const std::uint64_t> words, int jobs,
                game::WriteCalls& calls = game::systemWriteCalls());

// The same, the layer's bytes asked for a piece at a time (fill(offset, bytes, out): the bytes
// of the layer as writeLayer above takes them), so that the layer is never held whole.
using LayerBytes = std::function<void(std::uint64_t offset, std::size_t bytes, unsigned char* out)>;
void writeLayer(const std::filesystem::path& file, const LayerShape& shape, const LayerBytes& fill,
                int jobs, game::WriteCalls& calls = game::systemWriteCalls());

// Reads a whole layer of exactly this shape, checking every checksum; throws TableFileError.
std::vector<std::uint64_t> readLayer(const std::filesystem::path& file, const LayerShape& expected,
                                     int jobs);

// Reads part of a layer: `wordCount` words from `firstWord` on, checking the blocks they lie in.
std::vector<std::uint64_t> readWords(const std::filesystem::path& file, const LayerShape& expected,
                                     std::uint64_t firstWord, std::uint64_t wordCount, int jobs);

// The shape of the layer in the file, its header checked against what is expected.
LayerShape readShape(const std::filesystem::path& file, const ExpectedLayer& expected);
// The shape of whatever layer the file holds, its rules read from its header; nothing when it is
// no sound layer file of rules this program solves.
std::optional<LayerShape> shapeInFile(const std::filesystem::path& file);

// Random access to one layer's entries, decompressing only the blocks it needs.
class LayerReader {
 public:
  // Throws TableFileError, as entry() does for a block found damaged.
  LayerReader(const std::filesystem::path& file, const ExpectedLayer& expected);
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
