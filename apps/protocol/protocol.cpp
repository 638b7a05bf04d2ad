// talvorn protocol: the server's requests as JSON Lines on stdin, one answer line each on stdout,
// so that a program in any language can drive the engine through a pipe.
#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "front_end.hpp"
#include "protocol.hpp"
#include "talvorn/requests/service.hpp"

namespace talvorn::protocol {

using namespace requests;

namespace {

// One line of input, or why it cannot be taken: a line longer than the limit is read to its end
// and dropped.
struct Line {
  std::string text;
  bool tooLong = false;
};

std::optional<Line> readLine(std::istream& in) {
  Line line;
  char c = 0;
  bool any = false;
  while (in.get(c)) {
    any = true;
    if (c == '\n') return line;
    if (line.tooLong) continue;
    if (line.text.size() == kMaxRequestBytes) {
      line.tooLong = true;
      line.text.clear();
      continue;
    }
    line.text += c;
  }
  if (!any) return std::nullopt;
  return line;
}

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

std::string protocolHelpFooter() {
  return fmt::format(
      "Each line of input is one JSON object: {{\"id\": ..., \"request\": NAME, fields...}}; "
      "each\n"
      "gets one answer line with the same id. The requests (docs/protocol.md):\n{}\n"
      "Unknown fields are ignored; an error is an answer with \"error\" (one line) and\n"
      "\"status\" (400, 404, 409, 500 or 503). Lines are at most {} bytes. End of input ends\n"
      "it, exit status 0.",
      Service::requestList(), kMaxRequestBytes);
}

int runProtocol(const ProtocolOptions& options) {
  Service service(options.limits, options.tables);
  std::ios::sync_with_stdio(false);
  while (const std::optional<Line> line = readLine(std::cin)) {
    std::string out;
    if (line->tooLong) {
      out = lineErrorAnswer(fmt::format("the line is longer than {} bytes", kMaxRequestBytes));
    } else if (blank(line->text)) {
      continue;
    } else {
      out = answerLine(service, line->text);
    }
    std::cout << out << '\n' << std::flush;
  }
  return front::kExitOk;
}

}  // namespace talvorn::protocol
