// The defaults and bounds of requests, the same for every front end: the command's options, the
// server's and the protocol's fields, the Python module's keywords.
#pragma once

#include <chrono>
#include <cstddef>

#include "talvorn/passes.hpp"

namespace talvorn::requests {

// A move request searches at kDefaultLevel (passes.hpp) unless told; a person's opponent is
// stronger, and still answers in well under a second.
inline constexpr int kPlayLevel = 6;
inline constexpr int kMaxLevel = 99;
inline constexpr int kLowestGeeseEvalMode = -32768;
inline constexpr int kHighestGeeseEvalMode = 32767;
inline constexpr int kMostHeldGeese = 2;
inline constexpr int kMaxMoveLimit = 100000;

// A request's longest body (HTTP) or line (protocol), in bytes: a position and a few options fit
// many times over.
inline constexpr std::size_t kMaxRequestBytes = 16 * 1024;
// Objects and arrays nested deeper than this are refused: no request needs more than two levels.
inline constexpr std::size_t kMaxRequestDepth = 32;

// What a server or the protocol allows: games kept at once, how long an untouched game is kept,
// how long any one search may run (searches take milliseconds: this bounds what should never
// happen).
struct ServiceLimits {
  std::size_t maxGames = 64;
  std::chrono::minutes idle{30};
  std::chrono::milliseconds searchTime{10 * 1000};
};

}  // namespace talvorn::requests
