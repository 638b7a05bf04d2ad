// talvorn.Engine and what it gives back: move results, root moves, evaluations, tables.
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bindings.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/requests/queries.hpp"

namespace talvorn::python {

namespace {

// An engine with the flag that keeps it to one thread at a time, and the flag that stops its
// search from another thread.
struct EngineObject {
  // The wrapped engine, which the methods below call only while a BusyGuard holds the busy flag,
  // except for __repr__, which tests the flag itself.
  Engine engine;
  std::atomic<bool> busy{false};
  // Set by stop() in one thread while the search polls it in another without the interpreter lock,
  // so it has to be atomic. The StopCondition built for a search points at this field.
  std::atomic<bool> cancel{false};

  EngineObject() = default;
  // Atomics cannot be copied, so only the engine is, and both flags start false in the copy. That
  // is also the right result: a copy is made while the original is marked busy, and a copied flag
  // would leave the new engine busy with no guard to release it.
  EngineObject(const EngineObject& other) : engine(other.engine) {}
};

// A move result with the leaves the search scored, when they were asked for.
struct SearchResult {
  MoveResult result;
  // Filled through recordLeaf during the search; stays empty when trace is off.
  std::vector<LeafInfo> leaves;
};

// The context is the leaves vector of the running call's SearchResult. The hook runs while the
// interpreter lock is released, so it must stay plain C++ and touch no Python object.
void recordLeaf(void* context, const LeafInfo& leaf) {
  static_cast<std::vector<LeafInfo>*>(context)->push_back(leaf);
}

std::string rootMoveText(const RootMove& move) {
  // The engine marks a step with kNoCapture (-12000), while the formatter is handed -1 for it. A
  // capture passes its square through unchanged.
  return game::formatAction({move.from, move.target, move.isCapture() ? move.captured : -1});
}

// The move a result answers with: the chosen one, or the best before a stop.
bool answered(const MoveResult& result) {
  // A stopped search with a scored move answers too, so a result can have a move although found()
  // is false.
  return result.found() || result.bestSoFar;
}

std::optional<RootMove> bestMove(const MoveResult& result) {
  // The moves array has a fixed size and is zero-filled, so with a count of 0 its first entry
  // would read as a real move of piece 0 from square 0. The count has to be tested first.
  if (!answered(result) || result.ranked.count == 0) return std::nullopt;
  // The ranked moves are stored best first, so the first entry is the answer.
  return result.ranked.moves[0];
}

// Without a time limit only the cancel flag can end the search early. The result points into self,
// so it must not outlive the engine object.
StopCondition stopCondition(EngineObject& self, const std::optional<double>& timeLimit) {
  StopCondition stop;
  stop.cancel = &self.cancel;
  if (timeLimit) {
    // Written as a negated comparison so that NaN is refused along with negative numbers: every
    // comparison with NaN is false.
    if (!(*timeLimit >= 0)) {
      throw py::value_error("time_limit is a number of seconds, 0 or more");
    }
    // The cap of 1e9 seconds, about 31 years, lets infinity and huge limits through as very long
    // waits. Without it the conversion to the clock's integer ticks could overflow. On a
    // nanosecond clock a limit of 0.5 becomes 500000000 ticks.
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(*timeLimit, 1e9)));
    // Time counts from here, so the work of reading the arguments is not charged to the limit. A
    // limit of 0 gives a deadline that has passed as soon as the search looks at it.
    stop.deadline = std::chrono::steady_clock::now() + limit;
  }
  return stop;
}

// Copies just the recorded moves: the view ends at the pass's count, so the unused default entries
// of the fixed array never reach Python.
std::vector<RootMove> movesOf(const PassRecord& pass) {
  const auto moves = pass.view();
  return {moves.begin(), moves.end()};
}

// Wraps the number as a Python int again so that level, depth and mode go through the same 16-bit
// range check, with the same kind of message, as values that come straight from Python.
std::int16_t checked16(int value, const char* what) {
  return int16Argument(py::int_(value), what);
}

// A goose or target as Python names it: a str is a square (a NotationError when it is none) or
// "all", an int the engine's own value.
requests::GooseInput squareOrCode(const py::handle& value, const char* what) {
  // Anything but a str takes the number path, so an int is kept as a raw engine code and is not
  // read as a square number. The two differ: a goose's code need not equal the square it stands
  // on.
  if (!py::isinstance<py::str>(value)) return requests::RawCode{int16Argument(value, what)};
  const std::string text = value.cast<std::string>();
  // Must come before the square parser, which would be given "all" as if it were a square name.
  if (text == requests::kAllTargets) return text;
  return game::parseSquare(text);
}

