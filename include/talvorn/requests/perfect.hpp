// Perfect play from the solved tables, answered once for every front end: the position's value,
// its moves ranked as played (solve::rankForPlay), why a finished position has none, or a typed
// error when the tables cannot answer. The command, the server, the protocol and the Python module
// each map that error once (exit 2, 404, TablesError).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"
#include "talvorn/solve/play.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::requests {

// The tables cannot answer for a position: it is no position of the game (no single fox, more
// geese than the game starts with), or a layer it needs is missing (the message names the
// talvorn solve command that builds it), damaged or made for other rules.
class TablesUnavailable : public std::runtime_error {
 public:
  enum class Reason { NotAGamePosition, LayerUnavailable };
  TablesUnavailable(Reason reason, const std::string& message)
      : std::runtime_error(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// The rules of the tables asked for with a threshold given beside them (--fox-wins-below,
// fox_wins_below): the threshold counts unless the rules name one of their own.
game::Rules rulesWithThreshold(game::Rules rules, std::optional<int> foxWinsBelow);

struct TablesSetting {
  std::string directory;  // "": the default
  game::Rules rules = game::kStandardRules;
};

// The tables of these rules in the directory (tables of other rules there are not read).
std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting);
// The default directory holds tables: then eval and play's hint show them unasked.
bool defaultTablesPresent();

// The position's value: the probe that raises TablesUnavailable, beside solve::Tables::probe, which
// gives nothing instead.
solve::Probe perfectValue(const solve::Tables& tables, const game::Position& position);

struct PerfectAnswer {
  game::Position position;
  solve::Probe value;
  std::vector<solve::PerfectMove> ranked;  // the move played first; empty once the game is over
  std::string endReason;                   // why there is no move, when there is none
};

// The tables' answer for `position`, where `seen` are the positions the game has stood at (a win
// does not go back to them). Throws TablesUnavailable.
PerfectAnswer perfectAnswer(const solve::Tables& tables, const game::Position& position,
                            const std::vector<game::Position>& seen = {});
// The same, or nothing when the tables cannot answer.
std::optional<PerfectAnswer> tryPerfectAnswer(const solve::Tables& tables,
                                              const game::Position& position,
                                              const std::vector<game::Position>& seen = {});

// "a win in 13 moves", "a draw", "a loss in 4 moves", "a win" (a layer kept without distances).
std::string probeText(const solve::Probe& probe);
// "the fox to move wins in 13 moves", "the geese to move draw", "the fox to move has lost".
std::string positionValueText(const game::Position& position, const solve::Probe& probe);

// {"value": "win", "moves": 13}; moves is null for a draw and where the distance is not kept.
nlohmann::json probeJson(const solve::Probe& probe);
// A whole move: notation, from, to, the squares of the geese it takes, value and moves.
nlohmann::json perfectMoveJson(const solve::PerfectMove& move);
// The object `move --perfect --json` prints, which the server and the protocol answer too.
nlohmann::json perfectAnswerJson(const solve::Tables& tables, const PerfectAnswer& answer);

}  // namespace talvorn::requests
