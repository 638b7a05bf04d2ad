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

class Tables {
 public:
  // Tables for the host rules (the fox wins below kFewestGeese geese) in `directory`.
  explicit Tables(std::filesystem::path directory, int foxWinsBelow = kFewestGeese);
  ~Tables();
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // $TALVORN_TABLES when set, otherwise ~/.local/share/talvorn/tables.
  static std::filesystem::path defaultDirectory();

  const std::filesystem::path& directory() const { return directory_; }
  int foxWinsBelow() const { return foxWinsBelow_; }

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
  int foxWinsBelow_;
  mutable std::mutex mutex_;
  mutable std::map<int, std::unique_ptr<LayerReader>> layers_;
  mutable std::map<int, std::string> problems_;
};

}  // namespace talvorn::solve
