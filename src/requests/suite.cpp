/*
 * Plays a fixed list of board positions through a move function and gathers each result with its
 * time. Each of the three boards is paired with sides 0 and 2 at levels 3, 5 and 6, which makes 18
 * cases. The overload without arguments supplies an engine as the move function and hands over to
 * the other one.
 */
#include "talvorn/requests/suite.hpp"

namespace talvorn::requests {

namespace {

constexpr std::int16_t E = -1;
constexpr std::int16_t F = 13;

// clang-format off
constexpr Board kStart = {E, E, E,  E, F, E,  E, E, E, E, E, E, E,  E, E, E, E, E, E, E,
                          20, 21, 22, 23, 24, 25, 26,  27, 28, 29,  30, 31, 32};
// Holds the same thirteen numbers as the start board, 20 through 32, in other places.
constexpr Board kMiddle = {E, E, E,  E, E, E,  E, E, E, E, E, E, 24,  20, E, F, E, E, 28, E,
                           E, 21, 22, 23, E, 25, 26,  27, 32, 29,  30, 31, E};
// 23, 27 and 30 are absent, which leaves ten of the thirteen.
constexpr Board kEndgame = {E, E, E,  E, E, E,  20, E, E, E, E, E, 28,  E, E, F, E, E, 24, E,
                            21, 22, 31, E, 32, 25, 26,  E, E, 29,  E, E, E};
// clang-format on

constexpr SuiteCase kCases[] = {
    {"start", 0, 3, kStart},   {"start", 2, 3, kStart},     {"middle", 0, 3, kMiddle},
    {"middle", 2, 3, kMiddle}, {"endgame", 0, 3, kEndgame}, {"endgame", 2, 3, kEndgame},
    {"start", 0, 5, kStart},   {"start", 2, 5, kStart},     {"middle", 0, 5, kMiddle},
    {"middle", 2, 5, kMiddle}, {"endgame", 0, 5, kEndgame}, {"endgame", 2, 5, kEndgame},
    {"start", 0, 6, kStart},   {"start", 2, 6, kStart},     {"middle", 0, 6, kMiddle},
    {"middle", 2, 6, kMiddle}, {"endgame", 0, 6, kEndgame}, {"endgame", 2, 6, kEndgame},
};

}  // namespace

std::span<const SuiteCase> suiteCases() {
  // The span views a static array, so it stays valid after the return.
  return kCases;
}

// Runs every case in order through `move`, timing each call.
SuiteRun runSuite(const MoveFunction& move) {
  SuiteRun run;
  run.cases.reserve(std::size(kCases));
  for (const SuiteCase& c : kCases) {
    MoveRequest request;
    request.board = c.board;
    request.side = c.side;
    request.level = c.level;
    // A fresh result for each case keeps one case's evaluation count out of the next one's sum.
    MoveResult result;
    // Only the call itself lies between the two clock readings; filling the request and storing
    // the result are not timed.
    const auto begin = std::chrono::steady_clock::now();
    move(request, result);
    const auto time = std::chrono::steady_clock::now() - begin;
    run.evaluations += result.evaluations;
    run.time += time;
    // The stored pointer refers to the static case table, so it outlives this loop and the
    // returned run.
    run.cases.push_back({&c, result, std::chrono::duration_cast<std::chrono::nanoseconds>(time)});
  }
  return run;
}

SuiteRun runSuite() {
  // One engine serves all the cases, so its construction is in no case's time, and whatever state
  // it keeps carries over in list order.
  Engine engine;
  return runSuite([&engine](const MoveRequest& request, MoveResult& result) {
    engine.whereShouldMove(request, result);
  });
}

}  // namespace talvorn::requests
