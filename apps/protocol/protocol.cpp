// talvorn protocol: the server's requests as JSON Lines on stdin, one answer line each on stdout,
// so that a program in any language can drive the engine through a pipe.
#include <fmt/core.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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

// A line waiting for its answer. A stop line has done its work when it was read; its answer says
// whether any request read before it was still unanswered then.
struct Pending {
  Line line;
  std::uint64_t sequence = 0;
  bool stop = false;
  bool stoppedSearch = false;
  bool isRequest() const { return !stop && !line.tooLong; }
};

// Lines read ahead of the request being answered, so that a stop is seen while a search runs. A
// stop ends every request read before it: the one running answers with its best move so far, one
// still waiting finds its search stopped as it starts. Lines waiting are bounded: a client that
// sends more waits for answers, as a full pipe makes it.
class Queue {
 public:
  static constexpr std::size_t kMostWaiting = 64;

  void push(Line line) {
    Pending pending{std::move(line)};
    pending.stop = !pending.line.tooLong && isStopLine(pending.line.text);
    std::unique_lock lock(mutex_);
    pending.sequence = ++read_;
    if (pending.stop) {
      pending.stoppedSearch = unanswered_ > 0;
      stopBefore_ = pending.sequence;
      if (running_) cancel_ = true;
    } else if (pending.isRequest()) {
      ++unanswered_;
    }
    room_.wait(lock, [&] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(std::move(pending));
    ready_.notify_one();
  }

  void end() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    ready_.notify_one();
  }

  // The line being answered is answered: called before its answer goes out, so that a stop the
  // client sends once it has read the answer never finds it still running.
  void answered() {
    const std::lock_guard lock(mutex_);
    if (running_) --unanswered_;
    running_ = false;
  }

  // The next line to answer, once it is there; nothing once input has ended and all are answered.
  std::optional<Pending> next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return ended_ || !waiting_.empty(); });
    if (waiting_.empty()) return std::nullopt;
    Pending pending = std::move(waiting_.front());
    waiting_.pop_front();
    room_.notify_one();
    if (pending.isRequest()) {
      cancel_ = pending.sequence < stopBefore_;
      running_ = true;
    }
    return pending;
  }

  const std::atomic<bool>* cancel() const { return &cancel_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<Pending> waiting_;
  std::uint64_t read_ = 0;
  std::uint64_t stopBefore_ = 0;  // requests read before this stop line are stopped
  std::size_t unanswered_ = 0;    // requests read and not yet answered
  bool ended_ = false;
  bool running_ = false;
  std::atomic<bool> cancel_{false};
};

void readLines(Queue& queue) {
  while (std::optional<Line> line = readLine(std::cin)) {
    if (line->tooLong || !blank(line->text)) queue.push(std::move(*line));
  }
  queue.end();
}

// Every line goes out whole and at once: a client reads each as soon as it is written.
void writeLine(const std::string& line) {
  std::cout << line << '\n' << std::flush;
}

std::string answerOf(Service& service, const Pending& pending, const std::atomic<bool>* cancel) {
  if (pending.line.tooLong) return lineTooLongAnswer();
  if (pending.stop) return stopAnswerLine(pending.line.text, pending.stoppedSearch);
  return answerLine(service, pending.line.text, cancel, writeLine);
}

}  // namespace

std::string protocolHelpFooter() {
  return fmt::format(
      "Each line of input is one JSON object: {{\"id\": ..., \"request\": NAME, fields...}}; "
      "each gets one answer line with the same id. The requests (docs/protocol.md):\n{}\n"
      "A field a request does not take is refused by name; an error is an answer with "
      "\"error\" (one line) and \"status\" (400, 404, 409, 500 or 503). Lines are read while a "
      "search runs: {{\"request\": \"stop\"}} ends the requests before it, which answer with "
      "the best move so far. A request with \"progress\": true gets, before its answer, a line "
      "{{\"id\": ..., \"progress\": {{...}}}} for each pass of its search (passes, depth, move, "
      "score, evaluations, elapsed seconds). "
      "Lines are at most {} bytes. End of input ends it, exit status 0.",
      Service::requestList(), kMaxRequestBytes);
}

int runProtocol(const ProtocolOptions& options) {
  Service service(options.limits, options.tables);
  std::ios::sync_with_stdio(false);
  // Reading must never flush the answers from the reader's thread while the worker writes them.
  std::cin.tie(nullptr);
  Queue queue;
  std::thread reader(readLines, std::ref(queue));
  while (const std::optional<Pending> pending = queue.next()) {
    const std::string answer = answerOf(service, *pending, queue.cancel());
    queue.answered();
    writeLine(answer);
  }
  reader.join();
  return front::kExitOk;
}

}  // namespace talvorn::protocol
