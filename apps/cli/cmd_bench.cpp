// talvorn bench: the fixed benchmark suite, its evaluation-count signature and the engine's speed.
#include <fmt/core.h>

#include <algorithm>

#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/requests/suite.hpp"

namespace talvorn::cli {

namespace {

// Divides as floating point to keep the fraction: 1,500,000 ns gives 1.5.
double milliseconds(std::chrono::nanoseconds t) {
  return static_cast<double>(t.count()) / 1e6;
}

// Shows the first of the ranked moves, with "x" between the squares for a capture and "-"
// otherwise. The count is checked as well, so that `moves[0]` is read only when it was filled.
std::string moveText(const MoveResult& result) {
  if (!result.found() || result.ranked.count == 0) return "none";
  const RootMove& m = result.ranked.moves[0];
  return game::squareName(m.from) + (m.isCapture() ? "x" : "-") + game::squareName(m.target);
}

void printCases(const requests::SuiteRun& run) {
  fmt::print("  {:<9}{:<7}{:>5}  {:<8}{:>6}{:>13}{:>12}\n", "position", "side", "level", "move",
             "score", "evaluations", "time");
  for (const requests::CaseResult& c : run.cases) {
    fmt::print("  {:<9}{:<7}{:>5}  {:<8}{:>6}{:>13}{:>9.2f} ms\n", c.suiteCase->position,
               c.suiteCase->side <= 1 ? "fox" : "geese", c.suiteCase->level, moveText(c.result),
               c.result.score, c.result.evaluations, milliseconds(c.time));
  }
}

}  // namespace

int runBench(const BenchOptions& o) {
  std::vector<requests::SuiteRun> runs;
  for (int i = 0; i < o.runs; ++i)
    runs.push_back(requests::runSuite());
  // The shortest run is the one least disturbed by other work on the machine. There must be at
  // least one run, since the iterator is dereferenced below.
  const auto fastest = std::min_element(
      runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  // All runs are checked, not just the fastest one shown, so a single deviating run is enough to
  // fail the command.
  const bool signatureHolds = std::all_of(runs.begin(), runs.end(), [](const auto& r) {
    return r.evaluations == requests::kSuiteSignature;
  });
  fmt::print("benchmark suite: {} requests on a fresh engine{}\n\n", fastest->cases.size(),
             o.runs > 1 ? fmt::format(", fastest of {} runs", o.runs) : "");
  printCases(*fastest);
  // Nanoseconds to seconds; the speed below divides by this, so both figures describe the same
  // run.
  const double seconds = static_cast<double>(fastest->time.count()) / 1e9;
  fmt::print("\n  evaluations   {} (signature {}: {})\n", fastest->evaluations,
             requests::kSuiteSignature, signatureHolds ? "ok" : "MISMATCH");
  fmt::print("  time          {:.3f} s, {:.2f} ms per call\n", seconds,
             milliseconds(fastest->time) / static_cast<double>(fastest->cases.size()));
  fmt::print("  speed         {:.0f} evaluations per second\n",
             static_cast<double>(fastest->evaluations) / seconds);
  // Reported only after the full table, so that the cases can still be compared when the count is
  // off. The exit status lets a script notice the mismatch.
  if (!signatureHolds) {
    printError("talvorn bench", "the evaluation count differs from the signature");
    return kExitNoResult;
  }
  return kExitOk;
}

}  // namespace talvorn::cli
