/*
 * Reads and writes games as text and rebuilds a playable Game from what was read. Reading goes
 * line by line: RecordReader::next() finds where a game begins, then Lines::readGame() takes
 * header lines up to the start position and plays the moves on a real Game, so a record is
 * accepted once its moves are legal and its result agrees with the replay. The writer puts the
 * rules and the move limit ahead of the start position because the reader builds its Game there.
 * The limit travels apart from the rules, and recordRules() joins the two.
 */
#include "talvorn/game/record.hpp"

#include <charconv>
#include <sstream>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {

namespace {

// The leading '#' makes the heading a comment to the reader, so a record reads the same without
// it.
constexpr const char* kHeading = "# talvorn game record";

struct ResultName {
  Outcome outcome;
  const char* text;
};

// Serves both directions: result() looks up a text and resultText() an outcome. An ending without
// a row here would be written as "unfinished" and then refused on reading.
constexpr ResultName kResultNames[] = {
    {{Winner::Geese, EndReason::FoxTrapped}, "geese-win fox-trapped"},
    {{Winner::Fox, EndReason::FewGeese}, "fox-win few-geese"},
    {{Winner::Fox, EndReason::GeeseStuck}, "fox-win geese-stuck"},
    {{Winner::Draw, EndReason::Repetition}, "draw repetition"},
    {{Winner::Draw, EndReason::MoveLimit}, "draw move-limit"},
    {{Winner::None, EndReason::None}, "unfinished"},
};

std::string playerText(const Player& player) {
  if (player.human) return "human";
  return player.perfect ? "perfect" : "engine " + std::to_string(player.level);
}

}  // namespace