// The side the engine plays: from the position's notation, or from `side`, which must agree.
game::Side engineSide(PositionArgument& argument, const py::object& side) {
  // Piece codes carry no side to move, so the caller has to name one; there is nothing to check it
  // against.
  if (!argument.position) {
    if (side.is_none()) {
      throw py::value_error(
          "piece codes do not say which side the engine plays; give side='fox' or 'geese'");
    }
    return sideArgument(side);
  }
  // A given side is converted before it is compared with the position, so a misspelt side is
  // reported as such and not as a disagreement.
  const std::optional<game::Side> wanted =
      side.is_none() ? std::nullopt : std::optional<game::Side>(sideArgument(side));
  game::Position& position = *argument.position;
  // The agreed side is also written into the caller's position, which is why the argument is taken
  // by a non-const reference. A refusal from the requests library arrives in Python as a
  // ValueError that names the keyword.
  position.toMove =
      fieldErrors([&] { return requests::sideToMove(position, argument.sideGiven, wanted); });
  return position.toMove;
}

// Turns the Python arguments into one engine request in three steps: a base request with the side
// and options, then the caller's board, then the restrictions. It runs before the engine is marked
// busy, so a bad argument raises an error without touching the engine.
MoveRequest buildRequest(const py::handle& position, const py::object& side, int level,
                         bool jumpsOnly, int geeseEvalMode, const py::object& barredGoose,
                         const py::object& barredTarget, const py::sequence& heldGeese) {
  PositionArgument argument = positionArgument(position);
  const game::EngineOptions options{checked16(level, "level"),
                                    checked16(geeseEvalMode, "geese_eval_mode")};
  MoveRequest request;
  // Only piece codes may come with a numeric side. For a Position or notation, an int goes on to
  // engineSide like any other value.
  if (!argument.position && !side.is_none() && py::isinstance<py::int_>(side)) {
    // The engine's own side code, as the C entry takes it.
    request = game::moveRequest(game::startPosition(), options, jumpsOnly);
    // Overrides the side that came with the start position, which served only as something to
    // build the request from. The number is kept as given: 0 or 1 makes the engine play the fox,
    // and 5, for example, the geese.
    request.side = int16Argument(side, "side");
  } else {
    // A default position that lends the request nothing but its side to move; its board is
    // replaced below.
    game::Position sideOnly;
    sideOnly.toMove = engineSide(argument, side);
    request = game::moveRequest(sideOnly, options, jumpsOnly);
  }
  // Has to follow the assignments above, since each replaces the whole request, board included. It
  // comes before the restrictions so that they are applied to a request that already holds the
  // caller's board.
  request.board = argument.board;
  // A str is itself a Python sequence, so held_geese='c5' would otherwise be walked letter by
  // letter, as 'c' and then '5'.
  if (py::isinstance<py::str>(heldGeese))
    throw py::type_error("held_geese is a sequence of geese, such as ['c5'] or [22, 23]");
  requests::Restrictions restrictions;
  restrictions.jumpsOnly = jumpsOnly;
  // None leaves the field as Restrictions starts it, so a restriction is added only when the
  // caller names one.
  if (!barredGoose.is_none()) restrictions.barredGoose = squareOrCode(barredGoose, "barred_goose");
  if (!barredTarget.is_none())
    restrictions.barredTarget = squareOrCode(barredTarget, "barred_target");
  for (const py::handle goose : heldGeese)
    restrictions.heldGeese.push_back(squareOrCode(goose, "held_geese"));
  // Piece codes are the engine's own terms: the restrictions go to it as the C entry takes them.
  const requests::SideFit fit =
      argument.position ? requests::SideFit::Required : requests::SideFit::PassedOn;
  // Writes the restrictions into the request in place; one that the library refuses becomes a
  // ValueError naming the keyword.
  fieldErrors([&] {
    requests::applyRestrictions(restrictions, request, fit);
    return 0;
  });
  return request;
}

// What evaluate and explain_evaluation both need once the Python arguments have been checked.
struct EvaluationArguments {
  Board board{};
  bool enginePlaysFox = false;
};

