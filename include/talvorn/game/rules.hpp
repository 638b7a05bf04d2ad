// The host's rules of fox and geese on the cross board: who may move where, what a turn is, and
// when the game is over. The geometry is the engine's own (talvorn/board.hpp), so the two always
// agree on what a step and a capture are.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "talvorn/board.hpp"

namespace talvorn::game {

inline constexpr int kRepetitionsForDraw = 3;
inline constexpr int kDefaultMoveLimit = 200;
inline constexpr int kStartFoxSquare = 4;
// Rules::foxStart when the fox's first turn places it on a square of its choice.
inline constexpr int kFoxChooses = -1;

enum class Piece : std::uint8_t { Empty, Goose, Fox };
enum class Side : std::uint8_t { Fox, Geese };

// A set of squares, bit s for square s.
using SquareMask = std::uint64_t;
constexpr SquareMask squareBit(int square) {
  return SquareMask{1} << square;
}
constexpr SquareMask squaresFrom(int first, int last) {
  SquareMask mask = 0;
  for (int s = first; s <= last; ++s)
    mask |= squareBit(s);
  return mask;
}
// Rows 5 to 7; the larger flocks add a4 and g4, then b4 and f4.
inline constexpr SquareMask kThirteenGeese = squaresFrom(20, 32);
inline constexpr SquareMask kFifteenGeese = kThirteenGeese | squareBit(13) | squareBit(19);
inline constexpr SquareMask kSeventeenGeese = kFifteenGeese | squareBit(14) | squareBit(18);
// The most geese a start position may hold under any rules.
inline constexpr int kMostGeese = 17;

// Forward for a goose is towards row 1, the fox's side of the board (the geese start on rows 5-7).
enum class GooseSteps : std::uint8_t { AnyDirection, NeverBackward };
enum class BoardLines : std::uint8_t { AsDrawn, Orthogonal };
// Compulsory: a fox that can capture must, and may stop after any jump. ToTheEnd: it must go on
// for as long as a further capture is open.
enum class Captures : std::uint8_t { Optional, Compulsory, ToTheEnd };

// The rules a game is played by, as one value: the start, who may move where, when the fox has
// won, when the game is drawn. Every front end, the game, the tables and their checker take the
// rules from here; their names and values as text are read and written by parseRules/rulesText.
struct Rules {
  SquareMask startGeese = kThirteenGeese;
  int foxStart = kStartFoxSquare;  // kFoxChooses: the fox's first turn places it
  Side firstToMove = Side::Geese;
  GooseSteps gooseSteps = GooseSteps::AnyDirection;
  BoardLines lines = BoardLines::AsDrawn;
  Captures captures = Captures::Optional;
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
  // True when the pieces move and capture as in the standard game (the thresholds aside): the
  // engine's own rules, so its every move is legal here.
  constexpr bool standardMovement() const {
    return startGeese == kThirteenGeese && foxStart == kStartFoxSquare &&
           firstToMove == Side::Geese && gooseSteps == GooseSteps::AnyDirection &&
           lines == BoardLines::AsDrawn && captures == Captures::Optional;
  }
  friend constexpr bool operator==(const Rules&, const Rules&) = default;
};

inline constexpr Rules kStandardRules{};
inline constexpr Rules kFifteenRules = [] {
  Rules rules;
  rules.startGeese = kFifteenGeese;
  rules.gooseSteps = GooseSteps::NeverBackward;
  return rules;
}();
inline constexpr Rules kSeventeenRules = [] {
  Rules rules = kFifteenRules;
  rules.startGeese = kSeventeenGeese;
  return rules;
}();

// Rules given as text that name no preset or rule, or no value a rule takes; the message names
// the word that is wrong and the words that would do.
class RulesError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The one reading of rules as text, for every front end: a preset ("standard", "fifteen",
// "seventeen"), then single rules changed as name=value ("captures=compulsory"). The move limit
// and repetition are not among them: they are options of their own wherever a game is played.
Rules rulesPreset(std::string_view name);
void changeRule(Rules& rules, std::string_view name, std::string_view value);
Rules parseRules(std::string_view preset, const std::vector<std::string>& changes = {});
// "seventeen captures=compulsory": a preset and the rules that differ from it, read back by
// parseRulesText. The move limit and repetition are left out.
std::string rulesText(const Rules& rules);
Rules parseRulesText(std::string_view text);
// "standard", "fifteen", "seventeen".
std::vector<std::string> rulePresetNames();
// Each rule's name with the values it takes, one line each: for help texts.
std::vector<std::string> ruleHelpLines();
// Each rule as a client offers it for choosing: its name, what it decides, what it takes in
// words, and the values it takes by name (a start of geese may also be given as squares).
struct RuleDescription {
  std::string name;
  std::string about;  // "who moves first"
  std::string takes;  // "geese, fox (the side that moves first)"
  std::vector<std::string> values;
};
std::vector<RuleDescription> ruleDescriptions();
// Each rule's name and its value under `rules` as text, in the order of ruleDescriptions.
std::vector<std::pair<std::string, std::string>> ruleValues(const Rules& rules);
// How the pieces move and when the game ends under `rules`, in sentences a player reads (play's
// help): the rules as they are, not a fixed text.
std::string rulesInWords(const Rules& rules);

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

// Geese on squares 20..32, the fox on square 4, the geese to move; or the start `rules` give.
Position startPosition();
Position startPosition(const Rules& rules);

// One step, or one jump of a capture sequence, or the fox's placement when it chooses its start.
struct Action {
  int from = 0;  // -1 for the fox's placement
  int to = 0;
  int over = -1;  // the captured goose's square, -1 for a step

  bool isCapture() const { return over >= 0; }
  bool isPlacement() const { return from < 0; }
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

// Whether a piece may step from `from` to the adjacent `to` under `rules`: along a line they allow,
// and for a goose not backward when they forbid it.
bool stepAllowed(const Rules& rules, Piece piece, int from, int to);
std::vector<Action> foxCaptures(const Position& position, const Rules& rules = kStandardRules);
std::vector<Action> foxSteps(const Position& position, const Rules& rules = kStandardRules);
std::vector<Action> gooseSteps(const Position& position, const Rules& rules = kStandardRules);
// The fox's first turn when the rules let it choose its square: each empty square, while the fox
// is to move and not yet on the board; otherwise none.
std::vector<Action> foxPlacements(const Position& position, const Rules& rules);
// Every action of the side to move that starts a turn: under compulsory captures only the
// captures when one is open.
std::vector<Action> turnStarts(const Position& position, const Rules& rules = kStandardRules);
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
  // Whether the fox may end its capture sequence here (not while a capture is open, when the
  // rules make it capture to the end).
  bool mayStopCaptures() const;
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
  // Ends a capture sequence where the fox stands (throws std::logic_error when it may not).
  void stopCaptures();
  // Takes back the capture sequence in progress, or else the last turn. False if nothing to take.
  bool undo();

 private:
  void finishTurn();
  void decideAtTurnStart();
  Check checkPlacement(int to) const;
  // Why the rules refuse the step from `from` to the adjacent `to`, or nothing when they allow it.
  std::string refusedStep(int from, int to) const;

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
// sequence once for every point where the fox may stop (d2xd4 and d2xd4xf4; only where no capture
// is left when it must capture to the end), jump by jump in the board's order, then each step
// (none for a fox that must capture and can). The fox's placement, when it chooses its start, is a
// turn of its own. A capture that leaves fewer geese than the fox needs ends the turn there.
// `continuing`: the fox is in a capture sequence, and only further captures are open. A position
// the fox has already won has no turns. This is the one list of turns: the game, the front ends,
// the tables and their checker all take it.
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
