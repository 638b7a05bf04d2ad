// Requests read from JSON objects, under the names the answers use: missing or null fields take
// the defaults of limits.hpp, unknown fields are ignored, integers are read as integers (a square
// as 22 or "c5"), and anything malformed is a RequestError naming the field.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "talvorn/requests/queries.hpp"

namespace talvorn::requests {

void requireObject(const nlohmann::json& request);
int intField(const nlohmann::json& request, const OptionName& name, int fallback, int lowest,
             int highest);
bool boolField(const nlohmann::json& request, const OptionName& name, bool fallback);
std::string textField(const nlohmann::json& request, const OptionName& name);

game::Position positionFromJson(const nlohmann::json& request);
// The rules a request plays or looks up by: the standard ones, with the fox winning below
// `fox_wins_below` geese when it says so.
game::Rules rulesFromJson(const nlohmann::json& request);
MoveQuery moveQueryFromJson(const nlohmann::json& request);
EvalQuery evalQueryFromJson(const nlohmann::json& request);
GameSettings gameSettingsFromJson(const nlohmann::json& request);

}  // namespace talvorn::requests
