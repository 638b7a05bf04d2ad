// talvorn serve: the page to play on and the JSON API, over HTTP on the loopback address unless
// told otherwise.
#include <fmt/core.h>
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/service.hpp"
#include "web_assets.hpp"

namespace talvorn::cli {

using namespace requests;

namespace {

constexpr int kStatusForbidden = 403;
constexpr int kStatusMethodNotAllowed = 405;
constexpr int kStatusUnsupportedType = 415;
constexpr int kStatusTooLarge = 413;
constexpr time_t kKeepAliveSeconds = 2;
constexpr time_t kReadWriteSeconds = 5;
// Connections waiting for a worker beyond this make the acceptor wait: the kernel's backlog holds
// the rest, so a flood costs queued sockets, never threads or unbounded memory.
constexpr std::size_t kQueuedPerWorker = 16;

// A fixed set of workers with a bounded queue of connections.
class BoundedPool final : public httplib::TaskQueue {
 public:
  explicit BoundedPool(std::size_t workers) : limit_(workers * kQueuedPerWorker) {
    for (std::size_t i = 0; i < workers; ++i)
      threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> task) override {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return jobs_.size() < limit_ || stopping_; });
    jobs_.push_back(std::move(task));
    lock.unlock();
    jobWaiting_.notify_one();
  }

  void shutdown() override {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    jobWaiting_.notify_all();
    roomLeft_.notify_all();
    for (std::thread& t : threads_)
      t.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        jobWaiting_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        task = std::move(jobs_.front());
        jobs_.pop_front();
      }
      roomLeft_.notify_one();
      task();
    }
  }

  std::size_t limit_;
  std::vector<std::thread> threads_;
  std::deque<std::function<void()>> jobs_;
  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::condition_variable roomLeft_;
  bool stopping_ = false;
};

bool isLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host.starts_with("127.");
}

// The host a request's Host header names, without its port.
std::string hostOf(const std::string& header) {
  if (header.starts_with('[')) return header.substr(1, header.find(']') - 1);
  return header.substr(0, header.find(':'));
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

void sendJson(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump() + "\n", "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& message) {
  sendJson(response, status, {{"error", message}});
}

bool isJsonType(const std::string& type) {
  return type == "application/json" || type.starts_with("application/json;");
}

class HttpFrontEnd {
 public:
  HttpFrontEnd(const ServeOptions& options, Service& service)
      : options_(options), service_(service), loopbackOnly_(isLoopback(options.host)) {}

  int run() {
    configure();
    const int port = options_.port == 0 ? server_.bind_to_any_port(options_.host)
                     : server_.bind_to_port(options_.host, options_.port) ? options_.port
                                                                          : -1;
    if (port < 0) {
      fmt::print(stderr, "talvorn serve: error: cannot listen on {} port {}\n", options_.host,
                 options_.port);
      return kExitNoResult;
    }
    const std::string shown =
        options_.host.find(':') != std::string::npos ? "[" + options_.host + "]" : options_.host;
    fmt::print("talvorn serve: http://{}:{}/ ({} workers; Ctrl-C stops)\n", shown, port,
               options_.threads);
    std::fflush(stdout);
    std::thread stopper = stopOnSignal();
    const bool clean = server_.listen_after_bind();
    if (!stopped_) pthread_kill(stopper.native_handle(), SIGUSR1);
    stopper.join();
    return clean ? kExitOk : kExitNoResult;
  }

 private:
  void configure() {
    const std::size_t workers = static_cast<std::size_t>(options_.threads);
    server_.new_task_queue = [workers] { return new BoundedPool(workers); };
    server_.set_payload_max_length(kMaxRequestBytes);
    // Answers are written as headers and body apart; without this each waits for the client's
    // delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // The library's default shares the port with any other server bound with its defaults; a
    // second talvorn serve on a port in use must fail instead of taking half the requests.
    server_.set_socket_options([](int socket) {
      const int yes = 1;
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    server_.set_read_timeout(kReadWriteSeconds, 0);
    server_.set_write_timeout(kReadWriteSeconds, 0);
    server_.set_pre_routing_handler([this](const httplib::Request& q, httplib::Response& r) {
      return admit(q, r) ? httplib::Server::HandlerResponse::Unhandled
                         : httplib::Server::HandlerResponse::Handled;
    });
    server_.Get(".*", [](const httplib::Request& q, httplib::Response& r) { page(q, r); });
    server_.Post("/api/(.+)",
                 [this](const httplib::Request& q, httplib::Response& r) { api(q, r); });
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

  // Served on the loopback address, the server answers only requests addressed to it by a
  // loopback name: a web page elsewhere cannot reach it through a name it rebinds to 127.0.0.1.
  bool admit(const httplib::Request& q, httplib::Response& r) const {
    if (!loopbackOnly_) return true;
    const std::string host = hostOf(q.get_header_value("Host"));
    if (host.empty() || isLoopback(host)) return true;
    sendError(r, kStatusForbidden, "this server answers only requests to a loopback address");
    return false;
  }

  static void page(const httplib::Request& q, httplib::Response& r) {
    if (q.path.starts_with("/api/")) {
      sendError(r, kStatusMethodNotAllowed, "the API takes POST requests with a JSON body");
      return;
    }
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

  void api(const httplib::Request& q, httplib::Response& r) {
    // A JSON content type cannot be sent across sites without the browser asking first, which
    // this server never allows: other sites' pages cannot post requests to it.
    if (!isJsonType(q.get_header_value("Content-Type"))) {
      sendError(r, kStatusUnsupportedType, "send the request as Content-Type: application/json");
      return;
    }
    nlohmann::json request;
    try {
      request = parseRequest(q.body);
    } catch (const RequestError& e) {
      sendError(r, kStatusBadRequest, e.what());
      return;
    }
    const Reply reply = service_.handle(q.matches[1].str(), request);
    sendJson(r, reply.status, reply.body);
  }

  // SIGINT and SIGTERM stop the server; the games in play are lost, as the page says.
  std::thread stopOnSignal() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return std::thread([this, signals] {
      int received = 0;
      sigwait(&signals, &received);
      stopped_ = true;
      server_.stop();
    });
  }

  ServeOptions options_;
  Service& service_;
  bool loopbackOnly_;
  std::atomic<bool> stopped_ = false;
  httplib::Server server_;
};

}  // namespace

std::string serveHelpFooter() {
  return fmt::format(
      "The page is at http://HOST:PORT/; the API takes POST /api/REQUEST with a JSON object\n"
      "sent as Content-Type: application/json. The requests (docs/protocol.md):\n{}\n"
      "Answers: 200 the answer; 400 malformed JSON, position, move or option (a one-line\n"
      "message); 403 a loopback server asked under another host name; 404 an unknown path,\n"
      "request or game, or a position the tables (--tables) do not hold; 405 a GET under\n"
      "/api/; 409 a request that does not fit the game; 413 a body over {} bytes; 415 a\n"
      "body not sent as JSON.\n"
      "Ctrl-C or SIGTERM stops the server with exit status 0; games in play are lost.",
      Service::requestList(), kMaxRequestBytes);
}

int runServe(const ServeOptions& options) {
  if (!isLoopback(options.host)) {
    fmt::print(stderr,
               "talvorn serve: warning: {} is not a loopback address; whoever reaches it can "
               "use the engine\n",
               options.host);
  }
  Service service(serviceLimits(options.limits), options.limits.tables);
  HttpFrontEnd front(options, service);
  return front.run();
}

}  // namespace talvorn::cli
