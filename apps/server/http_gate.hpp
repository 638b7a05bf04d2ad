// The connections of the HTTP server, all held by one thread that reads and writes them without
// ever waiting on one: a request goes to a worker only once it is whole in memory, and its answer
// is sent from memory. A client that sends or reads slowly, or not at all, costs its connection
// for a bounded time and never a worker.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "http_frame.hpp"

namespace talvorn::server::http {

struct GateLimits {
  std::size_t connections = 512;  // held at once; the acceptor waits beyond
  std::size_t requestsPerConnection = 5;
  std::chrono::milliseconds idle{2000};     // for the first byte of a request
  std::chrono::milliseconds request{5000};  // from a request's first byte to its last
  std::chrono::milliseconds answer{5000};   // to send an answer
  FrameLimits frame;
};

// Answers the one request `stream` holds, writing the answer to it; `last` asks for the
// connection to close after this answer. False when the connection cannot carry another request.
using Answerer = std::function<bool(httplib::Stream& stream, bool last)>;

class Gate {
 public:
  // The workers run `answerer`, `workers` requests at a time.
  Gate(GateLimits limits, std::size_t workers, Answerer answerer);
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Takes an accepted socket; waits while the gate holds as many connections as it may.
  void admit(int socket);
  // Takes no further request and closes every connection; the requests being answered run on.
  // Safe from any thread.
  void stop();
  // After stop(): waits up to `grace` for the requests being answered. False when a worker is
  // still at work then; the caller cannot destroy the gate and can only end the process.
  bool finish(std::chrono::milliseconds grace);

  struct Connection;

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace talvorn::server::http
