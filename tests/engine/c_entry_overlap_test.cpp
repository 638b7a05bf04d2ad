// Calls of the C entries from many threads at once, on the shared library as a host loads it. The
// yield hook runs inside each call while the call holds the engine, so it sees the order in which
// the library served the calls; replaying the same requests in that order on one fresh engine must
// give every call's outputs exactly.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "talvorn/engine.hpp"
#include "talvorn/talvorn.h"

namespace {

using nlohmann::json;

// One load of the library; unloading it must really unload it, so the next load starts fresh.
class Library {
 public:
  Library() : handle_(dlopen(TALVORN_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr) return;
    where = reinterpret_cast<decltype(where)>(dlsym(handle_, "WHERESHOULDMOVE"));
    setYieldHook =
        reinterpret_cast<decltype(setYieldHook)>(dlsym(handle_, "talvorn_set_yield_hook"));
  }
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool ready() const { return where != nullptr && setYieldHook != nullptr; }
  static bool stillLoaded() {
    void* again = dlopen(TALVORN_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (again != nullptr) dlclose(again);
    return again != nullptr;
  }

  decltype(&WHERESHOULDMOVE) where = nullptr;
  decltype(&talvorn_set_yield_hook) setYieldHook = nullptr;

 private:
  void* handle_;
};

struct Outputs {
  std::int16_t piece = -7;
  std::int16_t target = 99;
  std::int16_t score = -12345;
  friend bool operator==(const Outputs&, const Outputs&) = default;
};

void PrintTo(const Outputs& o, std::ostream* os) {
  *os << "{" << o.piece << ", " << o.target << ", " << o.score << "}";
}

Outputs Call(decltype(&WHERESHOULDMOVE) where, const talvorn::MoveRequest& r) {
  Outputs out;
  where(r.board.data(), r.side, r.jumpsOnly, &out.piece, &out.target, r.level, r.geeseEvalMode,
        r.barredGoose, r.barredTarget, r.heldGooseA, r.releaseA, r.heldGooseB, r.releaseB,
        &out.score, 0);
  return out;
}

Outputs Expected(talvorn::Engine& engine, const talvorn::MoveRequest& request) {
  const auto result = engine.whereShouldMove(request);
  Outputs out;
  if (result.found()) out = {result.piece, result.target, result.score};
  return out;
}

// Recorded requests of levels up to 3 that record at least one root move, so that each call runs
// the yield hook; many of them have equal best moves, so their answers depend on the generator.
std::vector<talvorn::MoveRequest> QuickRequests(std::size_t count) {
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/moves-quick.jsonl");
  std::vector<talvorn::MoveRequest> requests;
  std::string line;
  talvorn::Engine probe;
  while (requests.size() < count && std::getline(in, line)) {
    const json op = json::parse(line);
    if (op["op"] != "move") continue;
    talvorn::MoveRequest r;
    for (int k = 0; k < talvorn::kSquareCount; ++k)
      r.board[k] = op["board"][k];
    r.side = op["side"];
    r.jumpsOnly = op["jumpsOnly"];
    r.level = op["level"];
    r.geeseEvalMode = op["geeseEvalMode"];
    r.barredGoose = op["barredGoose"];
    r.barredTarget = op["barredTarget"];
    r.heldGooseA = op["heldGooseA"];
    r.releaseA = op["releaseA"];
    r.heldGooseB = op["heldGooseB"];
    r.releaseB = op["releaseB"];
    if (probe.whereShouldMove(r).passes[0].count > 0) requests.push_back(r);
  }
  return requests;
}

// The order in which the library served the calls, seen from inside them. (Its own lock keeps the
// record sound even if the library let calls overlap, so that a fault shows as a wrong answer.)
struct ServedOrder {
  std::mutex lock;
  std::vector<int> calls;
  static thread_local int current;
  static thread_local bool seen;
  static void OnYield(void* context) {
    if (seen) return;
    seen = true;
    auto& self = *static_cast<ServedOrder*>(context);
    const std::lock_guard<std::mutex> hold(self.lock);
    self.calls.push_back(current);
  }
};
thread_local int ServedOrder::current = -1;
thread_local bool ServedOrder::seen = false;

TEST(Overlap, CallsFromManyThreadsAreServedOneAfterAnother) {
  constexpr int kThreads = 8;
  constexpr int kCallsPerThread = 60;
  const auto requests = QuickRequests(kThreads * kCallsPerThread);
  ASSERT_EQ(requests.size(), std::size_t{kThreads * kCallsPerThread});
  ASSERT_FALSE(Library::stillLoaded());
  std::vector<Outputs> outputs(requests.size());
  ServedOrder order;
  {
    Library library;
    ASSERT_TRUE(library.ready()) << dlerror();
    library.setYieldHook(&ServedOrder::OnYield, &order);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = t; i < static_cast<int>(requests.size()); i += kThreads) {
          ServedOrder::current = i;
          ServedOrder::seen = false;
          outputs[i] = Call(library.where, requests[i]);
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
  }
  EXPECT_FALSE(Library::stillLoaded());
  ASSERT_EQ(order.calls.size(), requests.size()) << "every call ran its hook exactly once";

  talvorn::Engine serial;
  std::vector<bool> replayed(requests.size(), false);
  for (const int call : order.calls) {
    ASSERT_FALSE(replayed[call]) << "call " << call << " served twice";
    replayed[call] = true;
    EXPECT_EQ(outputs[call], Expected(serial, requests[call])) << "call " << call;
  }
}

// What the call made from inside the hook saw, and what the running call gave.
struct Reentry {
  decltype(&WHERESHOULDMOVE) where = nullptr;
  talvorn::MoveRequest request;
  std::vector<Outputs> inner;
  static void OnYield(void* context) {
    auto& self = *static_cast<Reentry*>(context);
    self.inner.push_back(Call(self.where, self.request));
  }
};

TEST(Overlap, CallFromInsideTheYieldHookIsRefusedAndHarmsNothing) {
  const auto requests = QuickRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_FALSE(Library::stillLoaded());
  std::vector<Outputs> outer;
  Reentry reentry;
  {
    Library library;
    ASSERT_TRUE(library.ready()) << dlerror();
    reentry.where = library.where;
    reentry.request = requests[2];
    library.setYieldHook(&Reentry::OnYield, &reentry);
    for (int i = 0; i < 2; ++i)
      outer.push_back(Call(library.where, requests[i]));
    library.setYieldHook(nullptr, nullptr);
    outer.push_back(Call(library.where, requests[2]));
  }
  ASSERT_FALSE(reentry.inner.empty());
  for (const auto& inner : reentry.inner)
    EXPECT_EQ(inner, Outputs{}) << "a refused call writes nothing";
  // The refused calls neither disturbed the running ones nor drew from the generator.
  talvorn::Engine serial;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(outer[i], Expected(serial, requests[i])) << "call " << i;
}

}  // namespace
