/*
 * Works out which steps, jumps and placements a position allows, and plays them in a Game that
 * decides when it is over. The free functions generate moves from a Position and Rules;
 * Game::play() checks an action against that list, applies it and calls finishTurn() once the turn
 * is complete. history_ holds the start and the position after each finished turn, so it stays one
 * longer than turns_, and seen_ counts the same positions for the repetition rule. undo() has to
 * unwind all three together. turnsFrom() lists whole turns without a Game and must end them where
 * play() does.
 */
#include "talvorn/game/rules.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "talvorn/board.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::game {

const char* sideName(Side side) {
  return side == Side::Fox ? "fox" : "geese";
}

// Gives -1 while no fox is on the board, as before a fox that chooses its own square is placed.
// Callers rely on that value.
int Position::foxSquare() const {
  const auto it = std::find(squares.begin(), squares.end(), Piece::Fox);
  return it == squares.end() ? -1 : static_cast<int>(it - squares.begin());
}

int Position::foxCount() const {
  return static_cast<int>(std::count(squares.begin(), squares.end(), Piece::Fox));
}

int Position::gooseCount() const {
  return static_cast<int>(std::count(squares.begin(), squares.end(), Piece::Goose));
}

Position startPosition() {
  return startPosition(kStandardRules);
}

Position startPosition(const Rules& rules) {
  Position position;
  for (int s = 0; s < kSquareCount; ++s) {
    if ((rules.startGeese & squareBit(s)) != 0) position.squares[s] = Piece::Goose;
  }
  if (rules.foxStart != kFoxChooses) position.squares[rules.foxStart] = Piece::Fox;
  position.toMove = rules.firstToMove;
  return position;
}

bool adjacent(int a, int b) {
  if (a < 0 || a >= kSquareCount || b < 0 || b >= kSquareCount) return false;
  const auto& row = kAdjacencyOrder[a];
  return std::find(std::begin(row), std::end(row), b) != std::end(row);
}

// Each line pairs a neighbour with the square beyond it, and a negative landing square ends the
// list. This answers for the geometry alone; whether a goose stands between is left to the caller.
int squareBetween(int from, int to) {
  if (from < 0 || from >= kSquareCount) return -1;
  for (const auto& line : kNeighbourLines[from]) {
    if (line[1] < 0) break;
    if (line[1] == to) return line[0];
  }
  return -1;
}

// Assumes the squares are adjacent and judges the direction alone. A change of both row and column
// is a diagonal. Geese advance towards lower rows, so under NeverBackward a goose in row 4 may go
// to row 4 or 3 but not to 5.
bool stepAllowed(const Rules& rules, Piece piece, int from, int to) {
  // The standard rules look at nothing: every turn list the tables build passes through here.
  if (rules.lines == BoardLines::Orthogonal && kSquareRow[from] != kSquareRow[to] &&
      kSquareColumn[from] != kSquareColumn[to])
    return false;
  if (piece == Piece::Goose && rules.gooseSteps == GooseSteps::NeverBackward)
    return kSquareRow[to] <= kSquareRow[from];
  return true;
}

namespace {

constexpr const char* kOrthogonalOnly =
    "under these rules the pieces move along the orthogonal lines only, not diagonally";

void appendSteps(const Position& position, const Rules& rules, int from,
                 std::vector<Action>& actions) {
  const Piece piece = position.squares[from];
  for (const std::int16_t to : kAdjacencyOrder[from]) {
    if (to < 0) break;
    if (position.squares[to] == Piece::Empty && stepAllowed(rules, piece, from, to))
      actions.push_back({from, to, -1});
  }
}

bool mustCapture(const Rules& rules) {
  return rules.captures != Captures::Optional;
}

// Why the piece on `from` cannot start a move of `side`, or nothing when it can.
std::string wrongPiece(const Position& position, Side side, int from) {
  const Piece piece = position.squares[from];
  const std::string name = squareName(from);
  if (side == Side::Fox && piece == Piece::Fox) return {};
  if (side == Side::Geese && piece == Piece::Goose) return {};
  if (piece == Piece::Empty) return name + " is empty";
  return name + " holds " + (piece == Piece::Fox ? "the fox" : "a goose") + "; it is the " +
         sideName(side) + "'s turn";
}

}  // namespace

