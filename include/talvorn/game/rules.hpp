// The host's rules of fox and geese on the cross board: who may move where, what a turn is, and
// when the game is over. The geometry is the engine's own (talvorn/board.hpp), so the two always
// agree on what a step and a capture are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "talvorn/board.hpp"

namespace talvorn::game {

inline constexpr int kRepetitionsForDraw = 3;
inline constexpr int kDefaultMoveLimit = 200;
inline constexpr int kStartFoxSquare = 4;

// The rules a game is played by, as one value: when the fox has won, when the game is drawn.
// Every front end, the game, the tables and their checker take the rules from here.
struct Rules {
  int foxWinsBelow = kFewestGeese;               // the fox wins once fewer geese than this are left
  int moveLimit = kDefaultMoveLimit;             // a draw after this many turns; 0 for no limit
  int repetitionsForDraw = kRepetitionsForDraw;  // a draw when a position stands this often

  // The same rules with another threshold: the smaller variants perfect play is solved for.
  constexpr Rules withFoxWinsBelow(int geese) const {
    Rules rules = *this;
    rules.foxWinsBelow = geese;
    return rules;
  }
  constexpr Rules withMoveLimit(int turns) const {
    Rules rules = *this;
    rules.moveLimit = turns;
    return rules;
  }
  friend constexpr bool operator==(const Rules&, const Rules&) = default;
};

inline constexpr Rules kStandardRules{};

enum class Piece : std::uint8_t { Empty, Goose, Fox };
enum class Side : std::uint8_t { Fox, Geese };

constexpr Side opponent(Side side) {
  return side == Side::Fox ? Side::Geese : Side::Fox;
}
const char* sideName(Side side);  // "fox" or "geese"

struct Position {
  std::array<Piece, kSquareCount> squares{};
  Side toMove = Side::Geese;

  int foxSquare() const;  // -1 when there is no fox
  int foxCount() const;
  int gooseCount() const;
  friend bool operator==(const Position&, const Position&) = default;
};

struct PositionHash {
  std::size_t operator()(const Position& position) const noexcept;
};

// Geese on squares 20..32, the fox on square 4, the geese to move.
Position startPosition();

// One step, or one jump of a capture sequence.
struct Action {
  int from = 0;
  int to = 0;
  int over = -1;  // the captured goose's square, -1 for a step

  bool isCapture() const { return over >= 0; }
  friend bool operator==(const Action&, const Action&) = default;
};

// Everything one side does when it is its turn: a step, or one or more captures in a row.
struct Turn {
  Side side = Side::Geese;
  std::vector<Action> actions;
  friend bool operator==(const Turn&, const Turn&) = default;
};

bool adjacent(int a, int b);
// The square a fox jumping from `from` to `to` passes over, or -1 when no line joins them.
int squareBetween(int from, int to);

std::vector<Action> foxCaptures(const Position& position);
std::vector<Action> foxSteps(const Position& position);
std::vector<Action> gooseSteps(const Position& position);
// Every action of the side to move that starts a turn.
std::vector<Action> turnStarts(const Position& position);
// Moves the piece; the side to move is left as it is.
void applyAction(Position& position, const Action& action);

enum class Winner : std::uint8_t { None, Fox, Geese, Draw };
enum class EndReason : std::uint8_t {
  None,
  FoxTrapped,
  FewGeese,
  GeeseStuck,
  Repetition,
  MoveLimit
};

struct Outcome {
  Winner winner = Winner::None;
  EndReason reason = EndReason::None;

  bool over() const { return winner != Winner::None; }
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// A game from a start position under `rules`: the turns played, the capture sequence in progress,
// the positions seen for repetition, and the outcome once it is decided.
class Game {
 public:
  explicit Game(const Position& start, const Rules& rules = kStandardRules);

  const Position& start() const { return history_.front(); }
  const Position& position() const { return position_; }
  Side toMove() const { return position_.toMove; }
  const Outcome& outcome() const { return outcome_; }
  bool over() const { return outcome_.over(); }
  const Rules& rules() const { return rules_; }
  int moveLimit() const { return rules_.moveLimit; }
  int foxWinsBelow() const { return rules_.foxWinsBelow; }
  int movesPlayed() const { return static_cast<int>(turns_.size()); }
  const std::vector<Turn>& turns() const { return turns_; }
  // True after a capture from which the fox may capture again; the turn is still the fox's.
  bool inCaptureSequence() const { return !current_.actions.empty(); }
  const Turn& currentTurn() const { return current_; }
  // How many times the position on the board has stood at the start of a turn.
  int occurrences() const;

  // What the side to move may do now: during a capture sequence only further captures.
  std::vector<Action> legalActions() const;
  // The legal action that moves from `from` to `to`, or why there is none.
  struct Check {
    std::optional<Action> action;
    std::string reason;
  };
  Check check(int from, int to) const;

  // Plays a legal action (throws std::invalid_argument otherwise).
  void play(const Action& action);
  // Ends a capture sequence where the fox stands.
  void stopCaptures();
  // Takes back the capture sequence in progress, or else the last turn. False if nothing to take.
  bool undo();

 private:
  void finishTurn();
  void decideAtTurnStart();

  std::vector<Position> history_;  // the position at the start of every turn, the start first
  // How often each position stands in history_: a repetition is found in one look-up, however
  // long the game.
  std::unordered_map<Position, int, PositionHash> seen_;
  std::vector<Turn> turns_;
  Turn current_;
  Position position_;
  Outcome outcome_;
  Rules rules_;
};

// Plays a move given as the squares it visits: from and to for a step, from and every landing
// square for captures, or only the target when the fox is to move. Either every part is legal
// and played, or nothing is played and the reason is returned. A capture sequence that could go
// on is left open (see Game::inCaptureSequence).
std::optional<std::string> playMove(Game& game, const std::vector<int>& squares);

// A whole turn and the position it leaves, the other side to move.
struct TurnPlay {
  Turn turn;
  Position after;
};

// Every way the side to move can play out its turn from `position` under `rules`: each capture
// sequence once for every point where the fox may stop (d2xd4 and d2xd4xf4), jump by jump in the
// board's order, then each step. A capture that leaves fewer geese than the fox needs ends the
// turn there. `continuing`: the fox is in a capture sequence, and only further captures are open.
// A position the fox has already won has no turns. This is the one list of turns: the game, the
// front ends, the tables and their checker all take it.
std::vector<TurnPlay> turnsFrom(const Position& position, const Rules& rules,
                                bool continuing = false);

// The game's turns from here (turnsFrom), none once it is over; during a capture sequence, the
// ways it can go on.
std::vector<Turn> legalTurns(const Game& game);

// How a position alone ends the game at the start of a turn: too few geese, or the side to move
// without a move; none when play goes on (repetition and the move limit need the game).
Outcome positionOutcome(const Position& position, const Rules& rules);

// The words for a game's end, in one place for every front end.
// "the geese win: the fox cannot move".
std::string describeOutcome(const Outcome& outcome, const Rules& rules = kStandardRules);
// "Draw: the move limit is reached, after 120 moves."
std::string outcomeSentence(const Outcome& outcome, int moves, const Rules& rules = kStandardRules);
// Why a position has no move to play: "the fox is trapped: it can neither step nor capture, so
// the geese have won". For a position whose positionOutcome is over.
std::string explainEnd(const Outcome& outcome, const Rules& rules = kStandardRules);
// "1 move", "120 moves".
std::string movesText(int moves);

}  // namespace talvorn::game
