// Reading a request's JSON text: a document as nlohmann's parser would build it, but with errors
// that name the field they are in, a bound on nesting, and the request's id kept as it was written
// so that an answer can echo it to the character.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "talvorn/requests/limits.hpp"

namespace talvorn::requests {

struct RequestText {
  nlohmann::json body;
  // The top-level "id" when it is a number that a JSON value would write back differently
  // (beyond 64 bits, a fraction, an exponent): its text exactly as sent.
  std::optional<std::string> idText;
  // Why the text is not a request; the body then holds what was read before the fault.
  std::optional<std::string> error;
};

RequestText readRequestText(std::string_view text);

// `text` (UTF-8) as a JSON string, quoted and escaped byte for byte as nlohmann's dump() writes it.
void appendJsonString(std::string& out, std::string_view text);

// `answer` as one line of JSON, its "id" written as `idText` says when that is set.
std::string writeAnswer(const nlohmann::json& answer, const std::optional<std::string>& idText);

}  // namespace talvorn::requests
