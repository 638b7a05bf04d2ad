// Engine-against-engine games. Every game starts from its own opening, drawn from the seed and the
// game's number alone, and is played on engines of its own, so a game comes out the same however
// many games are played at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "talvorn/game/record.hpp"

namespace talvorn::cli {

struct MatchSettings {
  int foxLevel = 5;
  int geeseLevel = 5;
  std::uint64_t seed = 1;
  int opening = 4;
  int moveLimit = game::kDefaultMoveLimit;
  bool barStepBack = true;
  // Games in pairs from one opening: the second of each pair swaps the two levels' sides.
  bool pairs = false;
  game::Rules rules = game::kStandardRules;  // the move limit is moveLimit above
};

struct SideTime {
  double seconds = 0;
  int moves = 0;
};

struct MatchGame {
  game::GameRecord record;
  int opening = 0;       // the number its opening is drawn from
  bool swapped = false;  // the fox played at the geese's level and the geese at the fox's
  SideTime fox;
  SideTime geese;
};

// The start of game `number`: the usual start with the fox on a square of the top three rows; under
// other rules their start, the fox so moved unless it chooses its square.
game::Position openingStart(std::uint64_t seed, int number,
                            const game::Rules& rules = game::kStandardRules);
// Nothing when `stop` says so between two moves: the game is abandoned.
std::optional<MatchGame> playMatchGame(const MatchSettings& settings, int number,
                                       const std::function<bool()>& stop = {});

// Plays games 1..games on `jobs` threads and hands each finished game to `finished`, in game
// order, on the calling thread. Only a few games more than the jobs are ever held, however many
// are played. When `stop` says so, the games under way are abandoned, the games finished by then
// are still handed over, and the result is false.
bool playMatch(const MatchSettings& settings, int games, int jobs,
               const std::function<bool()>& stop, const std::function<void(MatchGame&&)>& finished);

}  // namespace talvorn::cli
