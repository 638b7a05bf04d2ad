// talvorn play: a game between a person at the terminal (or a script on stdin) and the engine.
#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iostream>
#include <optional>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "help_format.hpp"
#include "interrupt.hpp"
#include "line_editor.hpp"
#include "record_file.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/game/session.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/queries.hpp"
#include "talvorn/requests/score_text.hpp"

namespace talvorn::cli {

namespace {

using game::Side;
using requests::defaultTablesPresent;
using requests::openTables;
using requests::positionValueText;
using requests::probeText;
using requests::scoreNote;

constexpr std::size_t kHintWidth = 96;  // the moves of one value wrap to lines this wide

// The commands listed here are matched by hand in humanTurn, so a change there needs one here too.
// The short forms "exit", "q" and "?" work without being listed.
constexpr const char* kHelp = R"help(Type a move or a command.
  c5-c4        move the goose on c5 to c4 (squares as a-g and 1-7, or as the numbers 0..32)
  d2-d3, d3    move the fox; the fox needs only its target square
  d4xd6        a capture by the fox: it jumps over the goose on d5 onto the empty d6
  d2xd4xf4     a capture sequence; after a capture you may also go on one jump at a time
  stop         end the fox's capture sequence where it stands
  hint         the engine's move for your side, and with the tables every move's value
  undo         take back your last move and the engine's reply
  moves        list your legal moves, every capture sequence with each place to stop
  board        draw the board again
  help         this text
  quit         leave the game)help";
constexpr const char* kScoresHelp =
    R"help(Scores are seen from the side that moves: higher is better for it. A game the engine sees
decided is spelled out, such as "the geese win in 3 moves (this one counted)".)help";

