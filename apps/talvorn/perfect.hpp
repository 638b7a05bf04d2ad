// Perfect play from the solved tables as the commands show it: which tables a command reads, what
// it says when they cannot answer, and which move it plays among moves of equal value.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::cli {

inline constexpr const char* kTablesHelp =
    "the perfect-play tables' directory, as built by talvorn solve (default: $TALVORN_TABLES, "
    "else ~/.local/share/talvorn/tables)";
inline constexpr const char* kFoxWinsBelowHelp =
    "the rules the tables were solved for: the fox wins below this many geese (talvorn solve "
    "--fox-wins-below; smaller variants solve in seconds)";

// How the tables' move is chosen, in words for --help, the output and the manual.
inline constexpr const char* kPerfectChoice =
    "a win as fast as it goes, a draw kept, a loss as slow as it goes; among moves of equal "
    "value, captures first, then (in a game) a win that does not come back to a position seen "
    "before, then the move that leaves the opponent the fewest replies that keep its value (the "
    "most ways to go wrong), then the rules' order of moves";

struct TablesSetting {
  std::string directory;  // "": the default
  int foxWinsBelow = kFewestGeese;
};

std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting);
// The default directory holds tables: then eval and play's hint show them unasked.
bool defaultTablesPresent();

// Why the tables cannot answer for `position` and every position a game from it can reach (the
// layers of its goose count and of every count below it down to the fox's win): one sentence
// naming the missing layer and the talvorn solve command that builds it. Empty when they can.
std::string missingTables(const solve::Tables& tables, const game::Position& position);

// Every move of the side to move ranked by the tables as it is played: the first is the tables'
// move. `seen` holds the positions a game has stood at (for the rule against going back to one
// of them with a win). Empty when the position has no move or the tables cannot answer.
std::vector<solve::PerfectMove> rankForPlay(const solve::Tables& tables,
                                            const game::Position& position,
                                            const std::vector<game::Position>& seen = {});

// The positions a game has stood at the start of each turn, its start first.
std::vector<game::Position> positionsOf(const game::Game& game);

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
// position's value, the tables' move and every move ranked as played (`seen` as for rankForPlay).
// Throws UsageError when the tables cannot answer.
nlohmann::json perfectAnswer(const solve::Tables& tables, const game::Position& position,
                             const std::vector<game::Position>& seen = {});

}  // namespace talvorn::cli
