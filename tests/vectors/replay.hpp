// Replays a file of expected engine results operation by operation: a "load" starts a fresh
// engine, and the requests after it run one after another on that engine.
#pragma once

#include <iosfwd>
#include <string>

namespace talvorn::vectors {

struct Outcome {
  int checked = 0;  // operations compared (every one but "load")
  int failed = 0;
  bool readable = true;  // false when the file could not be read or parsed
};

// Reports the first `reportLimit` mismatches to `report`, each with both sides.
Outcome ReplayFile(const std::string& path, std::ostream& report, int reportLimit = 5);

}  // namespace talvorn::vectors