// Unlike a move request, which reports a missing or second fox as a MoveStatus, an evaluation has
// no status to return, so a wrong fox count is an error here. The side is settled first, so a
// problem with it is reported before one with the board.
EvaluationArguments evaluationArguments(const py::handle& position, const py::object& side) {
  PositionArgument argument = positionArgument(position);
  EvaluationArguments out;
  out.enginePlaysFox = engineSide(argument, side) == game::Side::Fox;
  out.board = argument.board;
  int foxes = 0;
  // Counts over the whole board and does not stop at the first fox, so the message can give the
  // real number, be it 0 or 3.
  for (const std::int16_t code : out.board)
    foxes += code == kFoxCode ? 1 : 0;
  if (foxes != 1) {
    throw py::value_error("an evaluated board holds exactly one fox (code 13); this one holds " +
                          std::to_string(foxes));
  }
  return out;
}

// Both pointers refer to string literals, so they stay valid for the life of the module. The name
// becomes the Python enum member and the meaning its docstring.
struct StatusName {
  const char* name;
  const char* meaning;
};

// The switch has no default, so a status the engine gains does not build until it is named here,
// and the Python enum (built from this) always has every status.
std::optional<StatusName> statusName(MoveStatus status) {
  switch (status) {
    case MoveStatus::Found:
      return StatusName{"FOUND", "a move was found"};
    case MoveStatus::NoFox:
      return StatusName{"NO_FOX", "the board holds no fox"};
    case MoveStatus::SeveralFoxes:
      return StatusName{"SEVERAL_FOXES", "more than one square holds the fox"};
    case MoveStatus::NoMove:
      return StatusName{"NO_MOVE", "no move of the engine's side qualified"};
    case MoveStatus::Stopped:
      return StatusName{"STOPPED",
                        "the time limit passed or stop() was called before the search finished"};
  }
  // Reached for numbers that stand for no status. The enum binding below tries such numbers on
  // purpose and skips them.
  return std::nullopt;
}

void bindRootMove(py::module_& m) {
  py::class_<RootMove>(m, "RootMove",
                       "One move of the engine's side at the root of the search, with its score.")
      .def_property_readonly(
          "piece", [](const RootMove& r) { return r.piece; },
          "The piece code moved: 13 for the fox, else the goose's code.")
      .def_property_readonly(
          "from_square", [](const RootMove& r) { return r.from; }, "The square it moves from.")
      .def_property_readonly(
          "to_square", [](const RootMove& r) { return r.target; },
          "The square it moves to (a capture's landing square).")
      .def_property_readonly(
          "captured",
          [](const RootMove& r) {
            // Turns the engine's -12000 marker into None, so Python code cannot mistake it for a
            // square.
            return r.isCapture() ? std::optional<int>(r.captured) : std::nullopt;
          },
          "The captured goose's square, or None for a step.")
      .def_property_readonly("is_capture", &RootMove::isCapture, "True for a capture.")
      .def_property_readonly(
          "score", [](const RootMove& r) { return r.score; },
          "The integer score, higher is better for the engine.")
      .def_property_readonly("notation", &rootMoveText, "The move as written: 'c5-c4', 'd2xd4'.")
      .def(py::self == py::self)
      .def("__repr__", [](const RootMove& r) {
        // A fox capture scored 140 reads RootMove('d2xd4', piece=13, score=140).
        return "RootMove('" + rootMoveText(r) + "', piece=" + std::to_string(r.piece) +
               ", score=" + std::to_string(r.score) + ")";
      });
}

void bindLeaf(py::module_& m) {
  py::class_<LeafInfo>(m, "Leaf", "One position the search scored with the static evaluation.")
      .def_readonly("fox_square", &LeafInfo::foxSquare, "The fox's square.")
      .def_readonly("geese", &LeafInfo::geese, "The geese as a bit set: bit k for square k.")
      .def_readonly("value", &LeafInfo::value, "The evaluation's single-precision value.")
      .def("__repr__", [](const LeafInfo& l) {
        // Room for the 16 hex digits of any 64-bit value and the closing zero.
        char geese[17];
        // The 33 squares need 33 bits, which is nine hex digits: eight cover squares 0 to 31 and
        // the ninth square 32. A lone goose on square 0 prints as 000000001, one on square 32 as
        // 100000000.
        std::snprintf(geese, sizeof geese, "%09llx", static_cast<unsigned long long>(l.geese));
        // Goes through a Python float so that the text shows the exact single-precision value
        // widened to double: a stored 0.1f prints as 0.10000000149011612.
        return "Leaf(fox_square=" + std::to_string(l.foxSquare) + ", geese=0x" + geese +
               ", value=" + py::repr(py::float_(l.value)).cast<std::string>() + ")";
      });
}

