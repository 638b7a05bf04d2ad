// talvorn.Position, talvorn.Game and game records: the host's rules, notation and records.
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bindings.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/requests/limits.hpp"

namespace talvorn::python {

namespace {

using game::Game;
using game::Position;

// A game with the flag that keeps it to one thread at a time.
struct GameObject {
  Game game;
  std::atomic<bool> busy{false};

  explicit GameObject(Game g) : game(std::move(g)) {}
  // Written by hand because std::atomic cannot be copied. The copy starts with its own lowered
  // flag, so copying a game does not copy its busy state. Declaring this also leaves the struct
  // without an implicit move constructor, so a "moved" GameObject is copied here.
  GameObject(const GameObject& other) : game(other.game) {}
};

// How a game ended, with the rules it was played under: the fox's win names their goose count.
struct OutcomeObject {
  game::Outcome outcome;
  int foxWinsBelow = kFewestGeese;
  // Compares the goose count as well as the ending, so the same result under counts 8 and 5 gives
  // two unequal Outcomes in Python.
  friend bool operator==(const OutcomeObject&, const OutcomeObject&) = default;
};

// The game of a GameObject, refused while an engine is playing a turn on it in another thread.
Game& use(GameObject& self) {
  // The guard lasts only until this function returns, so it tests the flag and does not hold it
  // for the caller. It throws BusyError if the flag is already up. The caller then works on the
  // reference with the GIL held, and play_engine, which lets the GIL go, keeps its own guard for
  // the whole turn.
  BusyGuard guard(self.busy, "Game");
  return self.game;
}

}  // namespace

// An empty result means "not a Game" and raises nothing, so a caller can go on to try other kinds
// of argument. A busy Game still throws.
std::optional<Game> gameArgument(const py::handle& value) {
  if (!py::isinstance<GameObject>(value)) return std::nullopt;
  // The optional holds a Game by value, so the game is copied here; later moves on the Python
  // object do not reach the copy.
  return use(value.cast<GameObject&>());
}

// The rules matter only when text is parsed. A Position is returned as it stands, whatever rules
// are passed with it.
Position gamePositionArgument(const py::handle& value, const game::Rules& rules) {
  if (py::isinstance<Position>(value)) return value.cast<Position>();
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error("a game starts from a Position or its notation (str)");
  }
  const game::ParsedPosition parsed = game::parsePosition(value.cast<std::string>(), rules);
  // The parser accepts notation without a side and reports that in sideGiven. A game cannot start
  // without knowing who moves, so the flag becomes an error here, while positionArgument passes it
  // on to its caller.
  if (!parsed.sideGiven) {
    throw py::value_error("the position does not say which side is to move; end it with f or g");
  }
  return parsed.position;
}

// Returns its argument unchanged when it is in range, so it can be used inside an assignment. With
// the lowest value, 1, the fox must take the last goose to win by count; with 0 no goose count
// could ever be low enough.
int foxWinsBelowArgument(int foxWinsBelow) {
  if (foxWinsBelow < 1 || foxWinsBelow > kStartGeese) {
    throw py::value_error("fox_wins_below is a goose count from 1 to " +
                          std::to_string(kStartGeese) + ", not " + std::to_string(foxWinsBelow));
  }
  return foxWinsBelow;
}

