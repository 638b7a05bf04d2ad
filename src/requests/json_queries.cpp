/*
 * Reads the fields of a JSON request into the queries and settings the program works with. Small
 * readers each fetch one field, check its type and fall back when it is missing; the functions at
 * the end combine them into a move query, an evaluation query or a game's settings. Bad input is
 * reported as a RequestError, mostly one that names the option at fault.
 */
#include "talvorn/requests/json_queries.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace talvorn::requests {

namespace {

using nlohmann::json;

// A field set to null counts as missing, so the callers treat both alike. The pointer leads into
// the request and is good only as long as the request is.
const json* field(const json& request, const OptionName& name) {
  const auto it = request.find(name.field);
  return it == request.end() || it->is_null() ? nullptr : &*it;
}

// A square as its number or its name.
SquareInput squareValue(const json& value, const OptionName& name) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) {
    // The number is compared in the type it is stored in. An unsigned value too big for int64_t is
    // thus refused before the conversion to int below.
    const bool onBoard = value.is_number_unsigned() ? value.get<std::uint64_t>() < kSquareCount
                                                    : value.get<std::int64_t>() >= 0 &&
                                                          value.get<std::int64_t>() < kSquareCount;
    if (!onBoard) throw notASquare(name, value.dump());
    return static_cast<int>(value.get<std::int64_t>());
  }
  throw RequestError::about(name, "expected a square such as \"c5\" or 22");
}

// Takes the same two forms as squareValue and repacks them, number or name, as a GooseInput.
GooseInput squareOrNameValue(const json& value, const OptionName& name) {
  const SquareInput square = squareValue(value, name);
  if (const int* number = std::get_if<int>(&square)) return *number;
  return std::get<std::string>(square);
}

std::vector<GooseInput> geeseField(const json& request, const OptionName& name) {
  const json* value = field(request, name);
  if (value == nullptr) return {};
  // A single square may stand without an array: "c5" reads the same as ["c5"]. A missing field
  // gives an empty list.
  if (!value->is_array()) return {squareOrNameValue(*value, name)};
  std::vector<GooseInput> geese;
  for (const json& item : *value)
    geese.push_back(squareOrNameValue(item, name));
  return geese;
}

int levelField(const json& request, int fallback) {
  return intField(request, option::kLevel, fallback, 0, kMaxLevel);
}

int geeseEvalModeField(const json& request) {
  return intField(request, option::kGeeseEvalMode, 0, kLowestGeeseEvalMode, kHighestGeeseEvalMode);
}

}  // namespace

void requireObject(const json& request) {
  if (!request.is_object()) throw RequestError::plain("the request must be a JSON object");
}

void requireKnownFields(const json& request, std::string_view requestName,
                        std::span<const std::string_view> fields) {
  for (const auto& [key, value] : request.items()) {
    // These two are allowed in each request and do not appear in the list of known fields that the
    // error prints.
    if (key == "id" || key == option::kRequest.field) continue;
    if (std::find(fields.begin(), fields.end(), key) != fields.end()) continue;
    std::string known;
    for (const std::string_view f : fields)
      known += (known.empty() ? "" : ", ") + std::string(f);
    throw RequestError::plain(
        fmt::format("{}: unknown field of the {} request ({})", key, requestName,
                    known.empty() ? std::string("it takes no fields") : "fields: " + known));
  }
}

// No value means that the field was not given. The test is written as not greater than zero so
// that it refuses NaN too, and infinity is caught separately.
std::optional<double> secondsField(const json& request, const OptionName& name) {
  const json* value = field(request, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_number() || !(value->get<double>() > 0) || !std::isfinite(value->get<double>()))
    throw RequestError::about(name, "expected a number of seconds greater than 0, such as 0.5");
  return value->get<double>();
}

// The bounds apply to a number that was given; the fallback is returned as it stands. A number
// with a fraction point, such as 3.0, is no integer to the JSON library and is refused.
int intField(const json& request, const OptionName& name, int fallback, int lowest, int highest) {
  const json* value = field(request, name);
  if (value == nullptr) return fallback;
  if (!value->is_number_integer())
    throw RequestError::about(
        name, fmt::format("expected a whole number from {} to {}", lowest, highest));
  // An unsigned value beyond the signed range is out of range too.
  const long long number = value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX
                               ? static_cast<long long>(highest) + 1
                               : value->get<std::int64_t>();
  return wholeNumberIn(number, lowest, highest, name);
}

