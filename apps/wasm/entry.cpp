// The engine in a browser or under Node: the line protocol's requests, one JSON line in and its
// answer line out, on one Service that keeps the games of whoever loaded the module. A call runs
// to its end on the caller's thread, so a page calls it from a worker.
#include <emscripten/emscripten.h>

#include <string>
#include <string_view>

#include "talvorn/requests/limits.hpp"
#include "talvorn/requests/service.hpp"

namespace {

using namespace talvorn::requests;

Service& service() {
  static Service instance;
  return instance;
}

}  // namespace

// The answer stays valid until the next call; the caller copies it out before then.
extern "C" EMSCRIPTEN_KEEPALIVE const char* talvorn_answer(const char* line) {
  static std::string answer;
  const std::string_view text(line);
  answer = text.size() > kMaxRequestBytes ? lineTooLongAnswer() : answerLine(service(), text);
  return answer.c_str();
}