std::string lowered(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for letters outside
  // ASCII, hence the cast to unsigned char first.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmedLine(const std::string& line) {
  // The carriage return is in the set so that a script with Windows line ends works: "  d3\r"
  // becomes "d3". A line of blanks alone gives an empty string, which humanTurn skips.
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

// Runs one game from the introduction to the saved record. play() alternates between engineTurn
// and humanTurn, and both act on the same game, which the session owns and game_ refers to.
class PlaySession {
 public:
  // `header` gives the record of the game its number, seed and opening.
  // `tables`, when there are any, answer the hint and, with `perfect`, play the engine's side.
  PlaySession(const PlayOptions& options, game::Game game, Side human, int level,
              const game::GameRecord& header, std::unique_ptr<solve::Tables> tables, bool perfect)
      : options_(options),
        session_(std::move(game), human,
                 game::EngineOptions{level, options.geeseEvalMode, !options.allowStepBack}),
        level_(level),
        header_(header),
        colour_(colourWanted(options.noColour)),
        echo_(!stdinIsTerminal()),
        tables_(std::move(tables)),
        perfect_(perfect) {
    if (!options.record.empty()) record_.emplace("--record", options.record);
  }

  // Saves the game on both ways out: after a normal end, a quit or an interrupt, and when an
  // exception leaves play(). In the second case the exception goes on to the caller.
  int run() {
    int status = kExitOk;
    try {
      status = play();
    } catch (...) {
      // The game so far is kept whatever ended the session.
      try {
        saveRecord();
      } catch (const WriteError& e) {
        printError("talvorn play", e.what());
      }
      throw;
    }
    // Nothing else has gone wrong on this path, so a write error is left to reach the caller.
    saveRecord();
    return status;
  }

 private:
  int play() {
    introduce();
    showBoard();
    while (!game_.over() && !interrupted()) {
      // The side to move is asked afresh each time round, so a person in the middle of a capture
      // sequence, who is still to move, gets another prompt before the engine replies.
      if (game_.toMove() != session_.person()) {
        engineTurn();
        continue;
      }
      if (!humanTurn()) break;
    }
    // Tested again after the loop because an interrupt can also end it through humanTurn, which
    // returns false when the read is cut short.
    if (interrupted()) {
      fmt::print("\nInterrupted: the game is left unfinished.\n");
      return interruptedStatus();
    }
    // Reached after a quit or the end of input as well; announceEnd then prints nothing, as the
    // game is not over.
    announceEnd();
    return kExitOk;
  }

  void introduce() {
    if (perfect_) {
      fmt::print(
          "TALVORN fox and geese. You play the {}; perfect play from the tables in {} plays the "
          "{}.\n",
          game::sideName(session_.person()), tables_->directory().string(),
          game::sideName(game::opponent(session_.person())));
    } else {
      fmt::print("TALVORN fox and geese. You play the {}; the engine plays the {} at level {}.\n",
                 game::sideName(session_.person()),
                 game::sideName(game::opponent(session_.person())), level_);
    }
    // True for a resumed game that already has moves; a game starting fresh from a position has
    // played none.
    if (game_.movesPlayed() > 0)
      fmt::print("The game goes on after {}.\n", game::movesText(game_.movesPlayed()));
    fmt::print("Type a move such as {}, or help, hint, undo, quit.\n\n",
               session_.person() == Side::Geese ? "c5-c4" : "d2-d3 or d4xd6");
  }

  std::vector<std::string> notes() const {
    const game::Position& p = game_.position();
    // One note for each row of the board, blank where there is nothing to say. The fixed indexes
    // below must stay under kRows.
    std::vector<std::string> lines(game::kRows);
    // movesPlayed counts the finished moves, so the one about to be made is the next: after 12
    // moves this reads "move 13".
    lines[0] =
        fmt::format("move {}, {} to move", game_.movesPlayed() + 1, game::sideName(game_.toMove()));
    lines[1] =
        fmt::format("geese {} (the fox wins below {})", p.gooseCount(), game_.foxWinsBelow());
    if (!game_.turns().empty()) {
      const game::Turn& last = game_.turns().back();
      lines[2] = fmt::format("last: {} {}", game::sideName(last.side), game::formatTurn(last));
    }
    if (game_.moveLimit() > 0) lines[3] = fmt::format("draw after move {}", game_.moveLimit());
    if (colour_) lines[5] = "o: the square it left, x: a goose taken";
    return lines;
  }

  void showBoard() {
    BoardView view;
    view.colour = colour_;
    view.notes = notes();
    view.lines = game_.rules().lines;
    // During a capture sequence the unfinished turn is the one to mark, as it is not yet the last
    // of the finished turns. Before the first move there is nothing to mark and the pointer stays
    // null.
    const game::Turn* last = game_.inCaptureSequence() ? &game_.currentTurn()
                             : game_.turns().empty()   ? nullptr
                                                       : &game_.turns().back();
    view.lastTurn = last;
    fmt::print("\n{}\n", drawBoard(game_.position(), view));
    checkOutput();
  }

  void engineTurn() {
    if (perfect_) {
      perfectTurn();
      return;
    }
    // Taken before the engine plays, because afterwards the other side is to move and both the
    // name and the score note would be for the wrong one.
    const Side side = game_.toMove();
    const auto begin = std::chrono::steady_clock::now();
    const game::EngineTurn turn = session_.playEngine();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // play() calls this only while the game is not over, so a missing move means broken logic and
    // not a normal end.
    if (!turn.found) throw std::logic_error("the engine found no move");
    fmt::print("The engine ({}) plays {}   score {} ({})   ({:.2f} s)\n", game::sideName(side),
               game::formatTurn(turn.turn), turn.score, scoreNote(turn.score, side), seconds);
    showBoard();
  }

  // The tables' move, played whole: a capture sequence stops where the tables stop it.
  void perfectTurn() {
    // Kept from before the move for the message, since the turn passes on once the move is
    // complete.
    const Side side = game_.toMove();
    const requests::PerfectAnswer answer =
        requests::perfectAnswer(*tables_, game_.position(), solve::positionsOf(game_));
    if (answer.ranked.empty()) throw std::logic_error("the tables give no move");
    const solve::PerfectMove& move = answer.ranked.front();
    for (const game::Action& action : move.turn.actions)
      game_.play(action);
    // The tables may stop where another jump is still possible. The game would then stay in the
    // sequence with the same side to move, so it is ended explicitly. If the last jump already
    // ended the turn, nothing is left to stop.
    if (game_.inCaptureSequence()) game_.stopCaptures();
    fmt::print("The tables ({}) play {}   {} for the {}\n", game::sideName(side),
               game::formatTurn(move.turn), probeText(move.result), game::sideName(side));
    showBoard();
  }

  // Every move of the side to move with its value in the tables, moves of one value on a line.
  void showTableValues() const {
    // Without tables the hint is the engine's move alone.
    if (!tables_) return;
    const game::Position& position = game_.position();
    if (game_.inCaptureSequence()) {
      fmt::print("The tables value whole moves; ask again after the capture sequence.\n");
      return;
    }
    requests::PerfectAnswer answer;
    try {
      answer = requests::perfectAnswer(*tables_, position, solve::positionsOf(game_));
    } catch (const requests::TablesUnavailable& e) {
      fmt::print("Not in the tables: {}.\n", e.what());
      return;
    }
    const std::vector<solve::PerfectMove>& moves = answer.ranked;
    if (moves.empty()) return;
    fmt::print("The tables: {}.\n", positionValueText(position, answer.value));
    // A vector and not a map, so that the lines keep the order in which their values first appear
    // in the ranking instead of being sorted by text.
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;  // value, its moves
    for (const solve::PerfectMove& move : moves) {
      const std::string text = probeText(move.result);
      auto line =
          std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return l.first == text; });
      // insert returns the place of the new entry, so the push below works the same for a new
      // value and a known one.
      if (line == lines.end()) line = lines.insert(lines.end(), {text, {}});
      line->second.push_back(game::formatTurn(move.turn));
    }
    // The widest value plus its colon sets the column where the moves begin, so the lists line up
    // below each other.
    std::size_t width = 0;
    for (const auto& line : lines)
      width = std::max(width, line.first.size() + 1);
    for (const auto& [kept, turns] : lines) {
      std::string text = fmt::format("  {:<{}}", kept + ":", width);
      const std::size_t indent = text.size();
      std::size_t column = indent;
      for (const std::string& turn : turns) {
        // The 1 is the space before the move. At column 90 a move of five characters ends at 96
        // and still fits, while one of six would reach 97 and wraps. The second test keeps a move
        // too long for any line from wrapping again right after the indent.
        if (column + 1 + turn.size() > kHintWidth && column > indent) {
          text += '\n';
          text += std::string(indent, ' ');
          column = indent;
        }
        text += ' ';
        text += turn;
        column += 1 + turn.size();
      }
      fmt::print("{}\n", text);
    }
  }

  std::string prompt() const {
    // Within a sequence the fox's square is fixed, so the possible targets are enough to choose
    // from. "or stop" is offered only where stop() would accept it.
    if (game_.inCaptureSequence()) {
      std::string options;
      for (const game::Action& a : game_.legalActions()) {
        if (!options.empty()) options += ", ";
        options += game::squareName(a.to);
      }
      return fmt::format("The fox may capture again from {} (to {}){}: ",
                         game::squareName(game_.position().foxSquare()), options,
                         game_.mayStopCaptures() ? ", or stop" : "");
    }
    return fmt::format("Your move ({}): ", game::sideName(session_.person()));
  }

  // One line of input handled; false when the session ends (quit or end of input).
  bool humanTurn() {
    std::string line;
    const game::LineRead read = reader_.read(prompt(), line);
    // Counted before the checks, so that the message about an overlong line names that very line,
    // counting from 1.
    ++inputLines_;
    // Ends the session instead of asking again. The exception passes through run(), which saves
    // the game so far first.
    if (read == game::LineRead::TooLong) {
      throw UsageError(fmt::format("input line {} is longer than {} characters", inputLines_,
                                   game::kLongestLine));
    }
    if (read == game::LineRead::End) {
      // An interrupt can also end the read. play() has its own message for that, so this one is
      // held back.
      if (!interrupted()) fmt::print("\nEnd of input: the game is left unfinished.\n");
      return false;
    }
    const std::string input = trimmedLine(line);
    // Printed after the prompt, so the output of a scripted game reads like one typed in. The text
    // is escaped because it is raw input.
    if (echo_) fmt::print("{}\n", game::escaped(input));
    // Lower case serves to recognise commands; a move is passed on below as it was typed.
    const std::string command = lowered(input);
    // An empty line is no error: true keeps the session going, and the loop prompts again.
    if (command.empty()) return true;
    if (command == "quit" || command == "exit" || command == "q") {
      fmt::print("You leave the game.\n");
      return false;
    }
    if (command == "help" || command == "?") {
      fmt::print("{}\n{}\n{}\n", kHelp, wrapText(game::rulesInWords(game_.rules()), kHintWidth, 0),
                 kScoresHelp);
    } else if (command == "board") {
      showBoard();
    } else if (command == "moves") {
      listMoves();
    } else if (command == "hint") {
      hint();
    } else if (command == "undo") {
      undo();
    } else if (command == "stop") {
      stop();
    } else {
      // Whatever is not a command is taken for a move, so a misspelt command gets its answer from
      // the move parser.
      humanMove(input);
    }
    return true;
  }

  // Input can fail in two ways: the text cannot be read as squares, which throws, or the move
  // breaks the rules, which comes back as a message. After either the person is simply asked
  // again.
  void humanMove(const std::string& input) {
    std::optional<std::string> error;
    try {
      error = game::playMove(game_, game::parseSquareList(input));
    } catch (const game::NotationError& e) {
      fmt::print("Not understood: {}. Type help for the commands.\n", e.what());
      return;
    }
    if (error) {
      fmt::print("Illegal move: {}.\n", *error);
      return;
    }
    showBoard();
  }

  void listMoves() const {
    std::string text;
    for (const game::Turn& turn : game::legalTurns(game_)) {
      text += ' ';
      text += game::formatTurn(turn);
    }
    // In a capture sequence the turn may also end without a further jump, which is no move in the
    // list, so it is mentioned separately.
    fmt::print("Your legal moves:{}{}\n", text, game_.mayStopCaptures() ? ", or stop" : "");
  }

  void hint() {
    const game::EngineTurn turn = session_.hint();
    if (!turn.found) {
      fmt::print("The engine sees no move for you.\n");
    } else {
      fmt::print("Hint: {}   score {} ({})\n", game::formatTurn(turn.turn), turn.score,
                 scoreNote(turn.score, session_.person()));
    }
    // Runs even when the engine found no move, since the tables are a separate source.
    showTableValues();
  }

  // Both refusals leave the game as it is: one when no sequence is under way, the other when the
  // rules make the fox go on capturing.
  void stop() {
    if (!game_.inCaptureSequence()) {
      fmt::print("There is no capture sequence to stop.\n");
      return;
    }
    if (!game_.mayStopCaptures()) {
      fmt::print("Under these rules the fox must go on capturing.\n");
      return;
    }
    game_.stopCaptures();
    showBoard();
  }

  void undo() {
    switch (session_.undo()) {
      // Nothing has changed in this case, so it returns without drawing the board; the other two
      // leave the switch to show the restored position.
      case game::Session::Undone::Nothing:
        fmt::print("There is no move of yours to take back.\n");
        return;
      case game::Session::Undone::CaptureSequence:
        fmt::print("The capture sequence is taken back.\n");
        break;
      case game::Session::Undone::PersonsTurn:
        fmt::print("Your last move is taken back.\n");
        break;
    }
    showBoard();
  }

  void announceEnd() {
    // The game can also be left unfinished, by a quit or at the end of input, and then there is no
    // result to announce.
    if (game_.over()) {
      std::string text = game::describeOutcome(game_.outcome(), game_.rules());
      // The outcome text begins a sentence here, hence the capital. As with tolower, the cast
      // keeps the argument in the range toupper accepts.
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      const game::Winner winner = game_.outcome().winner;
      const bool humanWon = (winner == game::Winner::Fox && session_.person() == Side::Fox) ||
                            (winner == game::Winner::Geese && session_.person() == Side::Geese);
      const char* verdict = winner == game::Winner::Draw ? ""
                            : humanWon                   ? " You win."
                                                         : " You lose.";
      fmt::print("Game over after {}. {}.{}\n", game::movesText(game_.movesPlayed()), text,
                 verdict);
    }
  }

  void saveRecord() {
    // Does nothing without --record, and nothing once the file has taken a game, so the session
    // adds at most one.
    if (!record_ || record_->games() > 0) return;
    game::GameRecord record = game::recordOf(game_);
    // The game itself knows only its moves and rules, so these three come from the header. A
    // resumed game thereby keeps its number, seed and opening.
    record.number = header_.number;
    record.seed = header_.seed;
    record.opening = header_.opening;
    // A side played from the tables has no level, so it is stored as 0 with the perfect flag set.
    // runPlay reads that flag when the game is resumed.
    const game::Player engine{false, perfect_ ? 0 : level_, perfect_};
    const game::Player person{true, 0};
    record.fox = session_.person() == Side::Fox ? person : engine;
    record.geese = session_.person() == Side::Geese ? person : engine;
    record_->add(record);
    fmt::print("The game is recorded in {}.\n", game::escaped(record_->path()));
  }

  PlayOptions options_;
  game::Session session_;
  // Refers into session_, so it must be declared after it: members are initialised in the order of
  // their declaration. A moved PlaySession would still refer to the old object's game.
  game::Game& game_ = session_.game();
  int level_;
  game::GameRecord header_;
  bool colour_;
  bool echo_;
  PromptReader reader_;
  int inputLines_ = 0;
  std::optional<RecordFile> record_;
  std::unique_ptr<solve::Tables> tables_;
  bool perfect_;
};

}  // namespace

