/*
 * Turns the loosely typed parts of a request into checked game values: squares, sides, positions,
 * whole numbers and the restrictions on an engine move. Notation errors from the game code are
 * caught here and thrown again as RequestError, tied to the option that held the bad text.
 * buildMoveRequest comes last in the chain: it makes the engine's request from a position and then
 * lets applyRestrictions fill in the barred and held geese, which are looked up on that request's
 * own board.
 */
#include "talvorn/requests/queries.hpp"

#include <fmt/core.h>

#include "talvorn/game/notation.hpp"

namespace talvorn::requests {

namespace {

// The square of the goose a request names; a code is taken as it is.
std::int16_t gooseFrom(const GooseInput& input, const Board& board, const OptionName& option) {
  // A raw code skips the board lookup, so nothing here checks that such a goose is on the board.
  if (const auto* raw = std::get_if<RawCode>(&input)) return raw->value;
  const int square = std::holds_alternative<int>(input)
                         ? squareFrom(SquareInput(std::get<int>(input)), option)
                         : squareFrom(SquareInput(std::get<std::string>(input)), option);
  const std::int16_t code = board[square];
  if (code < 0 || code == kFoxCode)
    throw RequestError::about(option, "there is no goose on " + game::squareName(square));
  return code;
}

std::int16_t targetFrom(const GooseInput& input) {
  if (const auto* raw = std::get_if<RawCode>(&input)) return raw->value;
  if (const auto* text = std::get_if<std::string>(&input)) {
    // The word for all targets is tested before parsing, since squareFrom would treat it as a
    // square name.
    if (*text == kAllTargets) return kBarAllTargets;
    return static_cast<std::int16_t>(squareFrom(SquareInput(*text), option::kBarredTarget));
  }
  return static_cast<std::int16_t>(
      squareFrom(SquareInput(std::get<int>(input)), option::kBarredTarget));
}

}  // namespace

// Builds the error without throwing it, so the caller writes the throw.
RequestError notASquare(const OptionName& option, std::string_view shown) {
  return RequestError::about(
      option,
      fmt::format("{} is not a square; square numbers run from 0 to {}", shown, kSquareCount - 1));
}

int squareFrom(const SquareInput& input, const OptionName& option) {
  if (const int* number = std::get_if<int>(&input)) {
    if (*number < 0 || *number >= kSquareCount) throw notASquare(option, std::to_string(*number));
    return *number;
  }
  try {
    return game::parseSquare(std::get<std::string>(input));
  } catch (const game::NotationError& e) {
    throw RequestError::about(option, e.what());
  }
}

game::Side sideFrom(std::string_view text, const OptionName& option) {
  try {
    return game::parseSide(std::string(text));
  } catch (const game::NotationError& e) {
    throw RequestError::about(option, e.what());
  }
}

game::Position positionFrom(std::string_view text, std::optional<game::Side> side,
                            bool sideOptionExists, const game::Rules& rules) {
  // Empty text means the start position, where a given side simply replaces the usual one; no
  // conflict is possible as the text names none.
  if (text.empty()) {
    game::Position start = game::startPosition(rules);
    if (side) start.toMove = *side;
    return start;
  }
  game::ParsedPosition parsed;
  try {
    parsed = game::parsePosition(text, rules);
  } catch (const game::NotationError& e) {
    throw RequestError::about(option::kPosition, e.what());
  }
  parsed.position.toMove = sideToMove(parsed.position, parsed.sideGiven, side, sideOptionExists);
  return parsed.position;
}

// Settles the side from two sources. If the text names none, the option decides, and without an
// option the error mentions it only where the caller has one to offer. If both name a side, they
// must agree.
game::Side sideToMove(const game::Position& position, bool sideGiven,
                      std::optional<game::Side> side, bool sideOptionExists) {
  if (!sideGiven) {
    if (side) return *side;
    if (!sideOptionExists)
      throw RequestError("{0}: it does not say which side is to move; end it with f or g",
                         {option::kPosition});
    throw RequestError(
        "{0}: it does not say which side is to move; end it with f or g, or give {1}",
        {option::kPosition, option::kSide});
  }
  if (side && *side != position.toMove) {
    // The doubled braces come out of fmt as {0}, left for RequestError to fill with the option's
    // name.
    throw RequestError(fmt::format("the position has the {} to move but {{0}} says {}",
                                   game::sideName(position.toMove), game::sideName(*side)),
                       {option::kSide});
  }
  return position.toMove;
}

int wholeNumberIn(long long value, int lowest, int highest, const OptionName& option) {
  // The range, both ends included, is checked on the wide value, so the cast below cannot cut off
  // digits.
  if (value < lowest || value > highest)
    throw RequestError::about(
        option, fmt::format("expected a whole number from {} to {}", lowest, highest));
  return static_cast<int>(value);
}

bool enginePlaysFox(const MoveRequest& request) {
  return request.side == 0 || request.side == 1;
}

void applyRestrictions(const Restrictions& r, MoveRequest& request, SideFit fit) {
  const bool fox = enginePlaysFox(request);
  // Unless the fit is Required, a restriction for the other side is accepted and still written to
  // the request; the checks on pairing and number below hold either way.
  const bool required = fit == SideFit::Required;
  if (r.jumpsOnly && !fox && required)
    throw RequestError("{0} applies only when the engine plays the fox", {option::kJumpsOnly});
  request.jumpsOnly = r.jumpsOnly ? 1 : 0;
  if ((r.barredGoose || !r.heldGeese.empty()) && fox && required)
    throw RequestError("{0} and {1} apply only when the engine plays the geese",
                       {option::kBarredGoose, option::kHeldGeese});
  if (r.barredGoose.has_value() != r.barredTarget.has_value())
    throw RequestError("{0} and {1} go together", {option::kBarredGoose, option::kBarredTarget});
  if (r.barredGoose) {
    request.barredGoose = gooseFrom(*r.barredGoose, request.board, option::kBarredGoose);
    request.barredTarget = targetFrom(*r.barredTarget);
  }
  // This must come before the loop, which writes through an array of two slots. With one held
  // goose only heldGooseA is set.
  if (r.heldGeese.size() > kMostHeldGeese)
    throw RequestError("{0}: at most two geese can be held", {option::kHeldGeese});
  std::int16_t* held[] = {&request.heldGooseA, &request.heldGooseB};
  for (std::size_t i = 0; i < r.heldGeese.size(); ++i)
    *held[i] = gooseFrom(r.heldGeese[i], request.board, option::kHeldGeese);
}

MoveRequest buildMoveRequest(const MoveQuery& query) {
  MoveRequest request = game::moveRequest(
      query.position, game::EngineOptions{query.level, query.geeseEvalMode}, false);
  applyRestrictions(query.restrictions, request);
  return request;
}

}  // namespace talvorn::requests