// Does not look at the side to move or at earlier jumps, so it serves at the start of a turn and
// in the middle of a sequence alike.
std::vector<Action> foxCaptures(const Position& position, const Rules& rules) {
  std::vector<Action> actions;
  const int fox = position.foxSquare();
  if (fox < 0) return actions;
  for (const auto& line : kNeighbourLines[fox]) {
    if (line[1] < 0) break;
    // A line of three is straight, so its first step says whether the rules draw it.
    if (position.squares[line[0]] == Piece::Goose && position.squares[line[1]] == Piece::Empty &&
        stepAllowed(rules, Piece::Fox, fox, line[0]))
      actions.push_back({fox, line[1], line[0]});
  }
  return actions;
}

std::vector<Action> foxSteps(const Position& position, const Rules& rules) {
  std::vector<Action> actions;
  const int fox = position.foxSquare();
  if (fox >= 0) appendSteps(position, rules, fox, actions);
  return actions;
}

std::vector<Action> gooseSteps(const Position& position, const Rules& rules) {
  std::vector<Action> actions;
  for (int s = 0; s < kSquareCount; ++s) {
    if (position.squares[s] == Piece::Goose) appendSteps(position, rules, s, actions);
  }
  return actions;
}

std::vector<Action> foxPlacements(const Position& position, const Rules& rules) {
  std::vector<Action> actions;
  if (rules.foxStart != kFoxChooses || position.toMove != Side::Fox || position.foxCount() != 0)
    return actions;
  for (int s = 0; s < kSquareCount; ++s) {
    if (position.squares[s] == Piece::Empty) actions.push_back({-1, s, -1});
  }
  return actions;
}

// An empty result means the side to move is stuck, which positionOutcome() turns into a loss. A
// placement excludes other moves; captures come before steps and, where capturing is a duty,
// replace them.
std::vector<Action> turnStarts(const Position& position, const Rules& rules) {
  if (position.toMove == Side::Geese) return gooseSteps(position, rules);
  if (std::vector<Action> placements = foxPlacements(position, rules); !placements.empty())
    return placements;
  std::vector<Action> actions = foxCaptures(position, rules);
  if (mustCapture(rules) && !actions.empty()) return actions;
  const std::vector<Action> steps = foxSteps(position, rules);
  actions.insert(actions.end(), steps.begin(), steps.end());
  return actions;
}

// Leaves toMove alone because the fox may jump again in the same turn; the code that ends the turn
// flips it. Legality is not checked here.
void applyAction(Position& position, const Action& action) {
  if (action.isPlacement()) {
    position.squares[action.to] = Piece::Fox;
    return;
  }
  position.squares[action.to] = position.squares[action.from];
  position.squares[action.from] = Piece::Empty;
  if (action.isCapture()) position.squares[action.over] = Piece::Empty;
}

