// Perfect play from solved tables: the value of a position under best play by both sides, and
// every move ranked by what it keeps. The tables are files written by `talvorn solve`, one per
// goose count; a position whose goose count has no file is not covered.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"

namespace talvorn::solve {

class LayerReader;

// For the side to move.
enum class Value : std::uint8_t { Loss, Draw, Win };
const char* valueName(Value value);  // "loss", "draw", "win"

struct Probe {
  Value value = Value::Draw;
  // Moves (turns of either side) to the end of the game when both sides play best: the winner
  // as fast as it can, the loser as slowly. -1 for a draw, and in layers kept without distances.
  int moves = -1;
  friend bool operator==(const Probe&, const Probe&) = default;
};

struct PerfectMove {
  game::Turn turn;  // the whole move, every jump of a capture sequence
  Probe result;     // for the side that plays it
};

// The rules that decide a table's values: how the pieces move and capture, and when the fox has
// won. The start, who moves first, the move limit and repetition play no part (a layer holds both
// sides to move of every placement), so they are those of the standard game here.
game::Rules tableRules(const game::Rules& rules);

class Tables {
 public:
  // Tables for `rules` in `directory`.
  Tables(std::filesystem::path directory, const game::Rules& rules);
  // Tables of the standard movement with the fox winning below `foxWinsBelow` geese.
  explicit Tables(std::filesystem::path directory, int foxWinsBelow = kFewestGeese);
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // $TALVORN_TABLES when set, otherwise ~/.local/share/talvorn/tables.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& directory() const { return directory_; }
  int foxWinsBelow() const { return rules_.foxWinsBelow; }
  const game::Rules& rules() const { return rules_; }
  // The most geese a position of these rules may hold: those of the start.
  int mostGeese() const;

  // Is the value of this position in the tables (or decided by the rules alone)?
  bool covers(const game::Position& position) const;
  // Why a position is not covered, in one sentence; empty when it is.
  std::string whyNotCovered(const game::Position& position) const;
  // The value for the side to move, or nothing when the position is not covered.
  std::optional<Probe> probe(const game::Position& position) const;
  // Every move of the side to move, best first: wins (fastest first), draws, losses (slowest
  // first); moves of equal value keep the rules' order, captures first among wins without
  // distances. Empty when the position or one of its moves' results is not covered.
  std::vector<PerfectMove> rankMoves(const game::Position& position) const;

 private:
  const LayerReader* layer(int geese) const;

  std::filesystem::path directory_;
  game::Rules rules_;
  mutable std::mutex mutex_;
  mutable std::map<int, std::unique_ptr<LayerReader>> layers_;
  mutable std::map<int, std::string> problems_;
};

// One layer read whole into memory, for walks over all of its positions (the checker): a
// position's value by its fox square and its geese as a set of squares (bit s for square s),
// found the way every lookup finds it. Reading takes no lock; any number of threads may read.
class ClassIndex;

class LayerInMemory {
 public:
  enum class Sides { Both, GeeseToMove };
  // Reads the layer of `geese` geese from its file in `directory`, every checksum checked;
  // throws std::runtime_error naming the file when the file cannot be used.
  LayerInMemory(const std::filesystem::path& directory, int geese, const game::Rules& rules,
                Sides sides, int jobs);
  // The same for the standard movement with the fox winning below `foxWinsBelow` geese.
  LayerInMemory(const std::filesystem::path& directory, int geese, int foxWinsBelow, Sides sides,
                int jobs);

  int geese() const { return geese_; }
  bool keepsDistances() const { return distances_; }
  // How the file numbers a position's class: whose members a walk over the classes visits.
  const ClassIndex& classes() const { return *classes_; }
  // The stored value for the side to move; nothing for an entry that holds no value (a mark a
  // finished solve never leaves). Only a side that was read may be asked for.
  std::optional<Probe> probe(game::Side toMove, int fox, std::uint64_t geese) const;

  struct Placement {
    int fox = 0;
    std::uint64_t geese = 0;
  };
  // The same for many positions of one side to move, values[k] for positions[k]: every entry is
  // asked for before any is looked at, so that their memory is read in parallel.
  void probe(game::Side toMove, std::span<const Placement> positions,
             std::span<std::optional<Probe>> values) const;

 private:
  std::uint64_t start(game::Side toMove) const;
  unsigned code(std::uint64_t entry) const;
  std::optional<Probe> decoded(unsigned code) const;

  int geese_ = 0;
  bool distances_ = false;
  bool foxSideRead_ = false;
  std::uint64_t geeseSideStart_ = 0;     // entries
  const ClassIndex* classes_ = nullptr;  // how the file numbers a position's class
  std::vector<std::uint64_t> words_;
};

}  // namespace talvorn::solve