void bindMoveResult(py::module_& m) {
  py::enum_<MoveStatus> statuses(m, "MoveStatus",
                                 "Whether a move request found a move, and why not.");
  using Code = std::underlying_type_t<MoveStatus>;
  // Tries all 256 values of the underlying byte, so a new status needs naming only in statusName.
  // The counter is wider than a byte on purpose: a byte counter would wrap from 255 to 0 and the
  // loop would never end.
  for (unsigned code = 0; code <= std::numeric_limits<Code>::max(); ++code) {
    const auto status = static_cast<MoveStatus>(code);
    // Codes 0 to 4 have names and are registered; 5 to 255 give no name and are passed over.
    if (const auto named = statusName(status)) statuses.value(named->name, status, named->meaning);
  }

  // The properties draw on two places: piece, to_square and score come from the result's own
  // fields, while move, notation and from_square come from the first ranked move. List properties
  // such as leaves and passes are converted to a new Python list on each read, so a caller with a
  // long trace should keep the list in a variable.
  py::class_<SearchResult>(m, "MoveResult", "What one move request gave back.")
      .def_property_readonly(
          "status", [](const SearchResult& r) { return r.result.status; }, "A MoveStatus.")
      .def_property_readonly(
          "found", [](const SearchResult& r) { return r.result.found(); },
          "True when a move was found.")
      .def_property_readonly(
          "move", [](const SearchResult& r) { return bestMove(r.result); },
          "The chosen RootMove, or None.")
      .def_property_readonly(
          "notation",
          [](const SearchResult& r) {
            const auto best = bestMove(r.result);
            return best ? std::optional<std::string>(rootMoveText(*best)) : std::nullopt;
          },
          "The chosen move as written ('c5-c4', 'd2xd4'), or None.")
      .def_property_readonly(
          "piece",
          [](const SearchResult& r) {
            // The check matters because the fields default to 0, which is also a real goose code
            // and a real square. Without it, a result that has no move would look like one.
            return answered(r.result) ? std::optional<int>(r.result.piece) : std::nullopt;
          },
          "The piece code to move (13 the fox, else the goose's code), or None.")
      .def_property_readonly(
          "from_square",
          [](const SearchResult& r) {
            // MoveResult stores no starting square of its own, so this is taken from the best
            // ranked move.
            const auto best = bestMove(r.result);
            return best ? std::optional<int>(best->from) : std::nullopt;
          },
          "The square the chosen move starts from, or None.")
      .def_property_readonly(
          "to_square",
          [](const SearchResult& r) {
            return answered(r.result) ? std::optional<int>(r.result.target) : std::nullopt;
          },
          "The chosen move's target square, or None.")
      .def_property_readonly(
          "score",
          [](const SearchResult& r) {
            return answered(r.result) ? std::optional<int>(r.result.score) : std::nullopt;
          },
          "The chosen move's integer score, or None.")
      .def_property_readonly(
          "best_so_far", [](const SearchResult& r) { return r.result.bestSoFar; },
          "True for a stopped search that answers with the best move it had scored: the last "
          "finished pass's, or the best of the first pass's moves so far.")
      .def_property_readonly(
          "evaluations", [](const SearchResult& r) { return r.result.evaluations; },
          "How many static evaluations the request made.")
      .def_property_readonly(
          "ranked", [](const SearchResult& r) { return movesOf(r.result.ranked); },
          "The last pass's moves, best first (ties in the order they were recorded).")
      .def_property_readonly(
          "passes",
          [](const SearchResult& r) {
            std::vector<std::vector<RootMove>> passes;
            // The passes array always has kMaxPasses slots; only the first passCount were filled
            // by this request.
            for (int p = 0; p < r.result.passCount; ++p)
              passes.push_back(movesOf(r.result.passes[static_cast<std::size_t>(p)]));
            return passes;
          },
          "Every pass of the root search: its moves in the order they were recorded.")
      .def_readonly("leaves", &SearchResult::leaves,
                    "Every position the search scored, in order (only with trace=True).")
      .def("__bool__", [](const SearchResult& r) { return r.result.found(); })
      .def("__repr__", [](const SearchResult& r) {
        // Dereferences the name without a test, which holds as long as the status is one of the
        // enum's own values.
        std::string text = std::string("MoveResult(status=") + statusName(r.result.status)->name;
        if (const auto best = bestMove(r.result))
          text += ", move='" + rootMoveText(*best) + "', score=" + std::to_string(r.result.score);
        return text + ", evaluations=" + std::to_string(r.result.evaluations) + ")";
      });
}

