// The fixed suite on one core: time per call, the slowest level-6 call and evaluations per second,
// for the engine and, in the same run, for the reference plies it was first written with; then the
// ratio between them. Each path runs the whole suite several times on a fresh engine, the two
// taking turns, and the median of each figure is reported. Fails when either path's evaluation
// count differs from the suite's signature.
//
//   search_bench [--runs=N] [--baseline-runs=M] [--no-baseline]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oracle.hpp"
#include "talvorn/requests/suite.hpp"

namespace {

using talvorn::requests::SuiteRun;

struct Options {
  int runs = 20;
  int baselineRuns = 5;
  bool baseline = true;
};

bool ParseCount(const char* arg, const char* name, int& out) {
  const std::size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  out = std::max(1, std::atoi(arg + n));
  return true;
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (ParseCount(argv[i], "--runs=", options.runs)) continue;
    if (ParseCount(argv[i], "--baseline-runs=", options.baselineRuns)) continue;
    if (std::strcmp(argv[i], "--no-baseline") == 0) {
      options.baseline = false;
      continue;
    }
    std::fprintf(stderr, "usage: %s [--runs=N] [--baseline-runs=M] [--no-baseline]\n", argv[0]);
    return false;
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Milliseconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

// Median figures of several runs of one path.
struct Figures {
  std::vector<double> caseMs;  // per case, in suite order
  std::vector<std::uint64_t> caseEvaluations;
  double totalMs = 0;
  double slowestLevel6Ms = 0;
  std::uint64_t evaluations = 0;
  bool signatureHolds = true;

  double evaluationsPerSecond() const { return double(evaluations) / (totalMs / 1000); }
};

Figures Summarise(const std::vector<SuiteRun>& all) {
  Figures f;
  f.evaluations = all.front().evaluations;
  std::vector<double> totals;
  std::vector<double> slowest;
  for (const SuiteRun& run : all) {
    f.signatureHolds = f.signatureHolds && run.evaluations == talvorn::requests::kSuiteSignature;
    totals.push_back(Milliseconds(run.time));
    double level6 = 0;
    for (const auto& c : run.cases) {
      if (c.suiteCase->level == 6) level6 = std::max(level6, Milliseconds(c.time));
    }
    slowest.push_back(level6);
  }
  for (std::size_t k = 0; k < all.front().cases.size(); ++k) {
    std::vector<double> times;
    for (const SuiteRun& run : all)
      times.push_back(Milliseconds(run.cases[k].time));
    f.caseMs.push_back(Median(times));
    f.caseEvaluations.push_back(all.front().cases[k].result.evaluations);
  }
  f.totalMs = Median(totals);
  f.slowestLevel6Ms = Median(slowest);
  return f;
}

// The two paths take turns, a baseline run between groups of engine runs, so that both see the
// same machine: on a busy machine the speed of one core drifts over seconds.
void Measure(const Options& options, std::vector<SuiteRun>& engine,
             std::vector<SuiteRun>& baseline) {
  const int rounds = options.baseline ? options.baselineRuns : 1;
  for (int round = 0; round < rounds; ++round) {
    if (options.baseline) {
      talvorn::oracle::Oracle oracle;
      baseline.push_back(talvorn::requests::runSuite(
          [&oracle](const talvorn::MoveRequest& request, talvorn::MoveResult& result) {
            oracle.whereShouldMove(request, result);
          }));
    }
    const int share = (options.runs * (round + 1)) / rounds - (options.runs * round) / rounds;
    for (int r = 0; r < share; ++r)
      engine.push_back(talvorn::requests::runSuite());
  }
}

void PrintCases(const Figures& engine, const Figures* baseline) {
  const auto cases = talvorn::requests::suiteCases();
  std::printf("%-8s %-5s %5s %12s %12s", "position", "side", "level", "evaluations", "engine ms");
  if (baseline) std::printf(" %12s %7s", "baseline ms", "ratio");
  std::printf("\n");
  for (std::size_t k = 0; k < cases.size(); ++k) {
    std::printf("%-8.*s %-5s %5d %12llu %12.3f", static_cast<int>(cases[k].position.size()),
                cases[k].position.data(), cases[k].side == 0 ? "fox" : "geese", cases[k].level,
                static_cast<unsigned long long>(engine.caseEvaluations[k]), engine.caseMs[k]);
    if (baseline)
      std::printf(" %12.3f %7.1f", baseline->caseMs[k], baseline->caseMs[k] / engine.caseMs[k]);
    std::printf("\n");
  }
}

void PrintSummary(const char* name, const Figures& f, int runs) {
  std::printf(
      "%-9s signature %llu (%s), median of %d runs: total %.2f ms, slowest level-6 call "
      "%.2f ms, %.2f million evaluations per second\n",
      name, static_cast<unsigned long long>(f.evaluations), f.signatureHolds ? "ok" : "MISMATCH",
      runs, f.totalMs, f.slowestLevel6Ms, f.evaluationsPerSecond() / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;

  std::vector<SuiteRun> engineRuns;
  std::vector<SuiteRun> baselineRuns;
  Measure(options, engineRuns, baselineRuns);
  const Figures engine = Summarise(engineRuns);
  Figures baseline;
  if (options.baseline) baseline = Summarise(baselineRuns);

  PrintCases(engine, options.baseline ? &baseline : nullptr);
  std::printf("\n");
  PrintSummary("engine", engine, options.runs);
  if (options.baseline) {
    PrintSummary("baseline", baseline, options.baselineRuns);
    std::printf("ratio     %.1fx the baseline's evaluations per second\n",
                engine.evaluationsPerSecond() / baseline.evaluationsPerSecond());
  }

  const bool ok = engine.signatureHolds && (!options.baseline || baseline.signatureHolds);
  if (!ok) {
    std::fprintf(stderr,
                 "search_bench: FAILED: the evaluation count differs from the signature %llu: the "
                 "search's behaviour has changed\n",
                 static_cast<unsigned long long>(talvorn::requests::kSuiteSignature));
    return 1;
  }
  return 0;
}
