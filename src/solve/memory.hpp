// The machine's memory as the solver and the checker weigh it, and the words for a bound.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace talvorn::solve {

inline double gib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
}

// MemAvailable of /proc/meminfo; 0 where it cannot be read.
inline std::uint64_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (in >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

inline const char* boundWords(bool asked) {
  return asked ? "are allowed (--max-memory)" : "are available";
}

}  // namespace talvorn::solve
