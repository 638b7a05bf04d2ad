#include "interrupt.hpp"

#include <atomic>
#include <csignal>

namespace talvorn::cli {

namespace {

// Read by the match's worker threads too; a lock-free atomic may be written from a handler.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int number) {
  caught.store(number, std::memory_order_relaxed);
}

}  // namespace

#ifdef _WIN32
void catchInterrupts() {
  std::signal(SIGINT, noteSignal);
  std::signal(SIGTERM, noteSignal);
}
#else
void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}
#endif

bool interrupted() {
  return caught.load(std::memory_order_relaxed) != 0;
}

int interruptedStatus() {
  return 128 + caught.load(std::memory_order_relaxed);
}

}  // namespace talvorn::cli
