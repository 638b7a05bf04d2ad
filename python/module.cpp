// The talvorn Python module: the C++ engine and the host's game layer, bound one to one.
#include <pybind11/pybind11.h>

#include <string>

#include "bindings.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/requests/limits.hpp"
#include "talvorn/version.h"

namespace talvorn::python {

namespace {

// Gives the bare class name for error messages, such as 'float' for 1.5, without the module it
// comes from.
std::string typeName(const py::handle& value) {
  return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

Board codesArgument(const py::sequence& codes) {
  // The length must match exactly, because codes are assigned to squares purely by their index.
  if (codes.size() != static_cast<std::size_t>(kSquareCount)) {
    throw py::value_error("a board has " + std::to_string(kSquareCount) +
                          " piece codes, one per square; got " + std::to_string(codes.size()));
  }
  Board board{};
  // The index goes into the error text, so a bad entry is named by its square: "square 7: expected
  // an integer, got float".
  for (std::size_t s = 0; s < board.size(); ++s)
    board[s] = int16Argument(codes[s], "square " + std::to_string(s));
  return board;
}

}  // namespace

std::int16_t int16Argument(const py::handle& value, const std::string& what) {
  // Python's bool is a subclass of int, so True passes here as 1. numpy integers are not, and
  // squareArgument converts them before calling.
  if (!py::isinstance<py::int_>(value))
    throw py::type_error(what + ": expected an integer, got " + typeName(value));
  int overflow = 0;
  const long long number = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  // -1 is a valid number as well as the error mark, so only a pending Python exception tells the
  // two apart. A number too large for long long raises none and is reported through overflow.
  if (number == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  // Two cases are caught: 2**70 sets overflow, while 40000 fits in long long but not in 16 bits.
  // Without the test the cast below would turn 40000 into -25536.
  if (overflow != 0 || number < INT16_MIN || number > INT16_MAX) {
    throw py::value_error(what + ": " + py::repr(value).cast<std::string>() +
                          " does not fit in 16 bits (-32768..32767)");
  }
  return static_cast<std::int16_t>(number);
}

BusyGuard::BusyGuard(std::atomic<bool>& busy, const char* what) : busy_(busy) {
  // exchange raises the flag and returns its old value in one step, so two threads cannot both
  // find it free. When this throws, the guard was never constructed and its destructor does not
  // run, so the holder's flag stays up.
  if (busy_.exchange(true)) {
    throw BusyError(std::string("this ") + what +
                    " is busy in another thread; give each thread its own");
  }
}

BusyGuard::~BusyGuard() {
  busy_ = false;
}

PositionArgument positionArgument(const py::handle& value) {
  PositionArgument out;
  if (py::isinstance<game::Position>(value)) {
    out.position = value.cast<game::Position>();
    out.sideGiven = true;
  } else if (py::isinstance<py::str>(value)) {
    const game::ParsedPosition parsed = game::parsePosition(value.cast<std::string>());
    out.position = parsed.position;
    out.sideGiven = parsed.sideGiven;
  } else if (py::isinstance<py::sequence>(value) && !py::isinstance<py::bytes>(value)) {
    // Plain codes carry no side, so position stays unset, and the early return keeps the last
    // lines from reading it. bytes are kept out above because they are a sequence of small
    // integers, and 33 of them would pass as a board.
    out.board = codesArgument(py::reinterpret_borrow<py::sequence>(value));
    return out;
  } else {
    throw py::type_error("a position is a Position, its notation (str) or a sequence of " +
                         std::to_string(kSquareCount) + " piece codes; got " + typeName(value));
  }
  // Position and notation meet here, so both give their board through the same conversion.
  out.board = game::engineBoard(*out.position);
  return out;
}

game::Side sideArgument(const py::handle& value) {
  if (py::isinstance<game::Side>(value)) return value.cast<game::Side>();
  if (py::isinstance<py::str>(value)) return game::parseSide(value.cast<std::string>());
  throw py::type_error("a side is a Side or one of 'fox', 'f', 'geese', 'g'; got " +
                       typeName(value));
}

int squareArgument(const py::handle& value, const char* what) {
  // A name gives its number, so 'd4' becomes 16. A str has no __index__, so it could not pass the
  // test below.
  if (py::isinstance<py::str>(value)) return game::parseSquare(value.cast<std::string>());
  // numpy's integers and the like give their number through __index__.
  if (PyIndex_Check(value.ptr()) && !py::isinstance<py::bool_>(value)) {
    // PyNumber_Index returns a new reference, which the steal takes over, or null when __index__
    // raised; that exception is then passed on unchanged.
    const auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    // Numbers beyond 16 bits already fail here; a smaller one off the board, such as 33 or -1,
    // gets the message below.
    const int square = int16Argument(number, what);
    if (square >= 0 && square < kSquareCount) return square;
    throw py::value_error(std::string(what) + ": " + py::repr(value).cast<std::string>() +
                          " is not a square; square numbers run from 0 to 32");
  }
  throw py::type_error(std::string(what) +
                       ": a square is its number or its name (such as 'd4'); got " +
                       typeName(value));
}

}  // namespace talvorn::python

// Built as talvorn._talvorn: the package around it adds the pure-Python parts (talvorn.env).
PYBIND11_MODULE(_talvorn, module) {
  namespace py = pybind11;
  using namespace talvorn;
  module.doc() =
      "TALVORN: a fox and geese engine on the 33-square cross board.\n\n"
      "Engine asks for moves and evaluations; Game plays under the host's rules (legal moves,\n"
      "captures, the end of a game, draws by repetition and by the move limit); read_records and\n"
      "write_records read and write game records; PerfectPlay gives a position's value and its\n"
      "perfect moves from the tables `talvorn solve` builds. Squares are numbered 0..32 row by\n"
      "row and named by grid coordinates, columns a-g and rows 1-7 from the top (square 0 is c1,\n"
      "32 is e7).\n\n"
      "Each Engine is independent and a search lets other Python threads run, so two threads with\n"
      "two engines search in parallel. One Engine (or Game) serves one thread at a time: using it\n"
      "from a second thread during a search raises BusyError.";
  module.attr("__version__") = TALVORN_VERSION_STRING;
  module.attr("SQUARE_COUNT") = kSquareCount;
  module.attr("FOX_CODE") = kFoxCode;
  module.attr("MAX_LEVEL") = requests::kMaxLevel;

  // This and the next two derive from ValueError, so Python code can catch them together or one by
  // one.
  py::register_exception<game::NotationError>(module, "NotationError", PyExc_ValueError).doc() =
      "Text that is not a position, square, side or move; the message says what is wrong.";
  py::register_exception<game::RecordError>(module, "RecordError", PyExc_ValueError).doc() =
      "A game record that cannot be read: a malformed line, an illegal move or a wrong result.";
  py::register_exception<python::IllegalMoveError>(module, "IllegalMoveError", PyExc_ValueError)
      .doc() = "A move the rules do not allow in the game's position; the message says why.";
  // Based on RuntimeError, so a handler for bad moves or notation that catches ValueError does not
  // swallow a threading mistake.
  py::register_exception<python::BusyError>(module, "BusyError", PyExc_RuntimeError).doc() =
      "An Engine or Game used from a second thread while a search is running with it.";

  // The game types are registered first. play_engine takes its engine as a plain Python object, so
  // binding it does not need the engine's class yet.
  python::bindGame(module);
  python::bindEngine(module);
  python::bindSolve(module);
}
