// talvorn.PerfectPlay: the value of a position under best play, and its perfect moves, from the
// tables `talvorn solve` writes.
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <bit>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bindings.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/review.hpp"
#include "talvorn/solve/play.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::python {

namespace {

using solve::PerfectMove;
using solve::Probe;
using solve::Tables;

// A position whose table file is missing, damaged, of another layer or variant, or not a regular
// file; the message names the file.
class TablesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Negative moves mean that no distance is known, and the count is then left out. Zero is a real
// distance, a game already over, and is printed: moves 33 ends the text with ", moves=33)", moves
// 0 with ", moves=0)".
std::string valueText(const Probe& probe) {
  std::string text = "PerfectValue(" + std::string(solve::valueName(probe.value));
  if (probe.moves >= 0) text += ", moves=" + std::to_string(probe.moves);
  return text + ")";
}

// The factory behind PerfectPlay's constructor. The threshold, the rules and the directory are
// checked in that order before the tables are opened, so a bad argument is reported ahead of a
// missing directory. The Python object takes over the returned pointer.
std::unique_ptr<Tables> openTables(const std::optional<std::filesystem::path>& directory,
                                   std::optional<int> foxWinsBelow, const py::object& rulesGiven) {
  // Called for its check alone; the number itself goes into the rules on the next line.
  if (foxWinsBelow) foxWinsBelowArgument(*foxWinsBelow);
  const game::Rules rules = requests::rulesWithThreshold(rulesArgument(rulesGiven), foxWinsBelow);
  const std::filesystem::path where = directory.value_or(Tables::defaultDirectory());
  // With an error_code, is_directory reports a failure such as an unreadable parent by returning
  // false instead of throwing, so that case ends in the same FileNotFoundError as a path that does
  // not exist.
  std::error_code error;
  if (!std::filesystem::is_directory(where, error)) {
    // startGeese is a set with one bit per goose, so popcount gives the number of geese the
    // suggested command needs: seventeen bits set give 17.
    const std::string message =
        "no perfect-play tables: " + where.string() + " is not a directory (build them with: " +
        solve::solveCommand(where, std::popcount(rules.startGeese), rules) + ")";
    // pybind11 has no ready exception class for FileNotFoundError, so the Python error is set by
    // hand. It must be set before error_already_set is constructed, because that constructor picks
    // up the pending error.
    PyErr_SetString(PyExc_FileNotFoundError, message.c_str());
    throw py::error_already_set();
  }
  return requests::openTables({where.string(), rules});
}

// The request library's refusal as Python says it: a board that is no position of the game is a
// ValueError, a layer missing or damaged a TablesError naming the file.
template <typename Answer>
auto answered(Answer answer) {
  // This may run with the GIL released, as it does under rankForPython and the value lookup. Both
  // exceptions thrown here are plain C++ objects; pybind11 makes Python errors of them only after
  // the stack has unwound and the GIL is held again. An answer passed in must likewise touch no
  // Python object.
  try {
    return answer();
  } catch (const requests::TablesUnavailable& e) {
    // One reason means the caller's board is at fault and becomes a ValueError; every other reason
    // concerns the tables and becomes a TablesError. The message is passed on unchanged in both
    // cases.
    if (e.reason() == requests::TablesUnavailable::Reason::NotAGamePosition)
      throw py::value_error(e.what());
    throw TablesError(e.what());
  }
}

// Where a move is asked for: a position alone, or a game's position with every position the
// game has stood at, so that a win does not go back to one of them.
struct PlayFrom {
  game::Position position;
  // Empty when a position alone was given, so no earlier position is held against a move.
  std::vector<game::Position> seen;
};

// Tries the value as a Game first and falls back to a position, which has no history and no
// threshold to compare. All reading of the Python object happens here, so the result can be used
// after the GIL is released.
PlayFrom playArgument(const Tables& tables, const py::handle& value) {
  const std::optional<game::Game> game = gameArgument(value);
  if (!game) return {gamePositionArgument(value), {}};
  // A table's values hold for one threshold: with 5 the fox has already won at four geese, with 4
  // it has not. Answering a game played with another threshold would give wrong values, so it is
  // refused.
  if (game->foxWinsBelow() != tables.foxWinsBelow()) {
    throw py::value_error(
        "the game is played with fox_wins_below=" + std::to_string(game->foxWinsBelow()) +
        " and the tables with " + std::to_string(tables.foxWinsBelow()));
  }
  // Between two jumps of one turn the board is no position at which a whole move starts, so
  // ranking whole moves from it would have no meaning.
  if (game->inCaptureSequence()) {
    throw py::value_error(
        "the tables value whole moves: finish the capture sequence or stop_captures() first");
  }
  return {game->position(), solve::positionsOf(*game)};
}

// Every move of the side to move as it is played, the move played first; none once the game is
// over. Like the command, it needs every layer a game from the position can reach.
std::vector<PerfectMove> rankedMoves(const Tables& tables, const PlayFrom& from) {
  return answered([&] { return requests::perfectAnswer(tables, from.position, from.seen).ranked; });
}

// The common path of covers, why_not_covered and value. The position is converted while the GIL is
// still held, and the lookup then gets only C++ objects. A lookup passed in must not use Python,
// and its result must be a C++ value, converted by pybind11 after the return.
template <typename Lookup>
auto lookUp(const Tables& tables, const py::object& position, Lookup lookup) {
  const game::Position p = gamePositionArgument(position);
  // Released for the lookup, which may read a file, so other Python threads can run meanwhile. The
  // destructor takes the GIL back on a normal return and on an exception alike.
  py::gil_scoped_release release;
  return lookup(tables, p);
}

// Serves both rank_moves and perfect_move, which keeps the single move equal to the first of the
// ranked ones. The argument is read before the GIL is released, since playArgument works on a
// Python object.
std::vector<PerfectMove> rankForPython(const Tables& tables, const py::object& position) {
  const PlayFrom from = playArgument(tables, position);
  py::gil_scoped_release release;
  return rankedMoves(tables, from);
}

// Collects the squares jumped over, not those landed on, in the order of the jumps: 'd2xd4xf4'
// gives the numbers of d3 and e4. A step has no capture among its actions, so its list is empty.
std::vector<int> capturedSquares(const PerfectMove& move) {
  std::vector<int> squares;
  for (const game::Action& action : move.turn.actions) {
    if (action.isCapture()) squares.push_back(action.over);
  }
  return squares;
}

// The first literal is wrapped in a std::string so that '+' joins text; two character pointers
// cannot be added. The text has static storage, so the c_str() handed over in bindSolve stays
// valid.
const std::string kRankMovesDoc =
    std::string(
        "Every move of the side to move as a PerfectMove, in the order `talvorn move "
        "--perfect` ranks them, the move it plays first: ") +
    solve::kPlayChoice +
    ". `position` is a Position, its notation, or a Game: then the positions the game has "
    "stood at count, as in `talvorn play` and the server, and its fox_wins_below must be the "
    "tables'; not during a capture sequence. Empty when the game is over or the side to move "
    "has no move. Raises TablesError when a layer a game from the position can reach is "
    "missing, damaged or made for another layer or variant, as the command does.";

const std::string kPerfectMoveDoc =
    "The first of rank_moves: the move `talvorn move --perfect` plays for a position, and "
    "`talvorn play`, the server and the protocol for a Game; None when the game is over or the "
    "side to move has no move. Raises as rank_moves does.";

// The game a review is asked for: a record's text, or a start and its moves; the rules are the
// tables'.
requests::ReviewGame reviewArgument(const Tables& tables, const py::object& record,
                                    const py::object& position,
                                    const std::optional<std::vector<std::string>>& moves) {
  // Used only for a position with its moves. A record brings its own rules, whose threshold is
  // compared with the tables' below.
  const game::Rules rules =
      game::kStandardRules.withFoxWinsBelow(tables.foxWinsBelow()).withMoveLimit(0);
  if (!record.is_none()) {
    // moves is tested for being given, not for having entries, so an empty list beside a record is
    // refused too.
    if (!position.is_none() || moves)
      throw py::value_error("record: give either a record or a position and its moves, not both");
    if (!py::isinstance<py::str>(record))
      throw py::value_error("record: expected the text of a record file (str)");
    const requests::ReviewGame game = fieldErrors(
        [&] { return requests::reviewGameFromRecord(record.cast<std::string>(), std::nullopt); });
    // The check playArgument makes for a Game, made here for a record: perfect values for one
    // threshold cannot judge moves played under another.
    if (game.rules.foxWinsBelow != tables.foxWinsBelow()) {
      throw py::value_error("the record's game is played with fox_wins_below=" +
                            std::to_string(game.rules.foxWinsBelow) + " and the tables with " +
                            std::to_string(tables.foxWinsBelow()));
    }
    return game;
  }
  // Reached only without a record. An empty list passes this test and goes on as a game with no
  // moves; leaving moves out altogether is the error. The position may be left out and is then the
  // start.
  if (!moves) throw py::value_error("moves: expected the moves played, or a record instead");
  const game::Position start =
      position.is_none() ? game::startPosition() : gamePositionArgument(position);
  return fieldErrors([&] { return requests::reviewGameFromMoves(start, *moves, rules); });
}

// Runs in three stages: the arguments are read with the GIL held, the review is computed and
// written as JSON text without it, and the text becomes Python objects once it is held again. The
// text between them is a plain std::string because no Python object may be made in the middle
// stage.
py::object reviewForPython(const Tables& tables, const py::object& record,
                           const py::object& position,
                           const std::optional<std::vector<std::string>>& moves) {
  const requests::ReviewGame game = reviewArgument(tables, record, position, moves);
  std::string answer;
  {
    // The enclosing braces end the release before json is imported below. Without them the import
    // and the call would run without the GIL, which the Python API forbids.
    py::gil_scoped_release release;
    answer = fieldErrors(
        [&] { return requests::reviewJson(requests::reviewGame(tables, game)).dump(); });
  }
  return py::module_::import("json").attr("loads")(answer);
}

const char* const kReviewDoc =
    "The game judged move by move against perfect play, as the dict `talvorn review --json` "
    "prints: for each move its number, side, move, the position before it, the values before and "
    "after it for the side that moved ({'value': 'win', 'moves': 33}; after counts its moves from "
    "the position the move leaves), the best move with its value, the mark (best, keeps_win, "
    "keeps_loss, win_to_draw, win_to_loss, draw_to_loss, forced, outside_tables) and slower_by; "
    "then a summary per side and the count of moves outside the tables. Give `record`, the text "
    "of a record file (its first game, which must be played with the tables' fox_wins_below), or "
    "`position` (default: the start) and `moves` in notation. Raises ValueError naming the "
    "keyword for a malformed record or an illegal move.";

}  // namespace

