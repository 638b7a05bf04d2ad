// Asks talvorn::Engine of an installed talvorn for one move and checks it against a conformance
// vector given on the command line (see vector.py), and checks that perfect play (talvorn::solve)
// refuses a position its tables do not cover; with --time N, times N level-1 requests from the
// usual start instead.
#include <talvorn/version.h>
#include <talvorn/engine.hpp>
#include <talvorn/game/engine_player.hpp>
#include <talvorn/game/rules.hpp>
#include <talvorn/solve/tables.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kSettings = 13;
constexpr int kExpected = 4;
constexpr int kNumbers = kSettings + talvorn::kSquareCount + kExpected;

// The usual start, the geese to move: geese on squares 20..32, each coded by its square, the fox
// on square 4.
talvorn::MoveRequest startRequest(std::int16_t level) {
  talvorn::MoveRequest request;
  for (std::int16_t s = 0; s < talvorn::kSquareCount; ++s)
    request.board[static_cast<std::size_t>(s)] = s >= 20 ? s : -1;
  request.board[4] = talvorn::kFoxCode;
  request.side = 2;
  request.level = level;
  return request;
}

int timeRequests(int count) {
  const talvorn::MoveRequest request = startRequest(1);
  talvorn::Engine engine;
  talvorn::MoveResult result;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i)
    engine.whereShouldMove(request, result);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  std::cout << "C++: " << spent.count() / count << " us per level-1 request\n";
  return result.found() ? 0 : 1;
}

// Tables in an empty directory cover no position with geese to spare: the start is refused with
// a reason, and $TALVORN_TABLES names where tables are looked for by default.
int checkPerfectPlayRefuses() {
  namespace fs = std::filesystem;
  const fs::path empty =
      fs::temp_directory_path() / ("talvorn-cpp-consumer-tables-" + std::to_string(::getpid()));
  fs::remove_all(empty);
  fs::create_directories(empty);
  ::setenv("TALVORN_TABLES", empty.c_str(), 1);
  const talvorn::solve::Tables tables(talvorn::solve::Tables::defaultDirectory());
  const talvorn::game::Position start = talvorn::game::startPosition();
  const bool refused =
      tables.directory() == empty && !tables.probe(start) && !tables.whyNotCovered(start).empty();
  std::cout << "perfect play from " << tables.directory().string() << ": "
            << tables.whyNotCovered(start) << "\n";
  fs::remove_all(empty);
  if (!refused) {
    std::cerr << "perfect play did not refuse the start with empty tables\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--time") return timeRequests(std::atoi(argv[2]));
  if (argc != 1 + kNumbers) {
    std::cerr << "usage: " << argv[0] << " followed by the " << kNumbers
              << " numbers vector.py prints, or --time N\n";
    return 2;
  }
  std::vector<long> n;
  for (int i = 1; i < argc; ++i)
    n.push_back(std::strtol(argv[i], nullptr, 10));
  talvorn::MoveRequest request;
  std::int16_t* settings[] = {&request.side,          &request.jumpsOnly,   &request.level,
                              &request.geeseEvalMode, &request.barredGoose, &request.barredTarget,
                              &request.heldGooseA,    &request.releaseA,    &request.heldGooseB,
                              &request.releaseB};
  for (std::size_t i = 0; i < std::size(settings); ++i)
    *settings[i] = static_cast<std::int16_t>(n[i]);
  for (int s = 0; s < talvorn::kSquareCount; ++s)
    request.board[s] = static_cast<std::int16_t>(n[kSettings + s]);
  talvorn::Engine engine;
  const talvorn::MoveResult result = engine.whereShouldMove(request);
  const long* expected = n.data() + kSettings + talvorn::kSquareCount;
  std::cout << "C++ consumer (talvorn " << TALVORN_VERSION_STRING << "): piece " << result.piece
            << " target " << result.target << " score " << result.score << ", "
            << result.evaluations << " evaluations in " << result.passCount << " passes\n";
  const bool same = result.found() && result.piece == expected[0] && result.target == expected[1] &&
                    result.score == expected[2] &&
                    static_cast<long>(result.evaluations) == expected[3];
  if (!same) {
    std::cerr << "expected piece " << expected[0] << " target " << expected[1] << " score "
              << expected[2] << ", " << expected[3] << " evaluations\n";
    return 1;
  }
  return checkPerfectPlayRefuses();
}
