// A move request allocates nothing once the engine exists: everything it works on is part of the
// engine's state or lives on the stack for the request. This program replaces the global
// allocation functions with counting ones, so it is an executable of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "talvorn/engine.hpp"
#include "talvorn/requests/suite.hpp"

namespace {

// The replaced allocation functions are global by nature, and so is what they count.
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

void* Allocate(std::size_t size) {
  if (gCounting.load()) ++gAllocations;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (gCounting.load()) ++gAllocations;
  const auto a = static_cast<std::size_t>(align);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}

// Out of line, so the compiler does not see the replaced operator delete hand the replaced
// operator new's memory to free.
[[gnu::noinline]] void Release(void* p) noexcept {
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  Release(p);
}
void operator delete[](void* p) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Release(p);
}

namespace {

using talvorn::MoveRequest;

struct Counted {
  Counted() {
    gAllocations = 0;
    gCounting = true;
  }
  ~Counted() { gCounting = false; }
  long count() const { return gAllocations.load(); }
};

void Ignore(void*) {}
void IgnoreLeaf(void*, const talvorn::LeafInfo&) {}

// The suite's positions at every depth class, with and without hooks, and the requests that end
// early or take the rarer paths.
std::vector<MoveRequest> Requests() {
  std::vector<MoveRequest> requests;
  for (const auto& c : talvorn::requests::suiteCases()) {
    MoveRequest r;
    r.board = c.board;
    r.side = c.side;
    r.level = c.level;
    requests.push_back(r);
    for (const std::int16_t level : {std::int16_t{0}, std::int16_t{1}, std::int16_t{4}}) {
      r.level = level;
      requests.push_back(r);
    }
    r.level = 3;
    r.geeseEvalMode = 1;
    r.jumpsOnly = 1;
    requests.push_back(r);
  }
  MoveRequest noFox = requests.front();
  noFox.board[4] = -1;
  requests.push_back(noFox);
  MoveRequest twoFoxes = requests.front();
  twoFoxes.board[0] = talvorn::kFoxCode;
  requests.push_back(twoFoxes);
  return requests;
}

// Allocations made by the requests alone, once the engine and the result exist.
long AllocationsDuring(talvorn::Engine& engine, const std::vector<MoveRequest>& requests) {
  talvorn::MoveResult result;
  Counted counted;
  for (const MoveRequest& r : requests)
    engine.whereShouldMove(r, result);
  return counted.count();
}

TEST(Allocation, MoveRequestsAllocateNothing) {
  const auto requests = Requests();
  talvorn::Engine engine;
  EXPECT_EQ(AllocationsDuring(engine, requests), 0);
}

TEST(Allocation, HookedMoveRequestsAllocateNothing) {
  const auto requests = Requests();
  talvorn::Engine engine;
  engine.setYieldHook(&Ignore, nullptr);
  engine.setLeafHook(&IgnoreLeaf, nullptr);
  EXPECT_EQ(AllocationsDuring(engine, requests), 0);
}

// The whole engine state is a few kilobytes: the root tables, the board tables and the scratch of
// one evaluation.
TEST(Allocation, EngineStateStaysSmall) {
  RecordProperty("engine_state_bytes", std::to_string(talvorn::Engine::stateSize()));
  EXPECT_LE(talvorn::Engine::stateSize(), std::size_t{8192});
}

}  // namespace