void bindEvaluationDetail(py::module_& m) {
  using D = EvaluationDetail;
  // A term that ran may also come out as zero, so the _tried flags are what tell it from a term
  // that was skipped. Rows and formations count from 1 to leave 0 free for none. The distances
  // term can go below zero: summed distances of 70 give -5.
  py::class_<D>(m, "EvaluationDetail",
                "A static evaluation term by term; terms that did not run are zero.")
      .def_readonly("value", &D::value, "The evaluation as the search would score the leaf.")
      .def_readonly("fox_side", &D::foxSide, "True when the fox's evaluation ran.")
      .def_readonly("captures", &D::captures, "Fox: the captures term.")
      .def_readonly("fox_place", &D::foxPlace, "Fox: the term for the fox's square.")
      .def_readonly("open_captures", &D::openCaptures, "Fox: the captures open to it.")
      .def_readonly("reach", &D::reach, "Fox: the reach term.")
      .def_readonly("reachable_squares", &D::reachableSquares, "Fox: the squares it can reach.")
      .def_readonly("fox_trap_tried", &D::foxTrapTried, "Geese: the trap patterns were tried.")
      .def_readonly("fox_trap_row", &D::foxTrapRow,
                    "Geese: the trap row that fitted (1-based), 0 if none.")
      .def_readonly("fox_trap", &D::foxTrap, "Geese: the trap term.")
      .def_readonly("formation_tried", &D::formationTried, "Geese: the formations were tried.")
      .def_readonly("formation", &D::formation,
                    "Geese: the formation that fitted (1-based), 0 if none.")
      .def_readonly("formation_score", &D::formationScore, "Geese: the formation term.")
      .def_readonly("shape_tried", &D::shapeTried, "Geese: the shape terms ran.")
      .def_readonly("shape", &D::shape, "Geese: the shape term.")
      .def_readonly("bottom_tip", &D::bottomTip, "Geese: the bottom tip term.")
      .def_readonly("goose_neighbours", &D::gooseNeighbours, "Geese: the neighbour term.")
      .def_readonly("distances", &D::distances,
                    "Geese: 65 minus the summed fox-to-goose distances.")
      .def_readonly("decided_by_trap", &D::decidedByTrap, "Geese: a trap decided the value.")
      .def("__repr__", [](const D& d) {
        return "EvaluationDetail(value=" + py::repr(py::float_(d.value)).cast<std::string>() +
               ", fox_side=" + (d.foxSide ? "True" : "False") + ")";
      });
}

void bindTables(py::module_& m) {
  // Both arrays are converted to new Python lists on each read, so changing such a list changes
  // neither this object nor the engine.
  py::class_<ShuffledTables>(m, "Tables", "The random tables a move request starts from.")
      .def_readonly("adjacency", &ShuffledTables::adjacency,
                    "Each square's neighbours in shuffled order, padded with -5.")
      .def_readonly("square_order", &ShuffledTables::squareOrder,
                    "The order the root visits squares.")
      .def("__repr__", [](const ShuffledTables&) {
        return std::string("Tables(adjacency=..., square_order=...)");
      });
}

// The raw string is the method's docstring, so its line breaks and indentation show up in Python's
// help() as typed here.
constexpr const char* kWhereShouldMoveDoc = R"(Asks the engine for its move.

