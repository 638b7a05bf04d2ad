// Game records: a plain text file of one or more games, each its players, its start position, its
// moves two to a line and its result, so that a game can be read back and replayed move by move.
//
//   # talvorn game record
//   game 1
//   fox engine 5
//   geese engine 3
//   seed 7
//   opening 4
//   max-moves 200
//   start .../.F./......./......./GGGGGGG/GGG/GGG g
//   1. e5-e4 d2-d3
//   2. ...
//   result geese-win fox-trapped
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"

namespace talvorn::game {

class RecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Player {
  bool human = false;
  int level = 0;  // the engine's level
  friend bool operator==(const Player&, const Player&) = default;
};

struct GameRecord {
  int number = 1;
  Player fox;
  Player geese;
  std::optional<std::uint64_t> seed;
  int opening = 0;  // how many of the first turns were drawn at random
  int moveLimit = kDefaultMoveLimit;
  Position start;
  std::vector<Turn> turns;
  Outcome outcome;  // winner None: the game was left unfinished
  friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// The record of a game so far (the players and the rest of the header are the caller's).
GameRecord recordOf(const Game& game);

void writeRecord(std::ostream& out, const GameRecord& record);
void writeRecords(std::ostream& out, std::span<const GameRecord> records);
// Reads and replays every game; a malformed line, an illegal move or a result the moves do not
// give throws RecordError naming the line.
std::vector<GameRecord> readRecords(std::istream& in);

// The record's game replayed under the rules, up to and including turn `turns`.
Game replayGame(const GameRecord& record, std::size_t turns);

// "geese-win fox-trapped", "draw repetition", "unfinished".
std::string resultText(const Outcome& outcome);

}  // namespace talvorn::game
