// talvorn serve: the page to play on and the JSON API, over HTTP on the loopback address unless
// told otherwise.
#include <arpa/inet.h>
#include <fmt/core.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>

#include "front_end.hpp"
#include "http_frame.hpp"
#include "http_gate.hpp"
#include "server.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/service.hpp"
#include "web_assets.hpp"

namespace talvorn::server {

using namespace requests;
using front::kExitNoResult;
using front::kExitOk;
using front::stderrIsTerminal;

namespace {

constexpr int kStatusForbidden = 403;
constexpr int kStatusMethodNotAllowed = 405;
constexpr int kStatusUnsupportedType = 415;
constexpr int kStatusTooLarge = 413;
// A connection idle this long between requests is closed; a browser opens another.
constexpr std::chrono::seconds kKeepAlive{2};
constexpr std::size_t kRequestsPerConnection = 5;
// All the time a client has to send one request, head and body: a client that sends it a
// trickle at a time is cut off then, however often its bytes come.
constexpr std::chrono::seconds kRequestTime{5};
// All the time a client has to take one answer.
constexpr std::chrono::seconds kAnswerTime{5};
// Connections held at once, each waiting for its request, being answered or taking its answer;
// further ones wait in the system's backlog.
constexpr std::size_t kMostConnections = 512;
// After SIGINT or SIGTERM, how long the requests being answered may still take; a worker stuck
// in one for longer does not keep the process alive.
constexpr std::chrono::seconds kStopGrace{2};

// The loopback name or an address of the loopback network as --host gives it: localhost,
// 127.x.y.z, ::1.
bool isLoopback(std::string_view host) {
  if (host.find('\0') != std::string_view::npos) return false;
  if (http::sameText(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool isPort(std::string_view text) {
  constexpr std::size_t kMostDigits = 5;
  constexpr int kHighestPort = 65535;
  if (text.empty() || text.size() > kMostDigits) return false;
  int port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + (c - '0');
  }
  return port <= kHighestPort;
}

// The host a Host field names, without its port ("[::1]" as "::1"); nothing when the field is
// not a host and maybe a port.
std::optional<std::string_view> hostOf(std::string_view field) {
  std::string_view host = field;
  std::string_view rest;
  if (field.starts_with('[')) {
    const std::size_t close = field.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = field.substr(1, close - 1);
    rest = field.substr(close + 1);
    if (host.find(':') == std::string_view::npos) return std::nullopt;
  } else if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
    host = field.substr(0, colon);
    rest = field.substr(colon);
  }
  if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) return std::nullopt;
  return host;
}

std::string statusText(int status) {
  switch (status) {
    case kStatusNotFound:
      return "not found";
    case kStatusTooLarge:
      return fmt::format("the request is longer than {} bytes", kMaxRequestBytes);
    default:
      return fmt::format("HTTP status {}", status);
  }
}

void sendText(httplib::Response& response, int status, std::string text) {
  response.status = status;
  text.push_back('\n');
  response.set_content(std::move(text), "application/json");
}

void sendJson(httplib::Response& response, int status, const nlohmann::json& body) {
  sendText(response, status, body.dump());
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  sendJson(response, status, {{"error", message}});
}

bool isJsonType(const std::string& type) {
  return type == "application/json" || type.starts_with("application/json;");
}

// The request an API path names: "move" for /api/move.
std::optional<std::string> apiRequest(const std::string& path) {
  constexpr std::string_view kApi = "/api/";
  if (!path.starts_with(kApi) || path.size() == kApi.size()) return std::nullopt;
  return path.substr(kApi.size());
}

// The library's parsing and routing, fed whole requests from memory by the gate rather than
// reading sockets itself.
class GatedServer final : public httplib::Server {
 public:
  void setGate(http::Gate& gate) { gate_ = &gate; }

  bool answer(httplib::Stream& stream, bool last) {
    bool closed = false;
    return process_request(stream, last, closed, nullptr) && !closed;
  }

 private:
  bool process_and_close_socket(socket_t socket) override {
    gate_->admit(socket);
    return true;
  }

  http::Gate* gate_ = nullptr;
};

// The acceptor hands each connection straight to the gate, which waits while it is full.
class Handover final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

// SIGINT, SIGTERM, and SIGUSR1 that wakes the thread waiting for them when the server ends on
// its own.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  return signals;
}

// Blocked in every thread, so that only the thread waiting for them receives them; before any
// thread starts, since threads take the mask of the thread that starts them.
void blockStopSignals() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

http::GateLimits gateLimits() {
  http::GateLimits limits;
  limits.connections = kMostConnections;
  limits.requestsPerConnection = kRequestsPerConnection;
  limits.idle = kKeepAlive;
  limits.request = kRequestTime;
  limits.answer = kAnswerTime;
  limits.frame.body = kMaxRequestBytes;
  return limits;
}

class HttpFrontEnd {
 public:
  HttpFrontEnd(const ServeOptions& options, Service& service)
      : options_(options),
        service_(service),
        loopbackOnly_(isLoopback(options.host)),
        gate_(gateLimits(), static_cast<std::size_t>(options.threads),
              [this](httplib::Stream& stream, bool last) { return server_.answer(stream, last); }) {
    server_.setGate(gate_);
  }

