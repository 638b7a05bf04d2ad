// Any text as a request, through the code the server and the line protocol run: every input gets
// exactly one answer, a status from the documented set, never an exception escaping, and never an
// internal error.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/service.hpp"

namespace {

using talvorn::fuzz::Check;
using namespace talvorn::requests;

// Searches stop early: the fuzzer is after the answers' shape, not the engine's moves.
Service& service() {
  static Service shared([] {
    ServiceLimits limits;
    limits.maxGames = 8;
    limits.searchTime = std::chrono::milliseconds(20);
    return limits;
  }());
  return shared;
}

bool documented(int status) {
  static const std::set<int> statuses{kStatusOk, kStatusBadRequest, kStatusNotFound,
                                      kStatusConflict, kStatusUnavailable};
  return statuses.contains(status);
}

void asLine(std::string_view text) {
  const std::string line = answerLine(service(), text);
  Check(line.find('\n') == std::string::npos, "an answer spans more than one line");
  const nlohmann::json answer = nlohmann::json::parse(line);
  Check(answer.is_object() && answer.contains("id"), "an answer without its id");
  if (answer.contains("error")) {
    Check(answer["error"].is_string(), "an error that is not one text");
    Check(answer["status"].is_number_integer() && documented(answer["status"].get<int>()),
          "an error with a status outside the documented set");
  }
}

// The server's way: the body read, then handled under the name in the path.
void asBody(std::string_view name, std::string_view text) {
  nlohmann::json request;
  try {
    request = parseRequest(text);
  } catch (const RequestError&) {
    return;
  }
  const Reply reply = service().handle(name, request);
  Check(documented(reply.status), "a reply with a status outside the documented set");
  if (reply.status != kStatusOk) Check(reply.body["error"].is_string(), "an error without text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRequestBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  asLine(text);
  const auto& names = Service::requestNames();
  const std::string& name = names[size == 0 ? 0 : data[0] % names.size()];
  asBody(name, text.empty() ? text : text.substr(1));
  return 0;
}
