// The time one request takes through the request library, without HTTP: the same body the load
// test posts, read, answered and written out as the server does, many times over. Beside the
// load test's latencies it shows what HTTP and the connection handling add to each request.
//   talvorn_request_time NAME BODY [COUNT]
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "talvorn/requests/service.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Times {
  std::vector<double> parse, handle, write, total;
};

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

Times measure(talvorn::requests::Service& service, const std::string& name, const std::string& body,
              int count) {
  Times times;
  for (int i = 0; i < count; ++i) {
    const Clock::time_point start = Clock::now();
    const nlohmann::json request = talvorn::requests::parseRequest(body);
    const Clock::time_point parsed = Clock::now();
    const talvorn::requests::Reply reply = service.handle(name, request);
    const Clock::time_point handled = Clock::now();
    const std::string text = talvorn::requests::replyText(reply) + "\n";
    const Clock::time_point written = Clock::now();
    if (reply.status != talvorn::requests::kStatusOk || text.empty())
      throw std::runtime_error(fmt::format("status {}: {}", reply.status, text));
    times.parse.push_back(microseconds(parsed - start));
    times.handle.push_back(microseconds(handled - parsed));
    times.write.push_back(microseconds(written - handled));
    times.total.push_back(microseconds(written - start));
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fmt::print(stderr, "usage: talvorn_request_time NAME BODY [COUNT]\n");
    return 2;
  }
  const int count = argc == 4 ? std::atoi(argv[3]) : 200;
  if (count <= 0) {
    fmt::print(stderr, "talvorn_request_time: COUNT must be a positive number\n");
    return 2;
  }
  try {
    talvorn::requests::Service service;
    const Times times = measure(service, argv[1], argv[2], count);
    fmt::print("in process, median of {}: {:.1f} us (parse {:.1f}, answer {:.1f}, write {:.1f})\n",
               count, median(times.total), median(times.parse), median(times.handle),
               median(times.write));
  } catch (const std::exception& e) {
    fmt::print(stderr, "talvorn_request_time: {}\n", e.what());
    return 1;
  }
  return 0;
}