// The recorded game to go on with, checked before anything is played.
game::GameRecord resumedRecord(const PlayOptions& o) {
  game::GameRecord record;
  try {
    record = readRecordedGame(o.resume, o.resumeGame);
  } catch (const UsageError& e) {
    const std::string what = e.what();
    // Messages that already begin with an option name pass unchanged; the others get "--resume: "
    // in front so that the reader knows which option they concern. rfind with position 0 tests
    // just the start of the text.
    throw UsageError(what.rfind("--", 0) == 0 ? what : "--resume: " + what);
  }
  if (record.outcome.over()) {
    throw UsageError(
        fmt::format("--resume: game {} of {} is over ({}); only a game not yet over can go on",
                    record.number, game::escaped(o.resume), game::resultText(record.outcome)));
  }
  return record;
}

// The side a person played in the record, if exactly one side was a person.
std::optional<Side> recordedPerson(const game::GameRecord& record) {
  // Equal flags mean two persons or none, and neither case says which side to take. runPlay then
  // falls back to the geese.
  if (record.fox.human == record.geese.human) return std::nullopt;
  return record.fox.human ? Side::Fox : Side::Geese;
}

bool rulesGiven(const PlayOptions& o) {
  // Leaves out --fox-wins-below on purpose: checkResumedRules compares that one differently when
  // it stands alone.
  return o.rules != "standard" || !o.ruleChanges.empty();
}

