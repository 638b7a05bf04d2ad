// Perfect play as it is played: which of the moves of equal value the tables' player makes, and
// what to say when the tables cannot answer for a game. Every front end plays through these, so
// the same position (and game) gives the same move everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {

// The choice, in words for help texts, answers and manuals.
inline constexpr const char* kPlayChoice =
    "a win as fast as it goes, a draw kept, a loss as slow as it goes; among moves of equal "
    "value, captures first, then (in a game) a win that does not come back to a position seen "
    "before, then the move that leaves the opponent the fewest replies that keep its value (the "
    "most ways to go wrong), then the rules' order of moves";

// Every move of the side to move ranked as it is played: the first is the move played. `seen`
// holds the positions a game has stood at (a win does not go back to one of them). Empty when
// the game is over, the side to move has no move, or the tables cannot answer.
std::vector<PerfectMove> rankForPlay(const Tables& tables, const game::Position& position,
                                     const std::vector<game::Position>& seen = {});

// The positions a game has stood at the start of each turn, its start first: the `seen` of
// rankForPlay.
std::vector<game::Position> positionsOf(const game::Game& game);

// The talvorn solve command that builds every layer up to `geese` geese in `directory` for the
// rules in which the fox wins below `foxWinsBelow` geese, as a shell reads it back.
std::string solveCommand(const std::filesystem::path& directory, int geese, int foxWinsBelow);
// The same under `rules`: the rules of movement that differ from the standard game's as --rule.
std::string solveCommand(const std::filesystem::path& directory, int geese,
                         const game::Rules& rules);
// Those options alone, each after a space: " --rule goose-steps=never-backward"; empty for the
// standard movement.
std::string movementOptions(const game::Rules& rules);

// Why the tables cannot answer for `position` and every position a game from it can reach (the
// layers of its goose count and of every count below it down to the fox's win): one sentence
// naming the missing layer and the talvorn solve command that builds what the position needs.
// Empty when they can.
std::string missingTables(const Tables& tables, const game::Position& position);

}  // namespace talvorn::solve
