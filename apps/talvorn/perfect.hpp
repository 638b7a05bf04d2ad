// Perfect play from the solved tables as the commands show it: which tables a command reads and
// how it prints their values and moves (the move played is solve::rankForPlay's).
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"
#include "talvorn/solve/play.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::cli {

inline constexpr const char* kTablesHelp =
    "the perfect-play tables' directory, as built by talvorn solve (default: $TALVORN_TABLES, "
    "else ~/.local/share/talvorn/tables)";
inline constexpr const char* kFoxWinsBelowHelp =
    "the rules the tables were solved for: the fox wins below this many geese (talvorn solve "
    "--fox-wins-below; smaller variants solve in seconds)";

struct TablesSetting {
  std::string directory;  // "": the default
  int foxWinsBelow = kFewestGeese;
};

std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting);
// The default directory holds tables: then eval and play's hint show them unasked.
bool defaultTablesPresent();

// "a win in 13 moves", "a draw", "a loss in 4 moves", "a win" (a layer kept without distances).
std::string probeText(const solve::Probe& probe);
// "the fox to move wins in 13 moves", "the geese to move draw", "the fox to move has lost".
std::string positionValueText(const game::Position& position, const solve::Probe& probe);

// {"value": "win", "moves": 13}; moves is null for a draw and where the distance is not kept.
nlohmann::json probeJson(const solve::Probe& probe);
// A whole move: notation, from, to, the squares of the geese it takes, value and moves.
nlohmann::json perfectMoveJson(const solve::PerfectMove& move);

// Why a position has no move of perfect play: the game is over.
std::string gameOverReason(const game::Position& position, int foxWinsBelow);

// The object `move --perfect --json` prints, which the server and the protocol answer too: the
// position's value, the tables' move and every move ranked as played (`seen` as for
// solve::rankForPlay). Throws UsageError when the tables cannot answer.
nlohmann::json perfectAnswer(const solve::Tables& tables, const game::Position& position,
                             const std::vector<game::Position>& seen = {});

}  // namespace talvorn::cli