// The rules the command line gives, the move limit left at its default as in a record.
game::Rules commandLineRules(const PlayOptions& o) {
  game::Rules rules = rulesOption(o.rules, o.ruleChanges);
  // Applied last, so that the option wins over the threshold of the preset and of any --rule.
  if (o.foxWinsBelow) rules.foxWinsBelow = *o.foxWinsBelow;
  return rules;
}

// The options that gave the rules, as a person typed them.
std::string rulesOptionNames(const PlayOptions& o) {
  std::vector<std::string> names;
  if (o.rules != "standard") names.emplace_back("--rules");
  if (!o.ruleChanges.empty()) names.emplace_back("--rule");
  if (o.foxWinsBelow) names.emplace_back("--fox-wins-below");
  std::string text;
  for (const std::string& name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A resumed game goes on by its record's rules. Rules given beside it may only say the same: all
// of them when a preset or a rule is named, the threshold alone when only --fox-wins-below is.
void checkResumedRules(const PlayOptions& o, const game::GameRecord& record) {
  // With no rules on the command line there is nothing to contradict the record.
  if (!rulesGiven(o) && !o.foxWinsBelow) return;
  const game::Rules given = commandLineRules(o);
  // With --fox-wins-below 5 alone, a record with threshold 5 is accepted whatever its other rules
  // are. Add --rules or --rule and the complete rules must be equal.
  const bool same =
      rulesGiven(o) ? given == record.rules : given.foxWinsBelow == record.rules.foxWinsBelow;
  if (same) return;
  throw UsageError(fmt::format(
      "--resume: game {} of {} is played by the rules '{}', and the command line gives '{}' "
      "({}); leave that out to go on by the record's rules",
      record.number, game::escaped(o.resume), game::rulesText(record.rules), game::rulesText(given),
      rulesOptionNames(o)));
}

int runPlay(const PlayOptions& options) {
  if (!options.resume.empty() && !options.position.empty())
    throw UsageError("--resume and --position cannot go together");
  // A resumeGame of 0 means that --game was not given.
  if (options.resume.empty() && options.resumeGame != 0)
    throw UsageError("--game goes with --resume");
  if (options.perfect && options.level)
    throw UsageError("--perfect and --level cannot go together");
  const game::Rules rules = commandLineRules(options).withMoveLimit(options.maxMoves);
  game::GameRecord header;
  std::optional<game::Game> game;
  Side human = Side::Geese;
  // The level is settled in steps, each overriding the one before: this default, the engine's
  // level in a resumed record, then --level.
  int level = requests::kPlayLevel;
  bool perfect = options.perfect;
  if (!options.resume.empty()) {
    header = resumedRecord(options);
    checkResumedRules(options, header);
    // Replays all recorded turns, so play goes on from the last position with its history and not
    // from a bare position.
    game.emplace(game::replayGame(header, header.turns.size()));
    human = recordedPerson(header).value_or(Side::Geese);
    // The engine is the side opposite the person. If the record has persons on both sides, this
    // one is human too, and the default level stays.
    const game::Player& engine = human == Side::Fox ? header.geese : header.fox;
    if (!engine.human) level = engine.level;
    // The game goes on by the tables if that is how it was played, unless --level asks for the
    // engine instead.
    if (!engine.human && engine.perfect && !options.level) perfect = true;
  } else {
    const game::Position start = options.position.empty()
                                     ? game::startPosition(rules)
                                     : positionArgument(options.position, "", false, rules);
    game.emplace(start, rules);
  }
  // Comes after the record has been read, so it can change sides while the level is kept. If the
  // record has an engine fox at level 4, --human fox makes the engine play the geese at level 4.
  if (!options.human.empty()) human = requests::sideFrom(options.human, requests::option::kHuman);
  if (options.level) level = *options.level;
  // Asked for, the tables must hold the whole game; found unasked, they only add to the hint.
  const bool tablesAsked = perfect || !options.tables.empty() || options.foxWinsBelow;
  std::unique_ptr<solve::Tables> tables;
  // The rules are taken from the game and not from the command line, so for a resumed game the
  // tables follow the record's rules.
  if (tablesAsked || defaultTablesPresent()) tables = openTables({options.tables, game->rules()});
  // Refused here, before the game starts, as `move --perfect` refuses it.
  if (tablesAsked) requests::perfectAnswer(*tables, game->position());
  catchInterrupts();
  // The game and the tables are moved into the session, so neither may be used here afterwards.
  PlaySession session(options, std::move(*game), human, level, header, std::move(tables), perfect);
  return session.run();
}

}  // namespace talvorn::cli