  int run() {
    configure();
    const int port = options_.port == 0 ? server_.bind_to_any_port(options_.host)
                     : server_.bind_to_port(options_.host, options_.port) ? options_.port
                                                                          : -1;
    if (port < 0) {
      front::printError(
          "talvorn serve",
          fmt::format("cannot listen on {} port {}", options_.host, options_.port).c_str());
      return kExitNoResult;
    }
    deepenBacklog();
    const std::string shown =
        options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
    fmt::print("talvorn serve: http://{}:{}/ ({} workers; Ctrl-C stops)\n", shown, port,
               options_.threads);
    std::fflush(stdout);
    std::thread stopper = stopOnSignal();
    const int status = server_.listen_after_bind() ? kExitOk : kExitNoResult;
    if (!stopped_) pthread_kill(stopper.native_handle(), SIGUSR1);
    stopper.join();
    gate_.stop();
    if (!gate_.finish(kStopGrace)) abandon(status);
    return status;
  }

 private:
  void configure() {
    server_.new_task_queue = [] { return new Handover; };
    server_.set_payload_max_length(kMaxRequestBytes);
    // The library's default shares the port with any other server bound with its defaults; a
    // second talvorn serve on a port in use must fail instead of taking half the requests.
    server_.set_socket_options([this](int socket) {
      const int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      listening_ = socket;  // the last one tried is the one bound
    });
    // What the answers' Keep-Alive header says; the gate holds connections to it.
    server_.set_keep_alive_timeout(kKeepAlive.count());
    server_.set_keep_alive_max_count(kRequestsPerConnection);
    server_.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
      return admit(q, r) ? httplib::Server::HandlerResponse::Unhandled
                         : httplib::Server::HandlerResponse::Handled;
    });
    server_.Get(".*", [](const httplib::Request& q, httplib::Response& r) { page(q, r); });
    // Every body is read here, counted as it comes in whatever encoding, never by the library.
    const auto withBody = [this](const httplib::Request& q, httplib::Response& r,
                                 const httplib::ContentReader& read) { bodied(q, r, read); };
    server_.Post(".*", withBody);
    server_.Put(".*", withBody);
    server_.Patch(".*", withBody);
    server_.Delete(".*", withBody);
    server_.set_error_handler([](const httplib::Request&, httplib::Response& r) {
      if (r.body.empty()) sendError(r, r.status, statusText(r.status));
    });
    server_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
          sendError(r, kStatusInternal, "internal error");
        });
    if (stderrIsTerminal()) {
      server_.set_logger([](const httplib::Request& q, const httplib::Response& r) {
        fmt::print(stderr, "{} {} {}\n", q.method, q.path, r.status);
      });
    }
  }

  // The library listens with a backlog of 5: clients that reconnect together (every few
  // requests, at the connection's limit) overflow it and lose their first packets, to wait
  // 200 ms and more for the retransmission. Listening again only deepens the queue.
  void deepenBacklog() const {
    if (listening_ >= 0) ::listen(listening_, static_cast<int>(kMostConnections));
  }

  // Requests that cannot be answered as they stand are refused before their body is read.
  bool admit(const httplib::Request& q, httplib::Response& r) const {
    const std::size_t hosts = q.get_header_value_count("Host");
    if (hosts != 1) {
      sendError(r, kStatusBadRequest,
                hosts == 0 ? "the request has no Host header"
                           : "the request has more than one Host header");
      return false;
    }
    if (!addressedHere(q.get_header_value("Host"))) {
      sendError(r, kStatusForbidden, "this server answers only requests to a loopback address");
      return false;
    }
    if (q.path.starts_with("/api/") && q.method != "POST") {
      r.set_header("Allow", "POST");
      sendError(r, kStatusMethodNotAllowed, "the API takes POST requests with a JSON body");
      return false;
    }
    return true;
  }

  // Served on the loopback address, the server answers only requests addressed to it by a
  // loopback name or by the name it was told to listen on: a web page elsewhere cannot reach it
  // through a name of its own that it points at 127.0.0.1.
  bool addressedHere(std::string_view field) const {
    if (!loopbackOnly_) return true;
    const std::optional<std::string_view> host = hostOf(field);
    return host && (isLoopback(*host) || http::sameText(*host, options_.host));
  }

  static void page(const httplib::Request& q, httplib::Response& r) {
    for (const WebAsset& asset : webAssets()) {
      if (asset.path != q.path) continue;
      r.set_content(std::string(asset.body), std::string(asset.contentType).c_str());
      r.set_header("Cache-Control", "no-cache");
      r.set_header("X-Content-Type-Options", "nosniff");
      r.set_header("Content-Security-Policy",
                   "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
      return;
    }
    r.status = kStatusNotFound;
    r.set_content("not found\n", "text/plain");
  }

  // A request with a body: the body is taken up to the limit, after it has been decoded from
  // its chunks and its content coding, and no further.
  void bodied(const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& read) {
    std::string body;
    bool tooLong = false;
    const bool sent = q.has_header("Content-Length") || q.has_header("Transfer-Encoding");
    const bool whole = !sent || read([&](const char* data, std::size_t size) {
      tooLong = size > kMaxRequestBytes - body.size();
      if (!tooLong) body.append(data, size);
      return !tooLong;
    });
    if (tooLong || r.status == kStatusTooLarge) {
      sendError(r, kStatusTooLarge, statusText(kStatusTooLarge));
      return;
    }
    if (!whole) {
      sendError(r, kStatusBadRequest, "the request's body could not be read");
      return;
    }
    const std::optional<std::string> name = apiRequest(q.path);
    if (!name || q.method != "POST") {
      sendError(r, kStatusNotFound, statusText(kStatusNotFound));
      return;
    }
    api(q, *name, body, r);
  }

  void api(const httplib::Request& q, const std::string& name, const std::string& body,
           httplib::Response& r) {
    // A JSON content type cannot be sent across sites without the browser asking first, which
    // this server never allows: other sites' pages cannot post requests to it.
    if (!isJsonType(q.get_header_value("Content-Type"))) {
      sendError(r, kStatusUnsupportedType, "send the request as Content-Type: application/json");
      return;
    }
    nlohmann::json request;
    try {
      request = parseRequest(body);
    } catch (const RequestError& e) {
      sendError(r, kStatusBadRequest, e.what());
      return;
    }
    const Reply reply = service_.handle(name, request);
    sendText(r, reply.status, replyText(reply));
  }

  // SIGINT and SIGTERM stop the server; the games in play are lost, as the page says.
  std::thread stopOnSignal() {
    return std::thread([this] {
      const sigset_t signals = stopSignals();
      int received = 0;
      sigwait(&signals, &received);
      stopped_ = true;
      server_.stop();
      // The acceptor may be waiting for the gate to have room.
      gate_.stop();
    });
  }

  // A worker is still in a request after the grace: the process ends without it, its output
  // written out first. Nothing is left to save: the games in play are lost either way.
  [[noreturn]] static void abandon(int status) {
    fmt::print(stderr, "talvorn serve: stopped with a request still at work after {} s\n",
               kStopGrace.count());
    std::fflush(nullptr);
    std::_Exit(status);
  }

  ServeOptions options_;
  Service& service_;
  bool loopbackOnly_;
  std::atomic<bool> stopped_ = false;
  int listening_ = -1;
  GatedServer server_;
  http::Gate gate_;
};

}  // namespace