position: a Position, its notation ('.../.F./......./......./GGGGGGG/GGG/GGG g') or a sequence
    of 33 piece codes (13 the fox, 0 or more a goose's own code, negative empty).
side: the side the engine plays, 'fox' or 'geese' (or a Side); by default the side to move of
    the notation. With piece codes it is required, and may also be the engine's own side code
    (0 or 1 the fox, any other value the geese).
level: 1-3 one pass at that depth, 4-5 two passes, 6 and up three.
jumps_only: the fox may only capture (a capture sequence going on).
geese_eval_mode: the geese evaluation's option: 0 the full shape terms, other values the distance
    terms.
barred_goose, barred_target: that goose may not move to that square at the root; 'all' bars
    every move of it. Geese are named by the square they stand on ('c5') or by their code (int).
held_geese: up to two geese that may not move at the root.
trace: also list every position the search scored (MoveResult.leaves).
time_limit: seconds after which the search gives up with status STOPPED, answering with the best
    move it had (MoveResult.best_so_far); stop() from another thread does the same at once. A
    search that is not stopped gives exactly what it gives without a limit.

Returns a MoveResult; a board without exactly one fox, or without any qualifying move, gives a
result that is not found (see MoveResult.status). Other Python threads run during the search.)";

void bindEngineClass(py::module_& m) {
  // Methods that use the engine take a BusyGuard, so a call made while another thread searches is
  // refused instead of running alongside it. stop() must go without the guard, because it is meant
  // to be called while the engine is busy.
  py::class_<EngineObject>(m, "Engine",
                           "One independent engine. A new engine draws the same random sequence "
                           "as a freshly loaded library; every request moves it on.")
      .def(py::init<>())
      .def(
          "where_should_move",
          [](EngineObject& self, const py::object& position, const py::object& side, int level,
             bool jumpsOnly, int geeseEvalMode, const py::object& barredGoose,
             const py::object& barredTarget, const py::sequence& heldGeese, bool trace,
             const std::optional<double>& timeLimit) {
            // Reads every Python object into plain C++ values while the interpreter lock is still
            // held; the search itself runs without the lock.
            const MoveRequest request =
                buildRequest(position, side, level, jumpsOnly, geeseEvalMode, barredGoose,
                             barredTarget, heldGeese);
            // Taken before the cancel flag is cleared: a call refused as busy must not wipe out a
            // stop meant for the search already running. The guard outlives the inner block, so
            // the busy mark is removed only once the interpreter lock is held again.
            BusyGuard guard(self.busy, "Engine");
            const StopCondition stop = stopCondition(self, timeLimit);
            // Drops a stop() left over from when no search was running, which would otherwise end
            // this one at once. It must happen before the lock is released: cleared later, it
            // could erase a stop() sent by another thread to this very search.
            self.cancel = false;
            SearchResult out;
            {
              // Lets other Python threads run, including the one that may call stop(). Nothing
              // inside this block may use a Python object.
              py::gil_scoped_release release;
              // The hook is given the address of this call's own leaves vector. Without trace the
              // hook is null and no leaves are recorded.
              self.engine.setLeafHook(trace ? &recordLeaf : nullptr, &out.leaves);
              self.engine.whereShouldMove(request, out.result, stop);
              // The engine lives on after this call but the leaves vector does not stay at this
              // address, so the hook is taken off once the search returns.
              self.engine.setLeafHook(nullptr, nullptr);
            }
            return out;
          },
          kWhereShouldMoveDoc, py::arg("position"), py::kw_only(), py::arg("side") = py::none(),
          py::arg("level") = kDefaultLevel, py::arg("jumps_only") = false,
          py::arg("geese_eval_mode") = 0, py::arg("barred_goose") = py::none(),
          py::arg("barred_target") = py::none(), py::arg("held_geese") = py::tuple(),
          py::arg("trace") = false, py::arg("time_limit") = py::none())
      .def(
          "stop", [](EngineObject& self) { self.cancel = true; },
          "Stops the search this engine is running in another thread: where_should_move returns "
          "promptly with status STOPPED and the best move it had. Safe to call at any time; it "
          "stops only the search going on.")
      .def(
          "evaluate",
          [](EngineObject& self, const py::object& position, const py::object& side,
             int searchDepth, int geeseEvalMode) {
            const EvaluationArguments a = evaluationArguments(position, side);
            // The interpreter lock is kept for the whole evaluation, so what this guard turns away
            // in practice is a call made while another thread's search has let the lock go.
            BusyGuard guard(self.busy, "Engine");
            return self.engine.evaluate(a.board, a.enginePlaysFox,
                                        checked16(searchDepth, "search_depth"),
                                        checked16(geeseEvalMode, "geese_eval_mode"));
          },
          "The static evaluation of a position as the search would score it as a leaf, seen from "
          "the side the engine plays (side=, by default the side to move). The board must hold "
          "exactly one fox.",
          py::arg("position"), py::kw_only(), py::arg("side") = py::none(),
          py::arg("search_depth") = 3, py::arg("geese_eval_mode") = 0)
      .def(
          "explain_evaluation",
          [](EngineObject& self, const py::object& position, const py::object& side,
             int searchDepth, int geeseEvalMode) {
            // Takes the same arguments through the same checks as evaluate, so the two can be
            // called alike and compared.
            const EvaluationArguments a = evaluationArguments(position, side);
            BusyGuard guard(self.busy, "Engine");
            return self.engine.explainEvaluation(a.board, a.enginePlaysFox,
                                                 checked16(searchDepth, "search_depth"),
                                                 checked16(geeseEvalMode, "geese_eval_mode"));
          },
          "The same evaluation as evaluate(), term by term (an EvaluationDetail).",
          py::arg("position"), py::kw_only(), py::arg("side") = py::none(),
          py::arg("search_depth") = 3, py::arg("geese_eval_mode") = 0)
      .def(
          "build_tables",
          [](EngineObject& self) {
            // Building the tables draws from the random generator, which a search in another
            // thread may be using. Calling this also moves the generator on, so the next request
            // starts from different numbers than it would have.
            BusyGuard guard(self.busy, "Engine");
            return self.engine.buildTables();
          },
          "Builds the random tables exactly as the next move request would, drawing the same "
          "numbers.")
      .def_property_readonly(
          "generator_state",
          [](EngineObject& self) {
            // Even this read needs the guard, so asking for the state during a search raises an
            // error instead of returning a value caught midway.
            BusyGuard guard(self.busy, "Engine");
            return self.engine.generatorState();
          },
          "The random generator's 32-bit state.")
      .def_property_readonly(
          "internal_error_count",
          [](EngineObject& self) {
            BusyGuard guard(self.busy, "Engine");
            return self.engine.internalErrorCount();
          },
          "How many internal errors the engine has reported since it was made.")
      .def("__copy__",
           [](EngineObject& self) {
             // Keeps a search from changing the engine while it is being copied. The guard marks
             // only the original; the copy is free to use at once.
             BusyGuard guard(self.busy, "Engine");
             return EngineObject(self);
           })
      .def("__deepcopy__",
           [](EngineObject& self, const py::dict&) {
             // Does the same as __copy__; the memo dictionary Python passes in is not used.
             BusyGuard guard(self.busy, "Engine");
             return EngineObject(self);
           })
      .def("__repr__", [](EngineObject& self) {
        // Tests the flag instead of taking a guard, so printing an engine during a search gives a
        // text and not an error. The interpreter lock is held from this test to the end, so no
        // search can start before the state is read.
        if (self.busy) return std::string("Engine(searching)");
        char text[48];
        // The text takes 34 characters with its eight hex digits, well within the buffer.
        std::snprintf(text, sizeof text, "Engine(generator_state=0x%08x)",
                      static_cast<unsigned>(self.engine.generatorState()));
        return std::string(text);
      });
}

}  // namespace

// Lends the engine to the other bindings. The guard is stored in the caller's optional, so the
// busy mark lasts beyond this function, for as long as the caller keeps it. The returned reference
// is good only while the Python object is alive.
Engine& engineOf(const py::handle& engine, std::optional<BusyGuard>& guard) {
  // Checked before the cast so that the caller gets a message naming the type that was passed,
  // such as 'not a str', in place of pybind11's general cast error.
  if (!py::isinstance<EngineObject>(engine)) {
    throw py::type_error("the engine is a talvorn.Engine, not a " +
                         py::str(py::type::of(engine).attr("__name__")).cast<std::string>());
  }
  EngineObject& object = engine.cast<EngineObject&>();
  // Throws when the engine is already in use, so no reference is handed out in that case.
  guard.emplace(object.busy, "Engine");
  return object.engine;
}

// Registers the value types before the classes whose methods return them. pybind11 writes each
// signature into the docstring when the method is defined, and a type not yet registered would
// appear there under its C++ name.
void bindEngine(py::module_& module) {
  bindRootMove(module);
  bindLeaf(module);
  bindMoveResult(module);
  bindEvaluationDetail(module);
  bindTables(module);
  bindEngineClass(module);
}

}  // namespace talvorn::python