// The side to move is mixed in because the same squares with the other side to move are a
// different position for the repetition count.
std::size_t PositionHash::operator()(const Position& position) const noexcept {
  // FNV-1a over the squares and the side to move.
  std::uint64_t hash = 14695981039346656037ull;
  const auto mix = [&hash](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (const Piece piece : position.squares)
    mix(static_cast<std::uint8_t>(piece));
  mix(static_cast<std::uint8_t>(position.toMove));
  return static_cast<std::size_t>(hash);
}

Game::Game(const Position& start, const Rules& rules)
    : history_{start}, position_(start), rules_(rules) {
  // Counted before the decision, because the start is itself the first occurrence. A start that is
  // already won is over at once.
  ++seen_[start];
  decideAtTurnStart();
}

// Gives 0 during a capture sequence: positions enter seen_ when a turn finishes, and the jumps so
// far leave fewer geese than those positions had.
int Game::occurrences() const {
  const auto found = seen_.find(position_);
  return found == seen_.end() ? 0 : found->second;
}

std::vector<Action> Game::legalActions() const {
  if (over()) return {};
  if (inCaptureSequence()) return foxCaptures(position_, rules_);
  return turnStarts(position_, rules_);
}

bool Game::mayStopCaptures() const {
  return inCaptureSequence() &&
         (rules_.captures != Captures::ToTheEnd || foxCaptures(position_, rules_).empty());
}

// Explains a refusal instead of throwing, and does not change the game. A negative from asks for a
// placement; otherwise both values index the board and must be squares of it. On success the
// Action is one that play() accepts.
Game::Check Game::check(int from, int to) const {
  const auto fail = [](std::string reason) { return Check{std::nullopt, std::move(reason)}; };
  if (over()) return fail("the game is over");
  if (from < 0) return checkPlacement(to);
  const std::string fromName = squareName(from);
  const std::string toName = squareName(to);
  const Side side = toMove();
  if (const std::string wrong = wrongPiece(position_, side, from); !wrong.empty())
    return fail(wrong);
  if (inCaptureSequence() && from != position_.foxSquare())
    return fail("the fox goes on from " + squareName(position_.foxSquare()));
  if (from == to) return fail(fromName + " to itself is no move");
  if (position_.squares[to] != Piece::Empty) return fail(toName + " is not empty");
  const bool step = adjacent(from, to);
  if (inCaptureSequence()) {
    if (step) return fail("during a capture sequence the fox may only capture again, or stop");
  } else if (step) {
    if (std::string refused = refusedStep(from, to); !refused.empty()) return fail(refused);
    return Check{Action{from, to, -1}, {}};
  }
  if (side == Side::Geese) {
    return fail("a goose moves one step to an adjacent square; " + toName + " is not next to " +
                fromName);
  }
  const int over = squareBetween(from, to);
  if (over < 0) {
    return fail(toName + " is neither next to " + fromName +
                " nor one jump away along a line of the board");
  }
  if (position_.squares[over] != Piece::Goose)
    return fail("no goose on " + squareName(over) + " to jump over");
  if (!stepAllowed(rules_, Piece::Fox, from, over)) return fail(kOrthogonalOnly);
  return Check{Action{from, to, over}, {}};
}

Game::Check Game::checkPlacement(int to) const {
  if (foxPlacements(position_, rules_).empty())
    return {std::nullopt, "the move names no square to start from"};
  if (position_.squares[to] != Piece::Empty) {
    return {std::nullopt, "the fox's first turn places it on an empty square; " + squareName(to) +
                              " is not empty"};
  }
  return Check{Action{-1, to, -1}, {}};
}

// An empty string means the step is allowed. The caller has already made sure that the squares are
// adjacent and the target is empty.
std::string Game::refusedStep(int from, int to) const {
  const Piece piece = position_.squares[from];
  if (stepAllowed(rules_, piece, from, to)) {
    if (piece == Piece::Fox && mustCapture(rules_) && !foxCaptures(position_, rules_).empty())
      return "a capture is open, and under these rules the fox must capture";
    return {};
  }
  // Asking as if the piece were a fox leaves the goose rule out, so a refusal here comes from the
  // board lines. What remains is a goose stepping backward.
  if (!stepAllowed(rules_, Piece::Fox, from, to)) return kOrthogonalOnly;
  return "under these rules a goose never steps backward, away from row 1; " + squareName(to) +
         " is behind " + squareName(from);
}

// Throws before touching anything, so an illegal action leaves the game as it was. A step or
// placement ends the turn, while a capture keeps it open as long as another jump exists.
void Game::play(const Action& action) {
  const std::vector<Action> legal = legalActions();
  if (std::find(legal.begin(), legal.end(), action) == legal.end())
    throw std::invalid_argument("illegal action " + squareName(action.from) + "-" +
                                squareName(action.to));
  current_.side = toMove();
  current_.actions.push_back(action);
  applyAction(position_, action);
  if (action.isCapture()) {
    // With foxWinsBelow at 4, the capture that leaves 3 geese wins at once, even if more jumps are
    // open. The outcome is set first so that finishTurn() does not judge the position again.
    if (position_.gooseCount() < rules_.foxWinsBelow) {
      outcome_ = {Winner::Fox, EndReason::FewGeese};
      finishTurn();
      return;
    }
    if (!foxCaptures(position_, rules_).empty()) return;  // the fox may go on capturing
  }
  finishTurn();
}

void Game::stopCaptures() {
  if (!inCaptureSequence()) throw std::logic_error("no capture sequence to stop");
  if (!mayStopCaptures()) throw std::logic_error("under these rules the fox must go on capturing");
  finishTurn();
}

// The side is flipped before the position is stored, so history_ and seen_ hold positions as the
// next player meets them. seen_ must be updated before decideAtTurnStart(), which counts this
// occurrence too.
void Game::finishTurn() {
  turns_.push_back(std::move(current_));
  current_ = Turn{};
  position_.toMove = opponent(position_.toMove);
  history_.push_back(position_);
  ++seen_[position_];
  if (!over()) decideAtTurnStart();
}

// Judges the position alone; draws depend on the course of the game and are left to
// decideAtTurnStart(). Too few geese is tested first, so a fox that is also trapped still wins.
Outcome positionOutcome(const Position& position, const Rules& rules) {
  if (position.gooseCount() < rules.foxWinsBelow) return {Winner::Fox, EndReason::FewGeese};
  if (!turnStarts(position, rules).empty()) return {};
  return position.toMove == Side::Fox ? Outcome{Winner::Geese, EndReason::FoxTrapped}
                                      : Outcome{Winner::Fox, EndReason::GeeseStuck};
}

// Wins come before draws: trapping the fox with the last move the limit permits is a win for the
// geese. A limit of 0 switches that test off.
void Game::decideAtTurnStart() {
  if (const Outcome ended = positionOutcome(position_, rules_); ended.over()) {
    outcome_ = ended;
  } else if (occurrences() >= rules_.repetitionsForDraw) {
    outcome_ = {Winner::Draw, EndReason::Repetition};
  } else if (rules_.moveLimit > 0 && movesPlayed() >= rules_.moveLimit) {
    outcome_ = {Winner::Draw, EndReason::MoveLimit};
  }
}

// In a sequence the jumps made so far are dropped and the fox stays to move; otherwise the last
// finished turn goes. False means there was no turn to take back.
bool Game::undo() {
  if (inCaptureSequence()) {
    position_ = history_.back();
    current_ = Turn{};
    outcome_ = {};
    return true;
  }
  if (turns_.empty()) return false;
  turns_.pop_back();
  // Must run before history_ is popped, as it needs the position being left. Entries that reach
  // zero are erased, so seen_ holds just the positions in history_.
  if (const auto last = seen_.find(history_.back()); --last->second == 0) seen_.erase(last);
  history_.pop_back();
  position_ = history_.back();
  // A turn was played from the position returned to, so the game cannot have been over there.
  outcome_ = {};
  return true;
}

// Returns nothing on success and the reason on refusal, with the game then as it was before the
// call. A path may end while more jumps are open; the sequence then stays open and the caller
// decides whether to stop it.
std::optional<std::string> playMove(Game& game, const std::vector<int>& squares) {
  if (squares.empty()) return "the move names no square";
  std::vector<int> path = squares;
  if (path.size() == 1) {
    if (game.toMove() != Side::Fox) return "a goose move needs two squares, such as c5-c4";
    // A single square is the fox's destination. With no fox placed yet, foxSquare() gives -1,
    // which check() takes as a placement.
    path.insert(path.begin(), game.position().foxSquare());
  }
  // The move is tried on the game itself and taken back if refused: a copy of the game for every
  // move would make a long game, or a long record read, quadratic in its length.
  const std::vector<Action> sequenceBefore = game.currentTurn().actions;
  bool played = false;
  const auto refuse = [&](std::string reason) {
    if (played) {
      // Takes back the whole turn, so the jumps of a capture sequence under way are played again.
      game.undo();
      // If one jump was made before this call and a second one here before a third was refused,
      // undo() clears both and this loop plays the first again.
      for (const Action& action : sequenceBefore)
        game.play(action);
    }
    return std::optional<std::string>(std::move(reason));
  };
  for (std::size_t i = 1; i < path.size(); ++i) {
    // A further square can follow only inside a capture sequence; after a step or a final capture
    // the turn has already passed.
    if (i > 1 && (game.over() || !game.inCaptureSequence())) {
      return refuse("the move ends at " + squareName(path[i - 1]) + "; " + squareName(path[i]) +
                    " cannot follow");
    }
    const Game::Check check = game.check(path[i - 1], path[i]);
    if (!check.action) return refuse(check.reason);
    game.play(*check.action);
    played = true;
  }
  return std::nullopt;
}

namespace {

// Walks the jumps depth first with turn as the shared path: each jump is pushed, explored and
// popped, so turn comes back unchanged. A turn is emitted wherever the fox may stop. If jump A
// opens jump B and nothing follows, ToTheEnd yields A-B alone, while the other modes yield both A
// and A-B. The recursion ends because each jump removes a goose.
void extendCaptures(const Position& from, const Rules& rules, Turn& turn,
                    std::vector<TurnPlay>& out) {
  for (const Action& jump : foxCaptures(from, rules)) {
    Position landed = from;
    applyAction(landed, jump);
    turn.actions.push_back(jump);
    // Mirrors play(): once too few geese are left the turn ends, whatever jumps remain.
    const bool goesOn = landed.gooseCount() >= rules.foxWinsBelow;
    if (!goesOn || rules.captures != Captures::ToTheEnd || foxCaptures(landed, rules).empty()) {
      Position after = landed;
      after.toMove = opponent(from.toMove);
      out.push_back({turn, after});
    }
    if (goesOn) extendCaptures(landed, rules, turn, out);
    turn.actions.pop_back();
  }
}

}  // namespace

// Pairs each complete turn with the position after it, the side already flipped. With continuing
// set, a sequence is under way and just the further jumps are listed, without those already made.
// Draws are unknown here, so legalTurns() asks game.over() first. Different jump orders that reach
// the same position stay separate entries.
std::vector<TurnPlay> turnsFrom(const Position& position, const Rules& rules, bool continuing) {
  std::vector<TurnPlay> out;
  if (position.gooseCount() < rules.foxWinsBelow) return out;
  const Side mover = position.toMove;
  if (mover == Side::Fox && !continuing) {
    for (const Action& placement : foxPlacements(position, rules)) {
      Position after = position;
      applyAction(after, placement);
      after.toMove = opponent(mover);
      out.push_back({Turn{mover, {placement}}, after});
    }
    if (!out.empty()) return out;
  }
  if (mover == Side::Fox) {
    Turn turn{mover, {}};
    extendCaptures(position, rules, turn, out);
  }
  // At this point out holds captures alone, so a duty to capture shuts out the steps.
  if (continuing || (mover == Side::Fox && mustCapture(rules) && !out.empty())) return out;
  for (const Action& step :
       mover == Side::Fox ? foxSteps(position, rules) : gooseSteps(position, rules)) {
    Position after = position;
    applyAction(after, step);
    after.toMove = opponent(mover);
    out.push_back({Turn{mover, {step}}, after});
  }
  return out;
}

std::vector<Turn> legalTurns(const Game& game) {
  std::vector<Turn> turns;
  if (game.over()) return turns;
  for (TurnPlay& play : turnsFrom(game.position(), game.rules(), game.inCaptureSequence()))
    turns.push_back(std::move(play.turn));
  return turns;
}

std::string describeOutcome(const Outcome& outcome, const Rules& rules) {
  switch (outcome.reason) {
    case EndReason::FoxTrapped:
      return "the geese win: the fox cannot move";
    case EndReason::FewGeese:
      return "the fox wins: fewer than " + std::to_string(rules.foxWinsBelow) + " geese remain";
    case EndReason::GeeseStuck:
      return "the fox wins: the geese cannot move";
    case EndReason::Repetition:
      return "draw: the same position has come up three times";
    case EndReason::MoveLimit:
      return "draw: the move limit is reached";
    case EndReason::None:
      break;
  }
  return "the game goes on";
}

// Gives, for example, "Draw: the move limit is reached, after 200 moves." The cast to unsigned
// char is needed because toupper() is not defined for negative characters.
std::string outcomeSentence(const Outcome& outcome, int moves, const Rules& rules) {
  std::string text = describeOutcome(outcome, rules);
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ", after " + movesText(moves) + ".";
}

// Words the wins as explanations and leaves draws and a game still going on to describeOutcome().
std::string explainEnd(const Outcome& outcome, const Rules& rules) {
  switch (outcome.reason) {
    case EndReason::FewGeese:
      return "fewer than " + std::to_string(rules.foxWinsBelow) +
             " geese are left, so the fox has won";
    case EndReason::FoxTrapped:
      return "the fox is trapped: it can neither step nor capture, so the geese have won";
    case EndReason::GeeseStuck:
      return "the geese cannot move, so the fox has won";
    default:
      return describeOutcome(outcome, rules);
  }
}

std::string movesText(int moves) {
  return std::to_string(moves) + (moves == 1 ? " move" : " moves");
}

}  // namespace talvorn::game
