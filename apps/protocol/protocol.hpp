// talvorn protocol: the server's requests as JSON Lines on stdin, one answer line each on stdout,
// so that a program in any language can drive the engine through a pipe.
#pragma once

#include <string>

#include "talvorn/requests/limits.hpp"

namespace talvorn::protocol {

struct ProtocolOptions {
  requests::ServiceLimits limits;
  std::string tables;  // the perfect-play tables' directory; empty: none
};

// Answers every line of standard input until its end; the process's exit status.
int runProtocol(const ProtocolOptions& options);
std::string protocolHelpFooter();

}  // namespace talvorn::protocol
