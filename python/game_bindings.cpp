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

namespace talvorn::python {

namespace {

using game::Game;
using game::Position;

// A game with the flag that keeps it to one thread at a time.
struct GameObject {
  Game game;
  std::atomic<bool> busy{false};

  explicit GameObject(Game g) : game(std::move(g)) {}
  GameObject(const GameObject& other) : game(other.game) {}
};

// How a game ended, with the rules it was played under: the fox's win names their goose count.
struct OutcomeObject {
  game::Outcome outcome;
  int foxWinsBelow = kFewestGeese;
  friend bool operator==(const OutcomeObject&, const OutcomeObject&) = default;
};

// The game of a GameObject, refused while an engine is playing a turn on it in another thread.
Game& use(GameObject& self) {
  BusyGuard guard(self.busy, "Game");
  return self.game;
}

}  // namespace

std::optional<Game> gameArgument(const py::handle& value) {
  if (!py::isinstance<GameObject>(value)) return std::nullopt;
  return use(value.cast<GameObject&>());
}

Position gamePositionArgument(const py::handle& value) {
  if (py::isinstance<Position>(value)) return value.cast<Position>();
  if (!py::isinstance<py::str>(value)) {
    throw py::type_error("a game starts from a Position or its notation (str)");
  }
  const game::ParsedPosition parsed = game::parsePosition(value.cast<std::string>());
  if (!parsed.sideGiven) {
    throw py::value_error("the position does not say which side is to move; end it with f or g");
  }
  return parsed.position;
}

int foxWinsBelowArgument(int foxWinsBelow) {
  if (foxWinsBelow < 1 || foxWinsBelow > kStartGeese) {
    throw py::value_error("fox_wins_below is a goose count from 1 to " +
                          std::to_string(kStartGeese) + ", not " + std::to_string(foxWinsBelow));
  }
  return foxWinsBelow;
}

namespace {

int moveLimitArgument(int moveLimit) {
  if (moveLimit < 0)
    throw py::value_error("move_limit is a number of moves (0 for no limit), not " +
                          std::to_string(moveLimit));
  return moveLimit;
}

std::optional<int> foxSquare(const Position& p) {
  const int square = p.foxSquare();
  return square < 0 ? std::nullopt : std::optional<int>(square);
}

std::vector<int> moveSquares(const py::handle& move) {
  if (py::isinstance<py::str>(move)) return game::parseSquareList(move.cast<std::string>());
  if (!py::isinstance<py::sequence>(move)) {
    throw py::type_error("a move is its notation ('c5-c4', 'd2xd4xf4', 'd3') or its squares");
  }
  std::vector<int> squares;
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
  py::class_<Position>(m, "Position",
                       "A position of the game: the 33 squares and the side to move.")
      .def(py::init(
               [](const std::string& notation) { return gamePositionArgument(py::str(notation)); }),
           "A position from its notation: 33 squares row by row (F fox, G goose, . empty, rows "
           "may be separated by /), then f or g for the side to move.",
           py::arg("notation"))
      .def_static("start", &game::startPosition,
                  "The usual start: 13 geese on squares 20..32, the fox on d2, the geese to move.")
      .def_property_readonly(
          "to_move", [](const Position& p) { return p.toMove; }, "The Side to move.")
      .def_property_readonly("fox_square", &foxSquare, "The fox's square, or None.")
      .def_property_readonly("goose_count", &Position::gooseCount, "How many geese are on it.")
      .def_property_readonly(
          "squares",
          [](const Position& p) {
            return std::vector<game::Piece>(p.squares.begin(), p.squares.end());
          },
          "The Piece on each square, square 0 first.")
      .def_property_readonly("notation", &game::formatPosition, "The position's notation.")
      .def(
          "codes",
          [](const Position& p) {
            const Board board = game::engineBoard(p);
            return std::vector<std::int16_t>(board.begin(), board.end());
          },
          "The 33 piece codes the engine is given for this position: 13 the fox, a goose's "
          "square as its code (33 for the goose on square 13), -1 empty.")
      .def(py::self == py::self)
      .def("__hash__",
           [](const Position& p) { return std::hash<std::string>{}(game::formatPosition(p)); })
      .def("__str__", &game::formatPosition)
      .def("__repr__",
           [](const Position& p) { return "Position('" + game::formatPosition(p) + "')"; });
}

void bindOutcome(py::module_& m) {
  py::class_<OutcomeObject>(m, "Outcome", "How a game ended, if it has.")
      .def_property_readonly(
          "winner",
          [](const OutcomeObject& o) {
            return o.outcome.over() ? std::optional<game::Winner>(o.outcome.winner) : std::nullopt;
          },
          "The Winner, or None while the game goes on.")
      .def_property_readonly(
          "reason",
          [](const OutcomeObject& o) {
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
            return t.found ? std::optional<int>(t.score) : std::nullopt;
          },
          "The score of the turn's first move, or None.")
      .def_readonly("evaluations", &game::EngineTurn::evaluations,
                    "Static evaluations over all of the turn's requests.")
      .def_readonly("requests", &game::EngineTurn::requests, "How many move requests it made.")
      .def_property_readonly(
          "move",
          [](const game::EngineTurn& t) {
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
  if (g.foxWinsBelow() != kFewestGeese) {
    throw py::value_error("a game with fox_wins_below=" + std::to_string(g.foxWinsBelow()) +
                          " plays a variant, and records keep games of the usual rules only");
  }
  game::GameRecord record = game::recordOf(g);
  record.fox = fox;
  record.geese = geese;
  record.number = number;
  record.seed = seed;
  record.opening = opening;
  return record;
}

constexpr const char* kPlayDoc = R"(Plays a move of the side to move.

move: its notation, 'c5-c4' or '22-15' for a step, 'd2xd4' or 'd2xd4xf4' for captures, or only
    the target ('d3') when the fox is to move; or the list of squares it visits.
Either every part is legal and played, or nothing is and IllegalMoveError says why. A capture
sequence that could go on is left open: the fox may capture again or stop_captures().)";

void bindGameClass(py::class_<GameObject>& gameClass) {
  gameClass
      .def(py::init([](const py::object& position, int moveLimit, int foxWinsBelow) {
             const Position start =
                 position.is_none() ? game::startPosition() : gamePositionArgument(position);
             return GameObject(
                 Game(start, game::Rules{.foxWinsBelow = foxWinsBelowArgument(foxWinsBelow),
                                         .moveLimit = moveLimitArgument(moveLimit)}));
           }),
           "A game from the usual start, or from `position`. fox_wins_below other than 8 plays "
           "a smaller variant, as `talvorn play --fox-wins-below` does (such as one solved for "
           "PerfectPlay in seconds); its games have no record.",
           py::arg("position") = py::none(), py::kw_only(),
           py::arg("move_limit") = game::kDefaultMoveLimit,
           py::arg("fox_wins_below") = kFewestGeese)
      .def_static(
          "from_position",
          [](const py::object& position, int moveLimit, int foxWinsBelow) {
            return GameObject(Game(gamePositionArgument(position),
                                   game::Rules{.foxWinsBelow = foxWinsBelowArgument(foxWinsBelow),
                                               .moveLimit = moveLimitArgument(moveLimit)}));
          },
          "A game from a Position or its notation (fox_wins_below as for Game()).",
          py::arg("position"), py::kw_only(), py::arg("move_limit") = game::kDefaultMoveLimit,
          py::arg("fox_wins_below") = kFewestGeese)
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
            std::vector<std::string> moves;
            for (const game::Action& action : use(self).legalActions())
              moves.push_back(game::formatAction(action));
            return moves;
          },
          "What the side to move may do now, as written ('c5-c4', 'd2xd4'); during a capture "
          "sequence only the further captures.")
      .def(
          "play",
          [](GameObject& self, const py::object& move) {
            const std::vector<int> squares = moveSquares(move);
            if (const auto reason = game::playMove(use(self), squares))
              throw IllegalMoveError(*reason);
          },
          kPlayDoc, py::arg("move"))
      .def(
          "stop_captures",
          [](GameObject& self) {
            Game& g = use(self);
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
            std::optional<BusyGuard> engineGuard;
            Engine& e = engineOf(engine, engineGuard);
            BusyGuard gameGuard(self.busy, "Game");
            const game::EngineOptions options{
                int16Argument(py::int_(level), "level"),
                int16Argument(py::int_(geeseEvalMode), "geese_eval_mode"), barStepBack};
            if (self.game.over()) throw IllegalMoveError("the game is over");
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
      .def("__copy__", [](GameObject& self) { return GameObject(use(self)); })
      .def("__deepcopy__", [](GameObject& self, const py::dict&) { return GameObject(use(self)); })
      .def("__repr__", [](GameObject& self) {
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
        return std::string("Player(human=") + (p.human ? "True" : "False") +
               ", level=" + std::to_string(p.level) + (p.perfect ? ", perfect=True" : "") + ")";
      });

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
        std::istringstream in(text);
        return game::readRecords(in);
      },
      "Reads and replays every game of a record file's text; RecordError names the first bad "
      "line.",
      py::arg("text"));
  m.def(
      "write_records",
      [](const std::vector<game::GameRecord>& records) {
        std::ostringstream out;
        game::writeRecords(out, records);
        return out.str();
      },
      "The text of a record file holding these games.", py::arg("records"));
}

}  // namespace

void bindGame(py::module_& module) {
  bindEnums(module);
  bindPosition(module);
  bindOutcome(module);
  bindEngineTurn(module);
  // Declared first: GameRecord.replay gives a Game, and Game.to_record takes Players.
  py::class_<GameObject> gameClass(
      module, "Game",
      "A game under the host's rules: the turns played, a capture "
      "sequence in progress, draws by repetition (the third time a "
      "position stands at the start of a move) and by the move limit (0 "
      "for none).");
  bindRecords(module);
  bindGameClass(gameClass);
  module.attr("START_POSITION") = game::formatPosition(game::startPosition());
}

}  // namespace talvorn::python
