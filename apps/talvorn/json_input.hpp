// Reading a request's JSON text: a document as nlohmann's parser would build it, but with errors
// that name the field they are in, a bound on nesting, and the request's id kept as it was written
// so that an answer can echo it to the character.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace talvorn::cli {

// Objects and arrays nested deeper than this are refused: no request needs more than two levels.
inline constexpr std::size_t kMaxRequestDepth = 32;

struct RequestText {
  nlohmann::json body;
  // The top-level "id" when it is a number that a JSON value would write back differently
  // (beyond 64 bits, a fraction, an exponent): its text exactly as sent.
  std::optional<std::string> idText;
  // Why the text is not a request; the body then holds what was read before the fault.
  std::optional<std::string> error;
};

RequestText readRequestText(std::string_view text);

// `answer` as one line of JSON, its "id" written as `idText` says when that is set.
std::string writeAnswer(const nlohmann::json& answer, const std::optional<std::string>& idText);

}  // namespace talvorn::cli
