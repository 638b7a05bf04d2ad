// The one way the project runs work on several threads: `count` threads each running the same
// work, joined before the group goes (on an exception too, so that no thread outlives what it
// works on). The command's workers and the solver's passes and table files all use it.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace talvorn::game {

class WorkerThreads {
 public:
  WorkerThreads(int count, const std::function<void()>& work) {
    threads_.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      threads_.emplace_back(work);
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { join(); }

  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // Every core, when the person did not say (0).
  static int jobsOr(int asked) {
    return asked > 0 ? asked : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  }

 private:
  std::vector<std::thread> threads_;
};

// Hands the items [0, count) out to at most `jobs` workers, each taking the next item when it
// is through with its last, and returns when all are done. Meanwhile the calling thread calls
// `meanwhile(items done)` about every 100 ms. The first exception a worker throws keeps the
// others from taking more items and is thrown here once every worker has stopped.
template <class Work>
void shareOut(int jobs, std::uint64_t count, Work&& work,
              const std::function<void(std::uint64_t)>& meanwhile = {}) {
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> finished{0};
  int running = 0;
  std::mutex runningMutex;
  std::condition_variable allStopped;
  std::exception_ptr failure;
  std::mutex failureMutex;
  const int n = static_cast<int>(std::clamp<std::uint64_t>(count, 1, std::max(1, jobs)));
  running = n;
  WorkerThreads workers(n, [&] {
    try {
      for (std::uint64_t i; (i = next.fetch_add(1)) < count;) {
        work(i);
        finished.fetch_add(1, std::memory_order_relaxed);
      }
    } catch (...) {
      const std::lock_guard lock(failureMutex);
      if (!failure) failure = std::current_exception();
      next = count;
    }
    const std::lock_guard lock(runningMutex);
    if (--running == 0) allStopped.notify_all();
  });
  if (meanwhile) {
    // Woken as soon as the last worker stops: short work is not kept waiting for a tick.
    std::unique_lock lock(runningMutex);
    while (
        !allStopped.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; })) {
      lock.unlock();
      meanwhile(finished.load());
      lock.lock();
    }
  }
  workers.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace talvorn::game
