#include "http_gate.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "talvorn/game/worker_threads.hpp"

namespace talvorn::server::http {

namespace {

using Clock = std::chrono::steady_clock;

// The most one connection's answers may take in memory: the page's largest file many times over.
constexpr std::size_t kMostAnswerBytes = 1024 * 1024;
// After its last answer a closing connection still reads and drops this much, for this long, so
// that bytes the client sent after its request do not reset the connection before the client
// has read the answer.
constexpr std::size_t kMostLingerBytes = 256 * 1024;
constexpr std::chrono::milliseconds kLinger{1000};
constexpr std::size_t kReadPiece = 16 * 1024;
constexpr int kEventsAtOnce = 64;
// Deadlines are looked at this often, and no more often.
constexpr std::chrono::milliseconds kSweep{50};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

constexpr int kStatusBadRequest = 400;
constexpr int kStatusTimeout = 408;

std::system_error systemError(const char* what) {
  return {errno, std::generic_category(), what};
}

bool wouldBlock() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}

void endpoint(const sockaddr_storage& address, std::string& ip, int& port) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
    port = ntohs(v6.sin6_port);
  }
  ip = text.data();
}

// An answer the gate gives itself, when no worker should see the request.
std::string refusal(int status, std::string_view reason, std::string_view message) {
  const std::string body = nlohmann::json{{"error", message}}.dump() + "\n";
  return fmt::format(
      "HTTP/1.1 {} {}\r\nConnection: close\r\nContent-Type: application/json\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, reason, body.size(), body);
}

// A fixed set of threads running jobs in turn, first come first served.
class Workers {
 public:
  explicit Workers(std::size_t count)
      : alive_(count), threads_(static_cast<int>(count), [this] { work(); }) {}

  ~Workers() {
    stop();
    joinAll();
  }

  // Waits for every worker, however long its job takes.
  void joinAll() { threads_.join(); }

  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::function<void()> job) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    jobWaiting_.notify_one();
  }

  // Jobs not yet started are dropped; those running run on.
  void stop() {
    std::deque<std::function<void()>> dropped;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    jobWaiting_.notify_all();
  }

  bool join(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    if (!allEnded_.wait_for(lock, grace, [&] { return alive_ == 0; })) return false;
    lock.unlock();
    joinAll();
    return true;
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        jobWaiting_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (stopping_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    const std::lock_guard lock(mutex_);
    --alive_;
    allEnded_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::condition_variable allEnded_;
  std::deque<std::function<void()>> jobs_;
  std::size_t alive_;
  bool stopping_ = false;
  game::WorkerThreads threads_;  // last: its threads start once everything they use is there
};

}  // namespace

struct Gate::Connection {
  Connection(int socket, FrameLimits limits) : fd(socket), frame(limits) {}
  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd;
  std::string received;  // from the first byte of the request not yet answered
  std::string answer;    // not yet sent
  std::size_t answerSent = 0;
  RequestFrame frame;
  Extent extent = Extent::Partial;
  std::size_t served = 0;
  bool working = false;    // a worker has it; the gate's thread leaves it alone
  bool closing = false;    // no further request: closed once its answers are sent
  bool lingering = false;  // its answers sent, it reads and drops what still comes
  bool ended = false;      // the client sent all it will
  bool continued = false;  // 100 Continue sent for the request
  bool broken = false;     // sending failed
  std::uint32_t events = 0;
  std::size_t lingered = 0;
  Clock::time_point idleSince;
  Clock::time_point requestSince;
  Clock::time_point answerSince;
  Clock::time_point lingerSince;
  std::string peerIp;
  int peerPort = -1;
  std::string localIp;
  int localPort = -1;
};

namespace {

// One request read from memory, its answer written to memory.
class MemoryStream final : public httplib::Stream {
 public:
  MemoryStream(Gate::Connection& c, std::size_t size) : c_(c), end_(size) {}

  using httplib::Stream::write;

  bool is_readable() const override { return read_ < end_; }
  bool is_writable() const override { return c_.answer.size() < kMostAnswerBytes; }

  ssize_t read(char* ptr, size_t size) override {
    const std::size_t n = std::min(size, end_ - read_);
    if (n == 0) {
      starved_ = starved_ || size > 0;
      return 0;
    }
    std::memcpy(ptr, c_.received.data() + read_, n);
    read_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (c_.answer.size() + size > kMostAnswerBytes) return -1;
    c_.answer.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.peerIp;
    port = c_.peerPort;
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.localIp;
    port = c_.localPort;
  }

  socket_t socket() const override { return c_.fd; }

  // The reader asked for bytes past the end of the request as it was framed.
  bool starved() const { return starved_; }

 private:
  Gate::Connection& c_;
  std::size_t end_;
  std::size_t read_ = 0;
  bool starved_ = false;
};

}  // namespace

