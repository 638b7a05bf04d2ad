// talvorn serve: the page to play on and the JSON API, over HTTP on the loopback address unless
// told otherwise.
#pragma once

#include <string>

#include "talvorn/requests/limits.hpp"

namespace talvorn::server {

struct ServeOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port
  int threads = 8;  // a browser keeps several connections open, each holding a worker a while
  requests::ServiceLimits limits;
  std::string tables;  // the perfect-play tables' directory; empty: none
};

// Serves until SIGINT or SIGTERM; the process's exit status.
int runServe(const ServeOptions& options);
std::string serveHelpFooter();

}  // namespace talvorn::server
