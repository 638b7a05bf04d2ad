// The command's workers: `count` threads each running the same work, joined before the group
// goes (on an exception too, so that no thread outlives what it works on).
#pragma once

#include <functional>
#include <thread>
#include <vector>

namespace talvorn::front {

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

}  // namespace talvorn::front
