// Requests as every front end states them, and the one place they are checked: positions, sides
// and squares read once, restrictions checked against the board, defaults from limits.hpp. Every
// fault is a RequestError naming the option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/limits.hpp"

namespace talvorn::requests {

// A square as a front end gives it: its number, or its name ("c5", or the number as text).
using SquareInput = std::variant<int, std::string>;
// A value as the C entry takes it, passed through unchecked (the Python module's integers): a
// goose's code, where a code no goose carries switches the restriction off, or a target square.
struct RawCode {
  std::int16_t value = -1;
};
using GooseInput = std::variant<int, std::string, RawCode>;
// The barred target that bars every move of the barred goose.
inline constexpr std::string_view kAllTargets = "all";

int squareFrom(const SquareInput& input, const OptionName& option);
// The refusal of a square number off the board, shown as it was given.
RequestError notASquare(const OptionName& option, std::string_view shown);
game::Side sideFrom(std::string_view text, const OptionName& option);
// A position in the notation ("" for the start), the side to move from its end or from `side`,
// which must agree when both say. `sideOptionExists`: the refusal of a position that names no side
// may point at the side option.
// Under `rules`: their start when there is no text, and as many geese as they start with.
game::Position positionFrom(std::string_view text, std::optional<game::Side> side,
                            bool sideOptionExists = true,
                            const game::Rules& rules = game::kStandardRules);
// The side to move of a position read from the notation (`sideGiven`: its text named one) when the
// request may name it too.
game::Side sideToMove(const game::Position& position, bool sideGiven,
                      std::optional<game::Side> side, bool sideOptionExists = true);
// `value` when it lies within [lowest, highest].
int wholeNumberIn(long long value, int lowest, int highest, const OptionName& option);

// What may restrict the engine's move: only captures (the fox), a goose barred from one square or
// from every move, up to two geese held (the geese).
struct Restrictions {
  bool jumpsOnly = false;
  std::optional<GooseInput> barredGoose;
  std::optional<GooseInput> barredTarget;  // a square, or kAllTargets
  std::vector<GooseInput> heldGeese;
};

// The engine plays the fox in this request.
bool enginePlaysFox(const MoveRequest& request);
// How restrictions meet the side the engine plays: a request about a game's position refuses
// those the side cannot use; a request in the engine's own terms (piece codes, as the C entry
// takes them) passes them on, and the engine leaves them unused.
enum class SideFit { Required, PassedOn };
// Sets `restrictions` on a request whose board and side are set: a goose named by its square must
// stand there, the barred goose and target go together, and each fits the side as `fit` says.
void applyRestrictions(const Restrictions& restrictions, MoveRequest& request,
                       SideFit fit = SideFit::Required);

struct MoveQuery {
  game::Position position;
  int level = kDefaultLevel;
  int geeseEvalMode = 0;
  Restrictions restrictions;
};
MoveRequest buildMoveRequest(const MoveQuery& query);

struct EvalQuery {
  game::Position position;
  int level = kDefaultLevel;
  int geeseEvalMode = 0;
};

// A new game between a person and the engine.
struct GameSettings {
  game::Position start;
  game::Side human = game::Side::Geese;
  game::EngineOptions options{.level = kPlayLevel};
  game::Rules rules;
};

}  // namespace talvorn::requests
