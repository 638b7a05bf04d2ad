// Game records: a plain text file of one or more games, each its players, its start position, its
// moves two to a line and its result, so that a game can be read back and replayed move by move.
//
//   # talvorn game record
//   game 1
//   fox engine 5        (or: human, perfect)
//   geese engine 3
//   seed 7
//   opening 4
//   rules seventeen captures=compulsory   (only when they are not the standard rules)
//   max-moves 200
//   start .../.F./......./......./GGGGGGG/GGG/GGG g
//   1. e5-e4 d2-d3
//   2. ...
//   result geese-win fox-trapped
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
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
  int level = 0;         // the engine's level
  bool perfect = false;  // moves from the solved tables rather than the engine's search
  friend bool operator==(const Player&, const Player&) = default;
};

struct GameRecord {
  int number = 1;
  Player fox;
  Player geese;
  std::optional<std::uint64_t> seed;
  int opening = 0;  // how many of the first turns were drawn at random
  int moveLimit = kDefaultMoveLimit;
  // The rules the game is played by; the move limit is moveLimit above (theirs stays the default).
  Rules rules = kStandardRules;
  Position start;
  std::vector<Turn> turns;
  Outcome outcome;  // winner None: the game was left unfinished
  friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// The record of a game so far (the players and the rest of the header are the caller's).
GameRecord recordOf(const Game& game);

// Input is read in lines of bounded length, so that a stream without line breaks cannot fill the
// memory; a longer line is an error, not something to guess the end of.
inline constexpr std::size_t kLongestLine = 4096;
// A record holds games of at most this many moves (the longest move limit a game can be given).
inline constexpr int kMostRecordedMoves = 100000;

enum class LineRead : std::uint8_t { Line, End, TooLong };
// One line without its line break (nor a '\r' before it). TooLong after `longest` characters
// without a break: the line so far is in `line` and the rest of it is left unread.
LineRead readLine(std::istream& in, std::string& line, std::size_t longest = kLongestLine);

// "# talvorn game record": the first line of a record file.
const char* recordHeading();
void writeRecord(std::ostream& out, const GameRecord& record);
// The heading, then every game after a blank line.
void writeRecords(std::ostream& out, std::span<const GameRecord> records);

// Reads a record one game at a time, replaying each under the rules; a malformed line, an
// illegal move or a result the moves do not give throws RecordError naming the line.
class RecordReader {
 public:
  // `unstated`: the rules of a game whose record has no rules line (the standard ones as written).
  explicit RecordReader(std::istream& in, const Rules& unstated = kStandardRules);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next game, or nothing at the end of the record (RecordError if it held no game at all).
  std::optional<GameRecord> next();

 private:
  class Lines;
  std::unique_ptr<Lines> lines_;
  int games_ = 0;
};

std::vector<GameRecord> readRecords(std::istream& in);

// The rules the record's game was played by.
Rules recordRules(const GameRecord& record);

// The record's game replayed under the rules, up to and including turn `turns`.
Game replayGame(const GameRecord& record, std::size_t turns);

// "geese-win fox-trapped", "draw repetition", "unfinished".
std::string resultText(const Outcome& outcome);

}  // namespace talvorn::game