// Value types are registered before the classes that return them, so pybind11 can write their
// Python names into the signatures: GameValue, PerfectValue, PerfectMove, then PerfectPlay. The
// rules property returns a Rules, which bindRules registers, so that binding is needed as well.
void bindSolve(py::module_& m) {
  // Registering also installs the translation of the C++ TablesError thrown by answered. With
  // LookupError as its base, Python code that catches LookupError catches this too.
  py::register_exception<TablesError>(m, "TablesError", PyExc_LookupError).doc() =
      "The perfect-play tables cannot answer for a position: the file of its goose count (or of "
      "a position one of its moves leads to) is missing, damaged, made for another layer or "
      "variant, or not a regular file; the message names it.";

  py::enum_<solve::Value>(m, "GameValue",
                          "What a position is worth under best play, for the side to move.")
      .value("LOSS", solve::Value::Loss, "the side to move loses whatever it plays")
      .value("DRAW", solve::Value::Draw, "neither side can force a win")
      .value("WIN", solve::Value::Win, "the side to move wins whatever the other side plays");

  // The negative count that marks an unknown distance becomes None for Python, so callers never
  // meet the marker; 0 stays 0 and must not be taken for a missing distance.
  py::class_<Probe>(m, "PerfectValue",
                    "A position's value under best play by both sides, for the side to move.")
      .def_readonly("value", &Probe::value, "The GameValue: WIN, DRAW or LOSS.")
      .def_property_readonly(
          "moves",
          [](const Probe& p) { return p.moves < 0 ? std::nullopt : std::optional<int>(p.moves); },
          "Moves (turns of either side) to the end when both play best, the winner as fast as "
          "it can and the loser as slowly; 0 for a game already over. None for a draw and in "
          "tables kept without distances.")
      .def(py::self == py::self)
      .def("__repr__", &valueText);

  // from_square and to_square read the first and last action of the turn, so a PerfectMove must
  // hold at least one action. For 'd2xd4xf4' they give d2 and f4; the landing on d4 between them
  // shows only in move.
  py::class_<PerfectMove>(m, "PerfectMove", "A move with the value it keeps under best play.")
      .def_property_readonly(
          "move", [](const PerfectMove& p) { return game::formatTurn(p.turn); },
          "The whole move as written ('c5-c4', 'd2xd4xf4'), as Game.play takes it.")
      .def_property_readonly(
          "from_square", [](const PerfectMove& p) { return p.turn.actions.front().from; },
          "The square the piece moves from.")
      .def_property_readonly(
          "to_square", [](const PerfectMove& p) { return p.turn.actions.back().to; },
          "The square it ends on.")
      .def_property_readonly("captured", &capturedSquares,
                             "The squares of the geese it takes, in order; empty for a step.")
      .def_readonly("value", &PerfectMove::result, "Its PerfectValue for the side that plays it.")
      .def("__repr__", [](const PerfectMove& p) {
        return "PerfectMove('" + game::formatTurn(p.turn) + "', " + valueText(p.result) + ")";
      });

  // covers, why_not_covered and value go through lookUp and take one position. rank_moves and
  // perfect_move go through playArgument and accept a Game as well, whose earlier positions then
  // count. Arguments after directory are keyword-only, as are those after record in review.
  py::class_<Tables>(m, "PerfectPlay",
                     "Perfect play from the tables `talvorn solve` writes, one file per goose "
                     "count. Files are read as lookups need them; lookups let other Python "
                     "threads run and may be made from several threads at once.")
      .def(py::init(&openTables),
           "The tables in `directory` (default: $TALVORN_TABLES, else "
           "~/.local/share/talvorn/tables) for `rules` (a Rules or its text; default the standard "
           "game), the fox winning once fewer than `fox_wins_below` geese remain when that is "
           "given and the rules name no threshold of their own. Only the goose steps, the lines, "
           "the captures and the threshold choose the "
           "tables. Raises FileNotFoundError when `directory` is not a directory; a goose count "
           "without its file raises TablesError when it is looked up.",
           py::arg("directory") = py::none(), py::kw_only(), py::arg("fox_wins_below") = py::none(),
           py::arg("rules") = py::none())
      .def_static("default_directory", &Tables::defaultDirectory,
                  "$TALVORN_TABLES when set, otherwise ~/.local/share/talvorn/tables.")
      .def_property_readonly("directory", &Tables::directory, "The tables' directory.")
      .def_property_readonly("rules", &Tables::rules, "The Rules the tables were opened for.")
      .def_property_readonly("fox_wins_below", &Tables::foxWinsBelow,
                             "The fox wins once fewer geese than this remain.")
      .def(
          "covers",
          [](const Tables& t, const py::object& position) {
            return lookUp(t, position,
                          [](const Tables& u, const game::Position& p) { return u.covers(p); });
          },
          "Whether the tables (or the rules alone) give this position's value.",
          py::arg("position"))
      .def(
          "why_not_covered",
          [](const Tables& t, const py::object& position) {
            return lookUp(t, position, [](const Tables& u, const game::Position& p) {
              return u.whyNotCovered(p);
            });
          },
          "Why the tables cannot give this position's value, in one sentence; '' when they can.",
          py::arg("position"))
      .def(
          "value",
          [](const Tables& t, const py::object& position) {
            return lookUp(t, position, [](const Tables& u, const game::Position& p) {
              // answered sits inside the lookup, so its exception passes through lookUp and the
              // GIL is taken back on the way out, before pybind11 raises the Python error.
              return answered([&] { return requests::perfectValue(u, p); });
            });
          },
          "The position's PerfectValue for the side to move (a Position or its notation). "
          "Raises TablesError when its table is missing, damaged or made for another layer or "
          "variant, ValueError for a board "
          "without one fox or with more geese than the game starts with.",
          py::arg("position"))
      .def("rank_moves", &rankForPython, kRankMovesDoc.c_str(), py::arg("position"))
      .def(
          "perfect_move",
          [](const Tables& t, const py::object& position) {
            // Every move is ranked although one is returned. The vector is not const, so its first
            // element can be moved out before the rest is dropped.
            std::vector<PerfectMove> ranked = rankForPython(t, position);
            // The test for an empty list must precede front(), which is undefined on an empty
            // vector; a finished game or a side without a move gives None.
            return ranked.empty() ? std::nullopt
                                  : std::optional<PerfectMove>(std::move(ranked.front()));
          },
          kPerfectMoveDoc.c_str(), py::arg("position"))
      .def("review", &reviewForPython, kReviewDoc, py::arg("record") = py::none(), py::kw_only(),
           py::arg("position") = py::none(), py::arg("moves") = py::none())
      .def("__repr__", [](const Tables& t) {
        // The rules are shown as their text, the form the rules argument accepts, for example
        // rules='seventeen captures=compulsory'.
        return "PerfectPlay('" + t.directory().string() + "', rules='" +
               game::rulesText(t.rules()) + "')";
      });
}

}  // namespace talvorn::python
