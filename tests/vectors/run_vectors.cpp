// Replays conformance files and says, per file, how many operations matched. Needs nothing but
// the engine and a JSON header, so it runs on every target the engine is built for.
//
//   talvorn_run_vectors DATA_DIRECTORY FILE...
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "replay.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " DATA_DIRECTORY FILE...\n";
    return 2;
  }
  const std::string directory = argv[1];
  int checked = 0;
  int failed = 0;
  bool readable = true;
  for (int i = 2; i < argc; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = talvorn::vectors::ReplayFile(directory + "/" + argv[i], std::cerr);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-18s %6d vectors, %d failed, %.2f s\n", argv[i], outcome.checked, outcome.failed,
                took.count());
    checked += outcome.checked;
    failed += outcome.failed;
    readable = readable && outcome.readable && outcome.checked > 0;
  }
  std::printf("total %d vectors, %d failed\n", checked, failed);
  return failed == 0 && readable ? 0 : 1;
}
