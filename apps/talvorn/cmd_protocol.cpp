// talvorn protocol: the server's requests as JSON Lines on stdin, one answer line each on stdout,
// so that a program in any language can drive the engine through a pipe.
#include <fmt/core.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "cli.hpp"
#include "commands.hpp"
#include "service.hpp"

namespace talvorn::cli {

namespace {

// One line of input, or why it cannot be taken: a line longer than the limit is read to its end
// and dropped.
struct Line {
  std::string text;
  bool tooLong = false;
};

// Reads byte by byte so that an endless line cannot fill memory. A line of exactly
// kMaxRequestBytes is accepted; one byte more drops the text and the rest is skipped up to the
// newline, so the next call starts on a fresh line.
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
  // Nothing read at all means the end of input. A last line without a newline is still returned,
  // and an empty line gives an empty text, not nullopt.
  if (!any) return std::nullopt;
  return line;
}

// Carriage return counts as blank, so an empty line with Windows line ends is skipped too.
bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\r") == std::string::npos;
}

nlohmann::json errorAnswer(int status, const std::string& message) {
  return {{"error", message}, {"status", status}};
}

// Turns one line into one answer, with errors as answers too. Text that does not parse has no
// readable id, so it gets null.
nlohmann::json answer(Service& service, const std::string& text) {
  nlohmann::json request;
  try {
    request = parseRequest(text);
  } catch (const UsageError& e) {
    nlohmann::json out = errorAnswer(kStatusBadRequest, e.what());
    out["id"] = nullptr;
    return out;
  }
  // The id is copied as it came, whatever its JSON type, and added after the branches below, so
  // that errors carry it as well.
  const nlohmann::json id =
      request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(nullptr);
  nlohmann::json out;
  const auto name = request.is_object() ? request.find("request") : request.end();
  if (!request.is_object()) {
    out = errorAnswer(kStatusBadRequest, "the request must be a JSON object");
  } else if (name == request.end() || !name->is_string()) {
    out =
        errorAnswer(kStatusBadRequest, "request: expected the name of a request, such as \"move\"");
  } else {
    const Reply reply = service.handle(name->get<std::string>(), request);
    // An unsuccessful reply must hold a string under "error"; it is rebuilt here to put the status
    // beside the message.
    out = reply.status == kStatusOk ? reply.body : errorAnswer(reply.status, reply.body["error"]);
  }
  out["id"] = id;
  return out;
}

}  // namespace

std::string protocolHelpFooter() {
  return fmt::format(
      "Each line of input is one JSON object: {{\"id\": ..., \"request\": NAME, fields...}}; "
      "each\n"
      "gets one answer line with the same id. The requests (docs/protocol.md):\n{}\n"
      "Unknown fields are ignored; an error is an answer with \"error\" (one line) and\n"
      "\"status\" (400, 404, 409 or 500). Lines are at most {} bytes. End of input ends it,\n"
      "exit status 0.",
      Service::requestList(), kMaxRequestBytes);
}

// One service handles all lines, so what it keeps from one request is there for the next.
int runProtocol(const ProtocolOptions& options) {
  Service service(serviceLimits(options.limits), options.limits.tables);
  // Must come before the first read or write on the standard streams; afterwards its effect is not
  // defined by the standard.
  std::ios::sync_with_stdio(false);
  while (const std::optional<Line> line = readLine(std::cin)) {
    nlohmann::json out;
    if (line->tooLong) {
      out = errorAnswer(kStatusBadRequest,
                        fmt::format("the line is longer than {} bytes", kMaxRequestBytes));
      out["id"] = nullptr;
    } else if (blank(line->text)) {
      // Blank lines get no answer at all, so a client must not wait for one.
      continue;
    } else {
      out = answer(service, line->text);
    }
    // The dump has no line breaks, since those inside strings are escaped, so each answer stays on
    // one line. Flushing each time matters because a client on a pipe may wait for this answer
    // before it sends more.
    std::cout << out.dump() << '\n' << std::flush;
  }
  return kExitOk;
}

}  // namespace talvorn::cli