namespace {

// Zero passes because it means no limit; only negative numbers are refused.
int moveLimitArgument(int moveLimit) {
  if (moveLimit < 0)
    throw py::value_error("move_limit is a number of moves (0 for no limit), not " +
                          std::to_string(moveLimit));
  return moveLimit;
}

// Position::foxSquare marks a board without a fox by a negative number; the empty optional turns
// that into None, so Python code does not index with it by mistake.
std::optional<int> foxSquare(const Position& p) {
  const int square = p.foxSquare();
  return square < 0 ? std::nullopt : std::optional<int>(square);
}

// The squares a move visits: where it starts, then where each of its actions lands.
std::vector<int> visitedSquares(const game::Turn& turn) {
  std::vector<int> squares;
  // front() on an empty vector is undefined, so a turn without actions has to leave before the
  // next line.
  if (turn.actions.empty()) return squares;
  // Only the first action gives its start, because each later one starts where the one before it
  // landed. Two actions therefore give three squares: d2xd4xf4 is 4, 16, 18.
  squares.push_back(turn.actions.front().from);
  for (const game::Action& action : turn.actions)
    squares.push_back(action.to);
  return squares;
}

// Collects the jumped squares in playing order: d2xd4xf4 gives 9 and 17, which are d3 and e4. A
// step adds nothing, and Move.is_capture relies on that by testing whether this list is empty.
std::vector<int> capturedSquares(const game::Turn& turn) {
  std::vector<int> squares;
  for (const game::Action& action : turn.actions) {
    if (action.isCapture()) squares.push_back(action.over);
  }
  return squares;
}

// Gives one name per square in the same order, so "squares" and "square_names" of a Move can be
// read side by side.
std::vector<std::string> squareNames(const std::vector<int>& squares) {
  std::vector<std::string> names;
  names.reserve(squares.size());
  for (const int square : squares)
    names.push_back(game::squareName(square));
  return names;
}

// The board as plain text, row 1 at the top as in the notation, with the side to move below it:
// no colours, so that it reads the same in a terminal, a log or a notebook.
std::string drawBoard(const Position& p) {
  constexpr int kSide = 7;
  // Seven columns with a blank between neighbours take 2 * 7 - 1 = 13 characters. The rows start
  // out blank, so the corners that are not part of the cross stay empty without a test for them.
  std::vector<std::string> rows(kSide, std::string(2 * kSide - 1, ' '));
  for (int square = 0; square < kSquareCount; ++square) {
    // The place on the grid is read back from the square's name, a column letter and a row digit.
    // Square 0 is c1, so column 2 and row 0, and its glyph goes to rows[0][4]; square 32 is e7 and
    // goes to rows[6][8].
    const std::string name = game::squareName(square);
    const int column = name[0] - 'a';
    const int row = name[1] - '1';
    char glyph = '.';
    if (p.squares[square] == game::Piece::Fox) glyph = 'F';
    if (p.squares[square] == game::Piece::Goose) glyph = 'G';
    rows[row][2 * column] = glyph;
  }
  // The two leading blanks stand over the row number and the space that begin each line below,
  // which keeps the letters above their columns.
  std::string out = "  a b c d e f g\n";
  for (int row = 0; row < kSide; ++row) {
    std::string line = std::to_string(row + 1) + " " + rows[row];
    // Cuts the blanks that the missing corners leave at the right of the short rows. The row
    // number is never a blank, so the search always finds a character and the line cannot be
    // erased whole.
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  // The last line ends without a newline, so print(game) does not leave an empty line after it.
  out += p.toMove == game::Side::Fox ? "fox to move" : "geese to move";
  return out;
}

// A move as Python gives it: a Move, its notation, or the squares it visits.
std::vector<int> moveSquares(const py::handle& move) {
  // All three forms are reduced to one list of squares, so play() has a single path to the rules.
  // The side stored in a Move is not looked at here, and nothing is checked for legality yet.
  if (py::isinstance<game::Turn>(move)) return visitedSquares(move.cast<game::Turn>());
  // Must come before the sequence test: a Python str is a sequence too, and 'd3' would otherwise
  // be read as the two items 'd' and '3'.
  if (py::isinstance<py::str>(move)) return game::parseSquareList(move.cast<std::string>());
  if (!py::isinstance<py::sequence>(move)) {
    throw py::type_error(
        "a move is a Move, its notation ('c5-c4', 'd2xd4xf4', 'd3') or its squares");
  }
  std::vector<int> squares;
  // Each item may be a number or a name, even mixed in one list: [4, 16], ['d2', 'd4'] and [4,
  // 'd4'] all give 4, 16. The first bad item throws and the list is dropped.
  for (const py::handle item : py::reinterpret_borrow<py::sequence>(move))
    squares.push_back(squareArgument(item, "move"));
  return squares;
}

std::vector<std::string> turnTexts(const std::vector<game::Turn>& turns) {
  std::vector<std::string> out;
  out.reserve(turns.size());
  for (const game::Turn& turn : turns)
    out.push_back(game::formatTurn(turn));
  return out;
}

// None of these enums exports its values into the module, so the names that repeat, such as FOX in
// Side, Piece and Winner, stay apart and are written Side.FOX or Winner.FOX.
void bindEnums(py::module_& m) {
  py::enum_<game::Side>(m, "Side", "A side of the game.")
      .value("FOX", game::Side::Fox)
      .value("GEESE", game::Side::Geese);
  py::enum_<game::Piece>(m, "Piece", "What stands on a square.")
      .value("EMPTY", game::Piece::Empty)
      .value("GOOSE", game::Piece::Goose)
      .value("FOX", game::Piece::Fox);
  py::enum_<game::Winner>(m, "Winner", "Who won a finished game.")
      .value("FOX", game::Winner::Fox)
      .value("GEESE", game::Winner::Geese)
      .value("DRAW", game::Winner::Draw);
  py::enum_<game::EndReason>(m, "EndReason", "Why a game ended.")
      .value("FOX_TRAPPED", game::EndReason::FoxTrapped, "the fox, to move, cannot move")
      .value("FEW_GEESE", game::EndReason::FewGeese,
             "fewer geese are left than the fox wins below (8)")
      .value("GEESE_STUCK", game::EndReason::GeeseStuck, "the geese, to move, cannot move")
      .value("REPETITION", game::EndReason::Repetition,
             "the position stood at the start of a move for the third time")
      .value("MOVE_LIMIT", game::EndReason::MoveLimit, "the move limit was reached");
}

void bindPosition(py::module_& m) {
  // Python gets no setter here, which suits an object that can be hashed. Hash and pickle both go
  // through formatPosition, so the notation must hold all there is to a position: a field missing
  // from it would be lost on the way through a pickle.
  py::class_<Position>(m, "Position",
                       "A position of the game: the 33 squares and the side to move.")
      .def(py::init(
               [](const std::string& notation) { return gamePositionArgument(py::str(notation)); }),
           "A position from its notation: 33 squares row by row (F fox, G goose, . empty, rows "
           "may be separated by /), then f or g for the side to move.",
           py::arg("notation"))
      .def_static(
          "start", [] { return game::startPosition(); },
          "The usual start: 13 geese on squares 20..32, the fox on d2, the geese to move.")
      .def_property_readonly(
          "to_move", [](const Position& p) { return p.toMove; }, "The Side to move.")
      .def_property_readonly("fox_square", &foxSquare, "The fox's square, or None.")
      .def_property_readonly("goose_count", &Position::gooseCount, "How many geese are on it.")
      .def_property_readonly(
          "squares",
          [](const Position& p) {
            // pybind11 makes a new Python list from the vector, so changing that list does not
            // change the position.
            return std::vector<game::Piece>(p.squares.begin(), p.squares.end());
          },
          "The Piece on each square, square 0 first.")
      .def_property_readonly("notation", &game::formatPosition, "The position's notation.")
      .def(
          "codes",
          [](const Position& p) {
            // This is the same conversion positionArgument uses to fill its board, so what Python
            // sees here matches what is built there from a Position.
            const Board board = game::engineBoard(p);
            return std::vector<std::int16_t>(board.begin(), board.end());
          },
          "The 33 piece codes the engine is given for this position: 13 the fox, a goose's "
          "square as its code (33 for the goose on square 13), -1 empty.")
      .def(py::self == py::self)
      .def("__hash__",
           [](const Position& p) { return std::hash<std::string>{}(game::formatPosition(p)); })
      .def_property_readonly("diagram", &drawBoard,
                             "The board drawn as plain text, as str(game) draws it.")
      .def(py::pickle(
          [](const Position& p) { return game::formatPosition(p); },
          [](const std::string& notation) { return gamePositionArgument(py::str(notation)); }))
      .def("__str__", &game::formatPosition)
      .def("__repr__",
           [](const Position& p) { return "Position('" + game::formatPosition(p) + "')"; });
}

void bindOutcome(py::module_& m) {
  // No constructor is bound: Python gets an Outcome from Game.result() or GameRecord.result. Since
  // equality is defined and no hash is, pybind11 makes the class unhashable, so an Outcome cannot
  // be a dict key or set member.
  py::class_<OutcomeObject>(m, "Outcome", "How a game ended, if it has.")
      .def_property_readonly(
          "winner",
          [](const OutcomeObject& o) {
            // The winner field holds some enum value even while the game goes on, so over() has to
            // be asked first; otherwise an unfinished game would seem to have a winner.
            return o.outcome.over() ? std::optional<game::Winner>(o.outcome.winner) : std::nullopt;
          },
          "The Winner, or None while the game goes on.")
      .def_property_readonly(
          "reason",
          [](const OutcomeObject& o) {
            // The reason is held back in the same way until the game is over.
            return o.outcome.over() ? std::optional<game::EndReason>(o.outcome.reason)
                                    : std::nullopt;
          },
          "The EndReason, or None while the game goes on.")
      .def_property_readonly(
          "is_over", [](const OutcomeObject& o) { return o.outcome.over(); },
          "True once the game is decided.")
      .def_property_readonly(
          "description",
          [](const OutcomeObject& o) {
            // Only the goose count is taken from the game; the other rules handed to the
            // description are the standard ones. The count is needed so that a win in a game with
            // fox_wins_below=5 is not told with the usual 8.
            return game::describeOutcome(o.outcome,
                                         game::kStandardRules.withFoxWinsBelow(o.foxWinsBelow));
          },
          "The ending in words: 'the geese win: the fox cannot move'.")
      .def(py::self == py::self)
      .def("__str__", [](const OutcomeObject& o) { return game::resultText(o.outcome); })
      .def("__repr__",
           [](const OutcomeObject& o) { return "Outcome('" + game::resultText(o.outcome) + "')"; });
}

void bindEngineTurn(py::module_& m) {
  py::class_<game::EngineTurn>(m, "EngineTurn", "A whole turn the engine played in a game.")
      .def_readonly("found", &game::EngineTurn::found, "False when the engine found no move.")
      .def_property_readonly(
          "score",
          [](const game::EngineTurn& t) {
            // Without a found move the number in score has no meaning, so Python gets None and
            // cannot take a 0 for an even position.
            return t.found ? std::optional<int>(t.score) : std::nullopt;
          },
          "The score of the turn's first move, or None.")
      .def_readonly("evaluations", &game::EngineTurn::evaluations,
                    "Static evaluations over all of the turn's requests.")
      .def_readonly("requests", &game::EngineTurn::requests, "How many move requests it made.")
      .def_property_readonly(
          "move",
          [](const game::EngineTurn& t) {
            // Tests the actions and not the found flag, because it is the actions that formatTurn
            // has to write.
            return t.turn.actions.empty() ? std::nullopt
                                          : std::optional<std::string>(game::formatTurn(t.turn));
          },
          "The turn as written ('c5-c4', 'd2xd4xf4'), or None.")
      .def("__repr__", [](const game::EngineTurn& t) {
        return "EngineTurn(move=" +
               (t.turn.actions.empty() ? std::string("None")
                                       : "'" + game::formatTurn(t.turn) + "'") +
               ", score=" + std::to_string(t.score) + ")";
      });
}

game::GameRecord recordOfGame(const Game& g, const game::Player& fox, const game::Player& geese,
                              int number, std::optional<std::uint64_t> seed, int opening) {
  // recordOf fills in what the game itself can tell. The players, number, seed and opening are not
  // kept in a Game, so the caller's values are laid over the record afterwards.
  game::GameRecord record = game::recordOf(g);
  record.fox = fox;
  record.geese = geese;
  record.number = number;
  record.seed = seed;
  record.opening = opening;
  return record;
}

// Each action becomes (from, to, over), in the order actionsOf reads them back: d2xd4xf4 is ((4,
// 16, 9), (16, 18, 17)). Both the Game and the Move pickles use this layout, so changing it breaks
// stored pickles of both.
py::tuple actionTuples(const std::vector<game::Action>& actions) {
  py::list out;
  for (const game::Action& action : actions)
    out.append(py::make_tuple(action.from, action.to, action.over));
  return py::tuple(out);
}

std::vector<game::Action> actionsOf(const py::handle& tuples) {
  std::vector<game::Action> actions;
  for (const py::handle item : py::reinterpret_borrow<py::sequence>(tuples)) {
    const auto t = py::reinterpret_borrow<py::sequence>(item);
    // The braces fill Action by position, so this depends on its fields being declared as from,
    // to, over. An entry with fewer than three items raises Python's IndexError.
    actions.push_back({t[0].cast<int>(), t[1].cast<int>(), t[2].cast<int>()});
  }
  return actions;
}

// A game is kept as its start, its rules and every action played, with the turns' ends: played
// again, they give back the same history, so undo and repetition work as before.
py::tuple gameState(const Game& g) {
  // Finished turns are kept as separate groups, because a flat list of actions would not show
  // where the fox chose to stop capturing.
  py::list turns;
  for (const game::Turn& turn : g.turns())
    turns.append(actionTuples(turn.actions));
  // gameFromState reads these items by index: 0 start, 1 move limit, 2 goose count, 3 finished
  // turns, 4 actions of the open turn, 5 rules text. A new item belongs at the end, with the size
  // check there widened, or older pickles would be misread.
  return py::make_tuple(game::formatPosition(g.start()), g.moveLimit(), g.foxWinsBelow(),
                        py::tuple(turns), actionTuples(g.currentTurn().actions),
                        game::rulesText(g.rules()));
}

// Plays one action at a time, so those before a refused one have already changed the game. That
// does no harm in gameFromState, where the half-played game is a local that the exception
// destroys.
void playActions(Game& g, const std::vector<game::Action>& actions) {
  // An action the rules refuse throws std::invalid_argument, a ValueError in Python.
  for (const game::Action& action : actions)
    g.play(action);
}

GameObject gameFromState(const py::tuple& state) {
  // Both lengths are valid: a state of five items has no rules text and is played under the
  // standard rules.
  if (state.size() != 5 && state.size() != 6)
    throw py::value_error("not the state of a pickled Game");
  game::Rules rules = state.size() == 6 ? rulesArgument(state[5]) : game::kStandardRules;
  // Set after the rules are read, so that the count and the limit stored on their own override
  // whatever the rules text gave. Both pass the same range checks as arguments from Python.
  rules.foxWinsBelow = foxWinsBelowArgument(state[2].cast<int>());
  rules.moveLimit = moveLimitArgument(state[1].cast<int>());
  // The rules must be complete before this line, since they are used both to parse the start and
  // to judge each action that is replayed.
  Game g(gamePositionArgument(state[0], rules), rules);
  for (const py::handle turn : state[3].cast<py::sequence>()) {
    playActions(g, actionsOf(turn));
    // A stored turn is a finished one, but after its last jump the replayed game may still wait
    // for another. If the fox played d2xd4 and stopped although d4xf4 was open, the sequence must
    // be closed here, or the next turn's goose move would be refused.
    if (g.inCaptureSequence()) g.stopCaptures();
  }
  // The open turn is played without a stop, so a game pickled in the middle of a capture sequence
  // comes back with the sequence still open.
  playActions(g, actionsOf(state[4]));
  return GameObject(std::move(g));
}

// Each legal action becomes a turn of one action. A double jump such as d2xd4xf4 is therefore
// listed as d2xd4 only, and d4xf4 appears once the first jump has been played.
std::vector<game::Turn> legalMoveObjects(const Game& g) {
  std::vector<game::Turn> moves;
  for (const game::Action& action : g.legalActions())
    moves.push_back(game::Turn{g.toMove(), {action}});
  return moves;
}

void bindMove(py::module_& m) {
  // A Move is plain data and knows no game, so whether it is legal is decided when play() gets it.
  // For one without actions, from_square and to_square are -1 and the lists are empty.
  py::class_<game::Turn>(m, "Move",
                         "A move: a step, one jump, or a whole capture sequence, with the side "
                         "that plays it. Game.play() takes it as it takes the notation.")
      .def_readonly("side", &game::Turn::side, "The Side that plays it.")
      .def_property_readonly("notation", &game::formatTurn,
                             "The move as written ('c5-c4', 'd2xd4xf4').")
      .def_property_readonly("squares", &visitedSquares,
                             "The squares it visits, where it starts first.")
      .def_property_readonly(
          "square_names", [](const game::Turn& t) { return squareNames(visitedSquares(t)); },
          "The names of the squares it visits ('d2', 'd4').")
      .def_property_readonly(
          "from_square",
          [](const game::Turn& t) { return t.actions.empty() ? -1 : t.actions.front().from; },
          "The square it starts from.")
      .def_property_readonly(
          "to_square",
          [](const game::Turn& t) { return t.actions.empty() ? -1 : t.actions.back().to; },
          "The square it ends on.")
      .def_property_readonly("captures", &capturedSquares,
                             "The squares of the geese it captures, in order; empty for a step.")
      .def_property_readonly(
          "is_capture", [](const game::Turn& t) { return !capturedSquares(t).empty(); },
          "True for a capture.")
      .def(py::self == py::self)
      .def("__hash__",
           [](const game::Turn& t) {
             // The text alone does not name the side: c5-c4 may be a step of the fox or of a
             // goose. Mixing in the side gives these two unequal moves different hashes, while
             // equal moves still hash alike.
             return std::hash<std::string>{}(game::formatTurn(t)) ^
                    static_cast<std::size_t>(t.side);
           })
      .def("__str__", &game::formatTurn)
      .def("__repr__", [](const game::Turn& t) { return "Move('" + game::formatTurn(t) + "')"; })
      .def(py::pickle(
          [](const game::Turn& t) {
            // The side is stored as a word that sideArgument can read back, so a pickle does not
            // depend on the numeric values of the enum.
            return py::make_tuple(t.side == game::Side::Fox ? "fox" : "geese",
                                  actionTuples(t.actions));
          },
          [](const py::tuple& state) {
            if (state.size() != 2) throw py::value_error("not the state of a pickled Move");
            return game::Turn{sideArgument(state[0]), actionsOf(state[1])};
          }));
}

// Has to run on the full int, before play_engine narrows the level to 16 bits: 65537 cast first
// would become 1 and pass as a valid level.
int levelArgument(int level) {
  if (level < 0 || level > requests::kMaxLevel) {
    throw py::value_error("level is from 0 to " + std::to_string(requests::kMaxLevel) + ", not " +
                          std::to_string(level));
  }
  return level;
}

constexpr const char* kPlayDoc = R"(Plays a move of the side to move.

move: a Move (from legal_move_objects()); its notation, 'c5-c4' or '22-15' for a step, 'd2xd4'
    or 'd2xd4xf4' for captures, or only the target ('d3') when the fox is to move; or the list
    of squares it visits.
Either every part is legal and played, or nothing is and IllegalMoveError says why. A capture
sequence that could go on is left open: the fox may capture again or stop_captures().)";

// The methods reach the game through use() and so raise BusyError during an engine's turn. The two
// exceptions are play_engine, which raises the flag itself, and __repr__, which looks at the flag
// to avoid throwing. A new method should go through use() as well.
void bindGameClass(py::class_<GameObject>& gameClass) {
  gameClass
      .def(py::init([](const py::object& position, int moveLimit, int foxWinsBelow,
                       const py::object& rulesValue) {
             // The move_limit argument always replaces the limit in the rules, even when the
             // caller left it at its default.
             game::Rules rules =
                 rulesArgument(rulesValue).withMoveLimit(moveLimitArgument(moveLimit));
             // The goose count replaces the one in the rules only when it differs from the
             // default. Rules that carry their own count thus keep it when the argument is left
             // out, and passing the default explicitly is the same as leaving it out.
             if (foxWinsBelow != kFewestGeese)
               rules.foxWinsBelow = foxWinsBelowArgument(foxWinsBelow);
             // The start is chosen after the rules are settled, because without a position it is
             // the rules that decide the opening setup.
             const Position start = position.is_none() ? game::startPosition(rules)
                                                       : gamePositionArgument(position, rules);
             return GameObject(Game(start, rules));
           }),
           "A game from the rules' start (the usual one), or from `position`. fox_wins_below "
           "other than 8 plays a smaller variant, as `talvorn play --fox-wins-below` does (such "
           "as one solved for PerfectPlay in seconds). `rules`: a "
           "Rules or their text, such as 'seventeen captures=compulsory' (Engine.play_engine "
           "then plays the engine's best-ranked move that they allow).",
           py::arg("position") = py::none(), py::kw_only(),
           py::arg("move_limit") = game::kDefaultMoveLimit,
           py::arg("fox_wins_below") = kFewestGeese, py::arg("rules") = py::none())
      .def_static(
          "from_position",
          [](const py::object& position, int moveLimit, int foxWinsBelow,
             const py::object& rulesValue) {
            // Limit and goose count are combined with the rules exactly as in the constructor;
            // keep the two in step.
            game::Rules rules =
                rulesArgument(rulesValue).withMoveLimit(moveLimitArgument(moveLimit));
            if (foxWinsBelow != kFewestGeese)
              rules.foxWinsBelow = foxWinsBelowArgument(foxWinsBelow);
            // Here the position is required: None is neither a Position nor a str, so it ends in a
            // TypeError and not in the usual start.
            return GameObject(Game(gamePositionArgument(position, rules), rules));
          },
          "A game from a Position or its notation (fox_wins_below and rules as for Game()).",
          py::arg("position"), py::kw_only(), py::arg("move_limit") = game::kDefaultMoveLimit,
          py::arg("fox_wins_below") = kFewestGeese, py::arg("rules") = py::none())
      .def(
          "position", [](GameObject& self) { return use(self).position(); },
          "The Position on the board now.")
      .def_property_readonly(
          "start", [](GameObject& self) { return use(self).start(); }, "The start Position.")
      .def_property_readonly(
          "to_move", [](GameObject& self) { return use(self).toMove(); }, "The Side to move.")
      .def_property_readonly(
          "move_limit", [](GameObject& self) { return use(self).moveLimit(); },
          "A draw after this many moves (one move is one side's turn); 0 for none.")
      .def_property_readonly(
          "rules",
          [](GameObject& self) { return use(self).rules().withMoveLimit(game::kDefaultMoveLimit); },
          "The Rules the game is played by (its move limit is move_limit).")
      .def_property_readonly(
          "fox_wins_below", [](GameObject& self) { return use(self).foxWinsBelow(); },
          "The fox wins once fewer geese than this remain: 8 in the usual game.")
      .def_property_readonly(
          "moves_played", [](GameObject& self) { return use(self).movesPlayed(); },
          "How many turns have been played.")
      .def_property_readonly(
          "in_capture_sequence", [](GameObject& self) { return use(self).inCaptureSequence(); },
          "True after a capture from which the fox may capture again.")
      .def_property_readonly(
          "occurrences", [](GameObject& self) { return use(self).occurrences(); },
          "How many times the position on the board has stood at the start of a turn.")
      .def(
          "legal_moves",
          [](GameObject& self) {
            // Filled in the order legalActions() gives, the same call legalMoveObjects makes, so
            // index i means the same move in both lists.
            std::vector<std::string> moves;
            for (const game::Action& action : use(self).legalActions())
              moves.push_back(game::formatAction(action));
            return moves;
          },
          "What the side to move may do now, as written ('c5-c4', 'd2xd4'); during a capture "
          "sequence only the further captures.")
      .def(
          "legal_move_objects", [](GameObject& self) { return legalMoveObjects(use(self)); },
          "What legal_moves() gives, as Move objects (one step or one jump each), in the same "
          "order; play() takes them.")
      .def(
          "turn_objects",
          [](GameObject& self) {
            // Bound by reference, since only the turns are to be copied. The list Python receives
            // is separate from the game and stays as it was after further moves or an undo.
            const Game& g = use(self);
            return std::vector<game::Turn>(g.turns().begin(), g.turns().end());
          },
          "Every turn played, as Move objects.")
      .def(
          "play",
          [](GameObject& self, const py::object& move) {
            // The move is read before the game is touched, so a malformed one raises without any
            // change. Reading may also run Python code, such as an item's __index__, during which
            // another thread could start an engine turn; use() is therefore called afterwards.
            const std::vector<int> squares = moveSquares(move);
            // playMove reports a refusal as a returned reason and not by throwing; an empty result
            // means the move was played.
            if (const auto reason = game::playMove(use(self), squares))
              throw IllegalMoveError(*reason);
          },
          kPlayDoc, py::arg("move"))
      .def(
          "stop_captures",
          [](GameObject& self) {
            Game& g = use(self);
            // Gives the caller a clear error when nothing is open. gameFromState asks the same
            // question before its own call of stopCaptures.
            if (!g.inCaptureSequence())
              throw IllegalMoveError("there is no capture sequence to stop");
            g.stopCaptures();
          },
          "Ends a capture sequence where the fox stands.")
      .def(
          "undo", [](GameObject& self) { return use(self).undo(); },
          "Takes back the capture sequence in progress, or else the last turn; False if there is "
          "nothing to take back.")
      .def(
          "is_over", [](GameObject& self) { return use(self).over(); },
          "True once the game is decided.")
      .def(
          "result",
          [](GameObject& self) {
            const Game& g = use(self);
            // The goose count travels with the outcome because the Outcome outlives this call and
            // needs it later for its description.
            return OutcomeObject{g.outcome(), g.foxWinsBelow()};
          },
          "The game's Outcome (not over while it goes on).")
      .def(
          "turns", [](GameObject& self) { return turnTexts(use(self).turns()); },
          "Every turn played, as written.")
      .def(
          "play_engine",
          [](GameObject& self, const py::object& engine, int level, int geeseEvalMode,
             bool barStepBack) {
            // Declared out here so that a guard engineOf places in it lives until the function
            // ends and covers the whole search.
            std::optional<BusyGuard> engineGuard;
            Engine& e = engineOf(engine, engineGuard);
            // Unlike use(), this keeps the flag up for the whole turn, so other threads get
            // BusyError while the game is being changed. The guard's destructor lowers it again,
            // also when the search throws.
            BusyGuard gameGuard(self.busy, "Game");
            // The options are built while the GIL is still held, since checking them creates
            // Python objects and may raise.
            const game::EngineOptions options{
                static_cast<std::int16_t>(levelArgument(level)),
                int16Argument(py::int_(geeseEvalMode), "geese_eval_mode"), barStepBack};
            // Reads self.game directly: the flag is already up, so use() would throw BusyError at
            // this very call.
            if (self.game.over()) throw IllegalMoveError("the game is over");
            // From here on no Python object may be touched. This is the last local made and so the
            // first destroyed: the GIL is back before the guards go, and before pybind11 converts
            // the result or an exception.
            py::gil_scoped_release release;
            return game::playEngineTurn(e, self.game, options);
          },
          "Lets `engine` play the side to move's whole turn: one request, and after a capture "
          "further requests with jumps only while a capture is open. Playing the geese, it may "
          "not step the goose it moved last straight back unless no other move is left "
          "(bar_step_back=False lifts that). Other Python threads run meanwhile.",
          py::arg("engine"), py::kw_only(), py::arg("level") = kDefaultLevel,
          py::arg("geese_eval_mode") = 0, py::arg("bar_step_back") = true)
      .def(
          "to_record",
          [](GameObject& self, const game::Player& fox, const game::Player& geese, int number,
             std::optional<std::uint64_t> seed,
             int opening) { return recordOfGame(use(self), fox, geese, number, seed, opening); },
          "The game's record so far, with its header.", py::kw_only(),
          py::arg("fox") = game::Player{}, py::arg("geese") = game::Player{}, py::arg("number") = 1,
          py::arg("seed") = py::none(), py::arg("opening") = 0)
      .def("__str__", [](GameObject& self) { return drawBoard(use(self).position()); })
      .def(py::pickle([](GameObject& self) { return gameState(use(self)); }, &gameFromState))
      .def("__copy__", [](GameObject& self) { return GameObject(use(self)); })
      .def("__deepcopy__", [](GameObject& self, const py::dict&) { return GameObject(use(self)); })
      .def("__repr__", [](GameObject& self) {
        // Lets a log or debugger in another thread print a game that an engine is playing on,
        // without an exception and without reading a position that is changing. An engine turn
        // cannot begin between this test and the reads below, because play_engine needs the GIL to
        // raise the flag.
        if (self.busy) return std::string("Game(engine playing)");
        return "Game(position='" + game::formatPosition(self.game.position()) +
               "', moves_played=" + std::to_string(self.game.movesPlayed()) + ", result='" +
               game::resultText(self.game.outcome()) + "')";
      });
}

void bindRecords(py::module_& m) {
  py::class_<game::Player>(m, "Player",
                           "A player of a recorded game: a person, the engine, or perfect play.")
      .def(py::init([](bool human, int level, bool perfect) {
             // Fills the fields by position, so it depends on Player declaring human, level and
             // perfect in that order.
             return game::Player{human, level, perfect};
           }),
           py::kw_only(), py::arg("human") = false, py::arg("level") = 0,
           py::arg("perfect") = false)
      .def_readwrite("human", &game::Player::human, "True for a person.")
      .def_readwrite("level", &game::Player::level, "The engine's level.")
      .def_readwrite("perfect", &game::Player::perfect,
                     "True for moves from the solved tables rather than the engine's search.")
      .def(py::self == py::self)
      .def("__repr__", [](const game::Player& p) {
        // perfect is printed only when it is set: the default player reads Player(human=False,
        // level=0).
        return std::string("Player(human=") + (p.human ? "True" : "False") +
               ", level=" + std::to_string(p.level) + (p.perfect ? ", perfect=True" : "") + ")";
      });

  // No constructor is bound, so Python gets records from Game.to_record() or read_records(). The
  // header fields can be changed; start, turns and result are read-only.
  py::class_<game::GameRecord>(m, "GameRecord", "One recorded game: its header, moves and result.")
      .def_readwrite("number", &game::GameRecord::number, "The game's number in its file.")
      .def_readwrite("fox", &game::GameRecord::fox, "The fox's Player.")
      .def_readwrite("geese", &game::GameRecord::geese, "The geese's Player.")
      .def_readwrite("seed", &game::GameRecord::seed, "The seed that drew the opening, or None.")
      .def_readwrite("opening", &game::GameRecord::opening,
                     "How many of the first turns were drawn at random.")
      .def_readwrite("move_limit", &game::GameRecord::moveLimit, "The game's move limit.")
      .def_readonly("start", &game::GameRecord::start, "The start Position.")
      .def_property_readonly(
          "turns", [](const game::GameRecord& r) { return turnTexts(r.turns); },
          "Every turn, as written.")
      .def_property_readonly(
          "result", [](const game::GameRecord& r) { return OutcomeObject{r.outcome}; },
          "The recorded Outcome.")
      .def(
          "replay",
          [](const game::GameRecord& r, std::optional<std::size_t> turns) {
            // None means all turns and 0 gives the game at its start. A negative number does not
            // convert to size_t, so pybind11 refuses it with a TypeError before this runs.
            return GameObject(game::replayGame(r, turns.value_or(r.turns.size())));
          },
          "The game replayed under the rules, up to and including turn `turns` (default: all).",
          py::arg("turns") = py::none())
      .def(py::self == py::self)
      .def("__str__",
           [](const game::GameRecord& r) {
             std::ostringstream out;
             game::writeRecord(out, r);
             return out.str();
           })
      .def("__repr__", [](const game::GameRecord& r) {
        return "GameRecord(number=" + std::to_string(r.number) +
               ", turns=" + std::to_string(r.turns.size()) + ", result='" +
               game::resultText(r.outcome) + "')";
      });

  m.def(
      "read_records",
      [](const std::string& text) {
        // Takes the text itself and not a path, so opening and decoding the file are left to the
        // Python caller.
        std::istringstream in(text);
        return game::readRecords(in);
      },
      "Reads and replays every game of a record file's text; RecordError names the first bad "
      "line.",
      py::arg("text"));
  m.def(
      "write_records",
      [](const std::vector<game::GameRecord>& records) {
        // The records are written to memory and returned as one string; the list may be empty.
        std::ostringstream out;
        game::writeRecords(out, records);
        return out.str();
      },
      "The text of a record file holding these games.", py::arg("records"));
}

}  // namespace

void bindGame(py::module_& module) {
  // The enums come first because the classes after them use these types, and pybind11 writes a
  // signature with the Python name only if the type is already registered.
  bindEnums(module);
  bindRules(module);
  bindPosition(module);
  bindOutcome(module);
  bindEngineTurn(module);
  bindMove(module);
  // Declared first: GameRecord.replay gives a Game, and Game.to_record takes Players.
  py::class_<GameObject> gameClass(
      module, "Game",
      "A game under the host's rules: the turns played, a capture "
      "sequence in progress, draws by repetition (the third time a "
      "position stands at the start of a move) and by the move limit (0 "
      "for none).");
  // Must run before bindGameClass: to_record has Player defaults, which pybind11 converts to
  // Python objects while the method is being defined. With Player still unregistered, importing
  // the module would fail.
  bindRecords(module);
  bindGameClass(gameClass);
  // This is the notation as a str and not a Position; Game() and Position() both accept it.
  module.attr("START_POSITION") = game::formatPosition(game::startPosition());
}

}  // namespace talvorn::python