// The lines of a record, blank lines and comments skipped; every error names the line it is on.
class RecordReader::Lines {
 public:
  Lines(std::istream& in, const Rules& unstated) : in_(in), unstated_(unstated) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw RecordError("line " + std::to_string(line_) + ": " + what);
  }

  // The next line that is not blank or a comment, split into its first word and the rest.
  bool next(std::string& key, std::string& rest) {
    std::string text;
    for (;;) {
      const LineRead read = readLine(in_, text);
      if (read == LineRead::End) return false;
      // Counted before the length check, and for blank and comment lines too, so that messages
      // give the line's true place in the input.
      ++line_;
      if (read == LineRead::TooLong)
        fail("the line is longer than " + std::to_string(kLongestLine) + " characters");
      std::istringstream words(text);
      if (!(words >> key) || key.front() == '#') continue;
      std::getline(words >> std::ws, rest);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.pop_back();
      return true;
    }
  }

  // from_chars skips no spaces and takes no plus sign, and the end check refuses leftovers: "12x"
  // stops after 12 and fails. Empty text and overflow fail through the error code.
  long long number(const std::string& text, long long low, long long high, const char* what) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high)
      fail(std::string(what) + " " + quote(text) + " is not a number from " + std::to_string(low) +
           " to " + std::to_string(high));
    return value;
  }

  // Kept apart from number() because the upper half of the range does not fit a long long. A minus
  // sign is refused for an unsigned type.
  std::uint64_t seed(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
      fail("seed " + quote(text) + " is not a whole number from 0 to 2^64 - 1");
    return value;
  }

  Player player(const std::string& text) {
    if (text == "human") return Player{true, 0};
    if (text == "perfect") return Player{false, 0, true};
    if (text.rfind("engine ", 0) == 0)
      return Player{false, static_cast<int>(number(text.substr(7), 0, 99, "level"))};
    fail("a player is 'human', 'perfect' or 'engine LEVEL', not " + quote(text));
  }

  Outcome result(const std::string& text) {
    for (const ResultName& name : kResultNames) {
      if (text == name.text) return name.outcome;
    }
    fail("unknown result " + quote(text));
  }

  // Plays one token as one whole turn. After a refusal the message still names the right side,
  // because playMove() leaves the game as it found it.
  void playTurn(Game& game, const std::string& token) {
    const int turn = game.movesPlayed() + 1;
    if (game.over())
      fail("move " + std::to_string(turn) + " " + quote(token) + " comes after the game is over");
    if (turn > kMostRecordedMoves)
      fail("a game holds at most " + std::to_string(kMostRecordedMoves) + " moves");
    std::optional<std::string> error;
    try {
      error = playMove(game, parseSquareList(token));
    } catch (const NotationError& e) {
      error = e.what();
    }
    if (error) {
      fail("move " + std::to_string(turn) + " (" + sideName(game.toMove()) + ") " + quote(token) +
           ": " + *error);
    }
    // The token has no more squares but another jump is open, so the fox stopped early. The turn
    // must be closed here, or the goose move in the next token would be checked as part of the
    // fox's turn.
    if (game.inCaptureSequence()) {
      if (!game.mayStopCaptures()) {
        fail("move " + std::to_string(turn) + " " + quote(token) +
             ": under these rules the fox must go on capturing");
      }
      game.stopCaptures();
    }
  }

  // The number counts pairs of turns: after 4 turns 4 / 2 + 1 gives "3.", and after 5 it is "3."
  // again, so a pair may be split over two lines.
  void readMoveLine(Game& game, const std::string& key, const std::string& rest) {
    const std::string expected = std::to_string(game.movesPlayed() / 2 + 1) + ".";
    if (key != expected) fail("expected move number '" + expected + "', found " + quote(key));
    std::istringstream tokens(rest);
    std::string token;
    int count = 0;
    while (tokens >> token) {
      if (++count > 2) fail("a move line holds one or two moves");
      playTurn(game, token);
    }
    if (count == 0) fail("a move line holds one or two moves");
  }

  // The position is parsed under the rules read so far, so a rules line has to come before it.
  void readStart(GameRecord& record, const std::string& rest) {
    try {
      const ParsedPosition parsed = parsePosition(rest, record.rules);
      if (!parsed.sideGiven) fail("the start position must end with the side to move");
      record.start = parsed.position;
    } catch (const NotationError& e) {
      fail(std::string("start position: ") + e.what());
    }
  }

  // Header lines may come in any order, and a repeated one replaces the earlier value. A max-moves
  // of 0 sets no limit in the Game, though playTurn() still stops at kMostRecordedMoves.
  void readHeader(GameRecord& record, const std::string& key, const std::string& rest) {
    if (key == "fox") {
      record.fox = player(rest);
    } else if (key == "geese") {
      record.geese = player(rest);
    } else if (key == "seed") {
      record.seed = seed(rest);
    } else if (key == "opening") {
      record.opening = static_cast<int>(number(rest, 0, 1000, "opening"));
    } else if (key == "rules") {
      try {
        record.rules = parseRulesText(rest);
      } catch (const RulesError& e) {
        fail(e.what());
      }
    } else if (key == "max-moves") {
      record.moveLimit = static_cast<int>(number(rest, 0, kMostRecordedMoves, "max-moves"));
    } else {
      fail("unknown line " + quote(key));
    }
  }

  // The optional game marks the stage: empty while headers are read, filled by the start line,
  // after which headers are refused. Input that ends before a result line is an error, not a
  // shorter game.
  GameRecord readGame(const std::string& numberText) {
    GameRecord record;
    record.rules = unstated_;
    record.number = static_cast<int>(number(numberText, 1, 1000000000, "game number"));
    std::optional<Game> game;
    std::string key;
    std::string rest;
    while (next(key, rest)) {
      if (key == "result") {
        if (!game) fail("the result comes before the start position");
        record.outcome = result(rest);
        // The replay has the last word: "unfinished" is refused when the moves ended the game, and
        // a win when they did not.
        if (record.outcome != game->outcome()) {
          fail("the result says " + quote(rest) + " but the moves give '" +
               resultText(game->outcome()) + "'");
        }
        record.turns = game->turns();
        return record;
      }
      if (game && !key.empty() && key.back() == '.') {
        readMoveLine(*game, key, rest);
      } else if (game) {
        fail("expected a move line or the result, found " + quote(key));
      } else if (key == "start") {
        readStart(record, rest);
        game.emplace(record.start, recordRules(record));
      } else {
        readHeader(record, key, rest);
      }
    }
    fail("the game ends without a result line");
  }

 private:
  std::istream& in_;
  Rules unstated_;
  int line_ = 0;
};

// The limit inside the rules is set to the default, as recordOf() does, so that records compare
// alike; the limit in force is the record's own moveLimit.
RecordReader::RecordReader(std::istream& in, const Rules& unstated)
    : lines_(std::make_unique<Lines>(in, unstated.withMoveLimit(kDefaultMoveLimit))) {}
