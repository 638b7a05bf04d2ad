// Requests read from JSON objects, under the names the answers use: missing or null fields take
// the defaults of limits.hpp, a field the request does not take is refused by name, integers are
// read as integers (a square as 22 or "c5"), and anything malformed is a RequestError naming the
// field.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "talvorn/requests/queries.hpp"

namespace talvorn::requests {

void requireObject(const nlohmann::json& request);
// Refuses the first field of `request` that is not among `fields`, naming it and listing those
// the request takes; `id` and `request` belong to the framing and are taken by every request.
void requireKnownFields(const nlohmann::json& request, std::string_view requestName,
                        std::span<const std::string_view> fields);
// A duration in seconds greater than 0, or nothing when the field is missing or null.
std::optional<double> secondsField(const nlohmann::json& request, const OptionName& name);
int intField(const nlohmann::json& request, const OptionName& name, int fallback, int lowest,
             int highest);
bool boolField(const nlohmann::json& request, const OptionName& name, bool fallback);
std::string textField(const nlohmann::json& request, const OptionName& name);

game::Position positionFromJson(const nlohmann::json& request,
                                const game::Rules& rules = game::kStandardRules);
// The rules a request plays or looks up by: its `rules` (a preset's name, the rules as text such as
// "seventeen captures=compulsory", or an object {"preset": "seventeen", "captures":
// "compulsory"}), standard when it has none, with the fox winning below `fox_wins_below` geese
// when it says so.
game::Rules rulesFromJson(const nlohmann::json& request);
MoveQuery moveQueryFromJson(const nlohmann::json& request);
EvalQuery evalQueryFromJson(const nlohmann::json& request);
GameSettings gameSettingsFromJson(const nlohmann::json& request);

}  // namespace talvorn::requests