class Gate::State {
 public:
  State(GateLimits limits, std::size_t workers, Answerer answerer)
      : limits_(limits), answerer_(std::move(answerer)), workers_(workers) {
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) throw systemError("the server's connections");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event) != 0)
      throw systemError("the server's connections");
    thread_ = std::thread([this] { run(); });
  }

  ~State() {
    stop();
    if (thread_.joinable()) thread_.join();
    workers_.joinAll();
    ::close(wake_);
    ::close(epoll_);
  }

  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void admit(int fd) {
    std::unique_lock lock(mutex_);
    roomLeft_.wait(lock, [&] { return held_ < limits_.connections || stopping_; });
    if (stopping_) {
      lock.unlock();
      ::close(fd);
      return;
    }
    ++held_;
    arrivals_.push_back(fd);
    lock.unlock();
    wake();
  }

  void stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    roomLeft_.notify_all();
    wake();
    workers_.stop();
  }

  bool finish(std::chrono::milliseconds grace) {
    if (thread_.joinable()) thread_.join();
    if (!workers_.join(grace)) return false;
    const std::lock_guard lock(mutex_);
    handedBack_.clear();
    return true;
  }

 private:
  using Held = std::shared_ptr<Connection>;

  // ---- the gate's thread

  void run() {
    std::array<epoll_event, kEventsAtOnce> events{};
    Clock::time_point swept = Clock::now();
    for (;;) {
      const int count =
          epoll_wait(epoll_, events.data(), kEventsAtOnce, static_cast<int>(kSweep.count()));
      if (count < 0 && errno != EINTR) break;
      if (!takeHandedOver()) break;
      for (int i = 0; i < count; ++i)
        onEvents(events[static_cast<std::size_t>(i)]);
      const Clock::time_point now = Clock::now();
      if (now - swept >= kSweep) {
        expire(now);
        swept = now;
      }
    }
    connections_.clear();
  }

  // New sockets from the acceptor and connections back from the workers; false once stopping.
  bool takeHandedOver() {
    // The wake-up is taken before the lists: a connection handed back after this wakes the next
    // wait, where one handed back between the lists and a later read would wait for the sweep.
    std::uint64_t wakes = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &wakes, sizeof wakes);
    std::vector<int> arrivals;
    std::vector<Held> back;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return false;
      arrivals.swap(arrivals_);
      back.swap(handedBack_);
    }
    for (const int fd : arrivals)
      adopt(fd);
    for (Held& c : back)
      resume(c);
    return true;
  }

  void onEvents(const epoll_event& event) {
    if (event.data.fd == wake_) return;  // read by takeHandedOver
    const auto found = connections_.find(event.data.fd);
    if (found == connections_.end() || found->second->working) return;
    const Held c = found->second;
    const bool fine = (event.events & EPOLLERR) == 0 &&
                      ((event.events & EPOLLOUT) == 0 || flush(*c)) &&
                      ((event.events & (EPOLLIN | EPOLLHUP)) == 0 || receive(*c));
    if (fine)
      advance(c);
    else
      close(c);
  }

  void adopt(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const Held c = std::make_shared<Connection>(fd, limits_.frame);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      forget();
      return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      endpoint(address, c->peerIp, c->peerPort);
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      endpoint(address, c->localIp, c->localPort);
    c->idleSince = Clock::now();
    connections_.emplace(fd, c);
    advance(c);
  }

  // A connection back from a worker, with its answers and maybe the start of the next request.
  void resume(const Held& c) {
    c->working = false;
    const Clock::time_point now = Clock::now();
    c->answerSince = now;
    c->requestSince = now;
    c->idleSince = now;
    if (!c->broken && flush(*c))
      advance(c);
    else
      close(c);
  }

  // Reads what the client sent; false when the connection failed.
  bool receive(Connection& c) {
    std::array<char, kReadPiece> piece;  // filled by recv
    for (;;) {
      const std::size_t room =
          c.lingering ? piece.size()
                      : std::min(piece.size(), limits_.frame.wire -
                                                   std::min(limits_.frame.wire, c.received.size()));
      if (room == 0) break;
      const ssize_t n = ::recv(c.fd, piece.data(), room, 0);
      if (n == 0) {
        c.ended = true;
        break;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (wouldBlock()) break;
        return false;
      }
      if (c.lingering) {
        c.lingered += static_cast<std::size_t>(n);
        if (c.lingered > kMostLingerBytes) return false;
        continue;
      }
      if (c.received.empty()) c.requestSince = Clock::now();
      c.received.append(piece.data(), static_cast<std::size_t>(n));
    }
    if (c.lingering) return !c.ended;
    if (!c.received.empty() && c.extent == Extent::Partial) c.extent = c.frame.update(c.received);
    return true;
  }

  // Sends what it can of the answers without waiting; false when the connection failed.
  static bool flush(Connection& c) {
    while (c.answerSent < c.answer.size()) {
      const ssize_t n = ::send(c.fd, c.answer.data() + c.answerSent, c.answer.size() - c.answerSent,
                               MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return wouldBlock();
      }
      c.answerSent += static_cast<std::size_t>(n);
    }
    if (!c.answer.empty()) {
      c.answer.clear();
      c.answerSent = 0;
      c.idleSince = Clock::now();
    }
    return true;
  }

  // What the connection does next, after whatever happened to it.
  void advance(const Held& c) {
    if (c->extent == Extent::Refused && !c->closing) {
      c->answer += refusal(kStatusBadRequest, "Bad Request", c->frame.refusal());
      c->closing = true;
      if (!flush(*c)) return close(c);
    }
    if (!c->answer.empty()) return watch(*c, EPOLLOUT);
    if (c->closing) return linger(c);
    if (c->extent == Extent::Whole || c->extent == Extent::Final) return dispatch(c);
    if (c->ended) return close(c);
    if (c->frame.awaitsContinue() && !c->continued) {
      c->continued = true;
      c->answer = kContinue;
      if (!flush(*c)) return close(c);
      if (!c->answer.empty()) return watch(*c, EPOLLOUT);
    }
    watch(*c, EPOLLIN);
  }

  void linger(const Held& c) {
    if (c->ended) return close(c);
    if (!c->lingering) {
      c->lingering = true;
      c->received.clear();
      c->lingerSince = Clock::now();
      ::shutdown(c->fd, SHUT_WR);
    }
    watch(*c, EPOLLIN);
  }

  void dispatch(const Held& c) {
    watch(*c, 0);
    c->working = true;
    workers_.submit([this, c] { serve(c); });
  }

  // Closes connections whose time is up: a slow request is told so, the rest just closed.
  void expire(Clock::time_point now) {
    std::vector<Held> late;
    for (const auto& [fd, c] : connections_) {
      if (!c->working && now >= deadline(*c)) late.push_back(c);
    }
    for (const Held& c : late) {
      if (!c->closing && c->answer.empty() && !c->received.empty()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits_.request);
        c->answer =
            refusal(kStatusTimeout, "Request Timeout",
                    fmt::format("the request was not received within {} seconds", seconds.count()));
        c->closing = true;
        if (flush(*c)) {
          advance(c);
          continue;
        }
      }
      close(c);
    }
  }

  Clock::time_point deadline(const Connection& c) const {
    if (!c.answer.empty()) return c.answerSince + limits_.answer;
    if (c.lingering) return c.lingerSince + kLinger;
    if (c.received.empty()) return c.idleSince + limits_.idle;
    return c.requestSince + limits_.request;
  }

  void watch(Connection& c, std::uint32_t events) {
    if (events == c.events) return;
    epoll_event event{};
    event.events = events;
    event.data.fd = c.fd;
    const int operation = c.events == 0 ? EPOLL_CTL_ADD
                          : events == 0 ? EPOLL_CTL_DEL
                                        : EPOLL_CTL_MOD;
    epoll_ctl(epoll_, operation, c.fd, &event);
    c.events = events;
  }

  void close(const Held& c) {
    watch(*c, 0);
    connections_.erase(c->fd);
    ::close(c->fd);
    c->fd = -1;
    forget();
  }

  // One connection fewer is held.
  void forget() {
    {
      const std::lock_guard lock(mutex_);
      --held_;
    }
    roomLeft_.notify_one();
  }

  void wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  }

  // ---- a worker

  // Answers one request of the connection. A next request it already holds goes back to the end
  // of the queue through the gate, so that a client sending many at once waits its turn for
  // each of them.
  void serve(const Held& c) {
    const bool last =
        c->extent == Extent::Final || c->ended || c->served + 1 >= limits_.requestsPerConnection;
    MemoryStream stream(*c, c->frame.size());
    bool more = false;
    try {
      more = answerer_(stream, last);
    } catch (...) {
      more = false;
    }
    ++c->served;
    if (!more || last || stream.starved()) {
      c->closing = true;
    } else {
      // Whatever of the request was not read (a refused request's body) is dropped.
      c->received.erase(0, c->frame.size());
      c->frame = RequestFrame(limits_.frame);
      c->continued = false;
      c->extent = c->received.empty() ? Extent::Partial : c->frame.update(c->received);
    }
    // Most answers fit the socket's buffer at once: sent here, they spare the gate's thread.
    c->broken = !flush(*c);
    {
      const std::lock_guard lock(mutex_);
      handedBack_.push_back(c);
    }
    wake();
  }

  GateLimits limits_;
  Answerer answerer_;
  int epoll_ = -1;
  int wake_ = -1;
  std::unordered_map<int, Held> connections_;  // the gate's thread's alone

  std::mutex mutex_;
  std::condition_variable roomLeft_;
  std::vector<int> arrivals_;
  std::vector<Held> handedBack_;
  std::size_t held_ = 0;
  bool stopping_ = false;

  Workers workers_;
  std::thread thread_;
};

Gate::Gate(GateLimits limits, std::size_t workers, Answerer answerer)
    : state_(std::make_unique<State>(limits, workers, std::move(answerer))) {}

Gate::~Gate() = default;

void Gate::admit(int socket) {
  state_->admit(socket);
}

void Gate::stop() {
  state_->stop();
}

bool Gate::finish(std::chrono::milliseconds grace) {
  return state_->finish(grace);
}

}  // namespace talvorn::server::http