RecordReader::~RecordReader() = default;

// Input that ends before its first game is an error; after at least one game it is the normal end.
std::optional<GameRecord> RecordReader::next() {
  std::string key;
  std::string rest;
  if (!lines_->next(key, rest)) {
    if (games_ == 0) throw RecordError("the record holds no game");
    return std::nullopt;
  }
  if (key != "game") lines_->fail("expected 'game N' to begin a game, found " + quote(key));
  ++games_;
  return lines_->readGame(rest);
}

// Takes characters straight from the stream buffer so that the length is checked before each one
// is stored. With longest at 10, a line of 10 characters passes and an eleventh gives TooLong,
// with the remainder left unread. A carriage return counts towards the length, as it is removed
// only at the end.
LineRead readLine(std::istream& in, std::string& line, std::size_t longest) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr || !in.good()) return LineRead::End;
  using Traits = std::char_traits<char>;
  for (;;) {
    const Traits::int_type c = buffer->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      // A last line without a newline is still returned, and the next call then reports End
      // because the stream is no longer good. As with std::getline, failbit is added when nothing
      // was read.
      in.setstate(std::ios::eofbit);
      if (line.empty()) {
        in.setstate(std::ios::failbit);
        return LineRead::End;
      }
      break;
    }
    if (Traits::to_char_type(c) == '\n') break;
    if (line.size() == longest) return LineRead::TooLong;
    line += Traits::to_char_type(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::Line;
}

const char* recordHeading() {
  return kHeading;
}

std::string resultText(const Outcome& outcome) {
  for (const ResultName& name : kResultNames) {
    if (name.outcome == outcome) return name.text;
  }
  return "unfinished";
}

GameRecord recordOf(const Game& game) {
  GameRecord record;
  record.moveLimit = game.moveLimit();
  // The limit is the record's own line; the rules keep the default so that records compare alike.
  record.rules = game.rules().withMoveLimit(kDefaultMoveLimit);
  record.start = game.start();
  record.turns = game.turns();
  record.outcome = game.outcome();
  return record;
}

void writeRecord(std::ostream& out, const GameRecord& record) {
  out << "game " << record.number << '\n';
  out << "fox " << playerText(record.fox) << '\n';
  out << "geese " << playerText(record.geese) << '\n';
  if (record.seed) out << "seed " << *record.seed << '\n';
  if (record.opening > 0) out << "opening " << record.opening << '\n';
  // A standard game's record says nothing of its rules, so that it reads as it always did.
  if (const std::string rules = rulesText(record.rules); rules != rulesText(kStandardRules))
    out << "rules " << rules << '\n';
  out << "max-moves " << record.moveLimit << '\n';
  out << "start " << formatPosition(record.start) << '\n';
  for (std::size_t i = 0; i < record.turns.size(); i += 2) {
    out << (i / 2 + 1) << ". " << formatTurn(record.turns[i]);
    if (i + 1 < record.turns.size()) out << ' ' << formatTurn(record.turns[i + 1]);
    out << '\n';
  }
  out << "result " << resultText(record.outcome) << '\n';
}

void writeRecords(std::ostream& out, std::span<const GameRecord> records) {
  out << kHeading << '\n';
  for (const GameRecord& record : records) {
    out << '\n';
    writeRecord(out, record);
  }
}

std::vector<GameRecord> readRecords(std::istream& in) {
  RecordReader reader(in);
  std::vector<GameRecord> records;
  while (std::optional<GameRecord> record = reader.next())
    records.push_back(std::move(*record));
  return records;
}

Rules recordRules(const GameRecord& record) {
  return record.rules.withMoveLimit(record.moveLimit);
}

Game replayGame(const GameRecord& record, std::size_t turns) {
  Game game(record.start, recordRules(record));
  for (std::size_t i = 0; i < turns && i < record.turns.size(); ++i) {
    for (const Action& action : record.turns[i].actions)
      game.play(action);
    // play() closes a turn itself when no jump is left, so a sequence still open here means the
    // recorded turn stopped early.
    if (game.inCaptureSequence()) game.stopCaptures();
  }
  return game;
}

}  // namespace talvorn::game