bool boolField(const json& request, const OptionName& name, bool fallback) {
  const json* value = field(request, name);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw RequestError::about(name, "expected true or false");
  return value->get<bool>();
}

// A missing field and an empty string look the same to the caller. For side and human, both mean
// that no side was given.
std::string textField(const json& request, const OptionName& name) {
  const json* value = field(request, name);
  if (value == nullptr) return "";
  if (!value->is_string()) throw RequestError::about(name, "expected a string");
  return value->get<std::string>();
}

// Checks for an object first, so the query readers that begin with this call need no check of
// their own.
game::Position positionFromJson(const json& request, const game::Rules& rules) {
  requireObject(request);
  const std::string side = textField(request, option::kSide);
  return positionFrom(
      textField(request, option::kPosition),
      side.empty() ? std::nullopt : std::optional<game::Side>(sideFrom(side, option::kSide)), true,
      rules);
}

namespace {

// A string takes the form that rulesText writes, while an object has one member per rule and an
// optional "preset".
game::Rules rulesFieldValue(const json& value) {
  if (value.is_string()) return game::parseRulesText(value.get<std::string>());
  if (!value.is_object())
    throw RequestError::about(option::kRules, "expected a preset's name or an object");
  // The changes are gathered first and applied by parseRules after the loop, so "preset" works
  // wherever it stands among the members; without it the changes start from standard.
  std::string preset = "standard";
  std::vector<std::string> changes;
  for (const auto& [name, rule] : value.items()) {
    if (!rule.is_string())
      throw RequestError::about(option::kRules, "rule " + name + ": expected a string");
    if (name == "preset")
      preset = rule.get<std::string>();
    else
      changes.push_back(name + "=" + rule.get<std::string>());
  }
  return game::parseRules(preset, changes);
}

}  // namespace

game::Rules rulesFromJson(const json& request) {
  game::Rules rules = game::kStandardRules;
  if (const json* value = field(request, option::kRules)) {
    try {
      rules = rulesFieldValue(*value);
    } catch (const game::RulesError& e) {
      // Callers see one type of error, and the message gains the name of the option.
      throw RequestError::about(option::kRules, e.what());
    }
  }
  // A start with more geese than kStartGeese raises the highest threshold to its own count. The
  // separate field overrides a threshold set within the rules, which serves only as the fallback.
  const int most = std::max(kStartGeese, std::popcount(rules.startGeese));
  return rules.withFoxWinsBelow(
      intField(request, option::kFoxWinsBelow, rules.foxWinsBelow, 1, most));
}

MoveQuery moveQueryFromJson(const json& request) {
  MoveQuery q;
  q.position = positionFromJson(request);
  q.level = levelField(request, kDefaultLevel);
  q.geeseEvalMode = geeseEvalModeField(request);
  q.restrictions.jumpsOnly = boolField(request, option::kJumpsOnly, false);
  // A restriction that is not in the request is left at the default that MoveQuery gives it.
  if (const json* goose = field(request, option::kBarredGoose))
    q.restrictions.barredGoose = squareOrNameValue(*goose, option::kBarredGoose);
  if (const json* target = field(request, option::kBarredTarget))
    q.restrictions.barredTarget = squareOrNameValue(*target, option::kBarredTarget);
  q.restrictions.heldGeese = geeseField(request, option::kHeldGeese);
  return q;
}

EvalQuery evalQueryFromJson(const json& request) {
  EvalQuery q;
  q.position = positionFromJson(request);
  q.level = levelField(request, kDefaultLevel);
  q.geeseEvalMode = geeseEvalModeField(request);
  return q;
}

// The order matters in one place: the rules have to be complete before the start position, which
// is read under them.
GameSettings gameSettingsFromJson(const json& request) {
  requireObject(request);
  GameSettings g;
  const std::string human = textField(request, option::kHuman);
  // Without a named side the person plays the geese.
  g.human = human.empty() ? game::Side::Geese : sideFrom(human, option::kHuman);
  g.rules = rulesFromJson(request).withMoveLimit(
      intField(request, option::kMaxMoves, game::kDefaultMoveLimit, 0, kMaxMoveLimit));
  g.start = positionFromJson(request, g.rules);
  g.options.level = levelField(request, kPlayLevel);
  g.options.geeseEvalMode = geeseEvalModeField(request);
  // The request says what is allowed and the option what is barred, hence the negation: by default
  // stepping back is barred.
  g.options.barStepBack = !boolField(request, option::kAllowStepBack, false);
  return g;
}

}  // namespace talvorn::requests
