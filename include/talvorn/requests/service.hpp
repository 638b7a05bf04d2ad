// The requests the HTTP server and the line protocol answer, by name: stateless ones (move, eval,
// the legal moves of a position, a move applied to a position, perfect play from the tables)
// answered as a freshly created engine would, and games, each with an engine of its own for its
// whole length.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "talvorn/requests/limits.hpp"
#include "talvorn/types.hpp"

namespace talvorn::requests {

// The answers' statuses, as HTTP numbers them; the protocol's errors carry the same.
inline constexpr int kStatusOk = 200;
inline constexpr int kStatusBadRequest = 400;
inline constexpr int kStatusNotFound = 404;
inline constexpr int kStatusConflict = 409;
inline constexpr int kStatusInternal = 500;
inline constexpr int kStatusUnavailable = 503;

struct Reply {
  Reply() = default;
  Reply(int replyStatus, nlohmann::json replyBody)
      : status(replyStatus), body(std::move(replyBody)) {}
  // An answer written as text already.
  static Reply written(std::string text, std::size_t idAt) {
    Reply reply(kStatusOk, nullptr);
    reply.text = std::move(text);
    reply.idAt = idAt;
    return reply;
  }

  int status = kStatusOk;
  nlohmann::json body;  // the answer, or {"error": one line} when status is not 200
  // When not empty, the answer already written (body is then null), as body.dump() would write
  // it; a member "id" goes in at idAt, where the object's order of keys puts it.
  std::string text;
  std::size_t idAt = 0;
};

// The reply's answer as one line of JSON text, without a newline.
std::string replyText(const Reply& reply);

class TableShelf;

class Service {
 public:
  // `tables`: the directory of perfect-play tables the perfect request reads; empty for none.
  explicit Service(ServiceLimits limits = {}, std::filesystem::path tables = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Answers one request; never throws for anything a client can send. Safe to call from several
  // threads at once. `cancel`, when given, stops the request's search once set: the answer is
  // then the best move found so far, as when its time runs out. `onPass`, when set, is told each
  // pass every search of the request finishes, on the calling thread.
  Reply handle(std::string_view name, const nlohmann::json& request,
               const std::atomic<bool>* cancel = nullptr, const PassCallback& onPass = {});

  static const std::vector<std::string>& requestNames();
  // "move, eval, ..., game/close", wrapped for a help text.
  static std::string requestList();
  std::size_t gameCount() const;

 private:
  struct Games;
  ServiceLimits limits_;
  std::unique_ptr<Games> games_;
  std::unique_ptr<TableShelf> shelf_;
};

// A request body or line as JSON; malformed text throws RequestError with a one-line message that
// names the field at fault where there is one.
nlohmann::json parseRequest(std::string_view text);

// The line protocol: the answer line to one request line (without its newline), echoing the
// line's id as it was written; never throws for anything a line can hold. A line with
// "progress": true also gets a line {"id": ..., "progress": {...}} for each pass its searches
// finish, handed to `progressLine` as it comes, before the answer.
using LineSink = std::function<void(const std::string& line)>;
inline constexpr std::string_view kProgressField = "progress";
std::string answerLine(Service& service, std::string_view line,
                       const std::atomic<bool>* cancel = nullptr,
                       const LineSink& progressLine = {});
// The line protocol's own request, read while a search runs: it stops the search running then,
// which answers with its best move so far, and is answered {"stopped": true} when there was one.
inline constexpr std::string_view kStopRequest = "stop";
bool isStopLine(std::string_view line);
std::string stopAnswerLine(std::string_view line, bool stoppedSearch);
// The answer line to a line that could not be read at all, such as one over the length limit.
std::string lineErrorAnswer(const std::string& message);
// The answer line to a line longer than kMaxRequestBytes, which is not read.
std::string lineTooLongAnswer();

}  // namespace talvorn::requests