std::string serveHelpFooter() {
  return fmt::format(
      "The page is at http://HOST:PORT/; the API takes POST /api/REQUEST with a JSON object\n"
      "sent as Content-Type: application/json. The requests (docs/protocol.md):\n{}\n"
      "Answers: 200 the answer; 400 malformed JSON, position, move or option, or a request\n"
      "without exactly one Host header or whose length is in doubt (a one-line message);\n"
      "403 a loopback server asked under another host name; 404 an unknown path, request or\n"
      "game, or a position the tables (--tables) do not hold; 405 any method but POST under\n"
      "/api/ (with Allow: POST); 408 a request not received whole within {} s; 409 a request\n"
      "that does not fit the game; 413 a body over {} bytes, however it is encoded; 415 a\n"
      "body not sent as JSON; 503 no move found within --search-seconds (ask again).\n"
      "Ctrl-C or SIGTERM stops the server with exit status 0 within {} s; games in play are\n"
      "lost.",
      Service::requestList(), kRequestTime.count(), kMaxRequestBytes, kStopGrace.count());
}

int runServe(const ServeOptions& options) {
  if (!isLoopback(options.host)) {
    fmt::print(stderr,
               "talvorn serve: warning: {} is not a loopback address; whoever reaches it can "
               "use the engine\n",
               options.host);
  }
  blockStopSignals();
  Service service(options.limits, options.tables);
  HttpFrontEnd front(options, service);
  return front.run();
}

}  // namespace talvorn::server
