// What the engine and game bindings of the Python module share: how a position, a side and a
// square arrive from Python, and the guard that keeps one object to one thread at a time.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include "talvorn/engine.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/requests/errors.hpp"

namespace talvorn::python {

namespace py = pybind11;

// A move the rules refuse; the message says why.
class IllegalMoveError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An engine or a game used from a second thread while the first is still searching with it.
class BusyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Marks an object as in use for as long as the guard lives. The flag is only tested and set while
// the interpreter lock is held, before a search lets it go.
class BusyGuard {
 public:
  BusyGuard(std::atomic<bool>& busy, const char* what);
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::atomic<bool>& busy_;
};

// A position as Python gives it: a Position, its notation, or 33 piece codes.
struct PositionArgument {
  Board board{};
  // Set for a Position or notation; unset for piece codes.
  std::optional<game::Position> position;
  bool sideGiven = false;  // the notation named the side to move
};
PositionArgument positionArgument(const py::handle& value);

// The position of a game as Python gives it: a Position or its notation, naming the side to move.
game::Position gamePositionArgument(const py::handle& value,
                                    const game::Rules& rules = game::kStandardRules);

// A game as Python gives it, copied: set for a Game, unset for anything else.
std::optional<game::Game> gameArgument(const py::handle& value);

// The goose count below which the fox wins, for a variant of the game: 1 to kStartGeese.
int foxWinsBelowArgument(int foxWinsBelow);

// Rules as Python gives them: None for the standard ones, a Rules, or their text.
game::Rules rulesArgument(const py::handle& value);
void bindRules(py::module_& module);

// A side as Python gives it: a Side, or "fox"/"f"/"geese"/"g".
game::Side sideArgument(const py::handle& value);

// What `answer` gives; a request the library refuses is a ValueError naming the keyword.
template <typename Answer>
auto fieldErrors(Answer answer) {
  try {
    return answer();
  } catch (const requests::RequestError& e) {
    throw py::value_error(e.render(requests::Naming::Fields));
  }
}

// A Python int that must fit the engine's 16-bit arguments; `what` names it in the message.
std::int16_t int16Argument(const py::handle& value, const std::string& what);

// A square as Python gives it: its number or its name ("d4").
int squareArgument(const py::handle& value, const char* what);

// The engine inside a Python Engine, marked busy for as long as `guard` lives.
Engine& engineOf(const py::handle& engine, std::optional<BusyGuard>& guard);

void bindEngine(py::module_& module);
void bindGame(py::module_& module);
void bindSolve(py::module_& module);

}  // namespace talvorn::python
