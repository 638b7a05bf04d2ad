// Evaluations per second on one core, over the positions of the evaluation vectors (both sides,
// every mode and depth as recorded there): the whole evaluation and its costly terms, each on the
// oracle's board array (Reference) and on the engine's sets of squares (Fast).
//
//   eval_bench [--data=DIR] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "eval/evaluation.hpp"
#include "reference.hpp"

namespace {

using namespace talvorn;
using namespace talvorn::oracle;

// One recorded position held in both forms: the oracle's board array with its settings, and the
// engine's sets of squares with theirs. Load fills both from the same line, so paired benchmarks
// work on identical input.
struct Sample {
  oracle::Position position;
  oracle::Settings settings;
  talvorn::Position fast;
  talvorn::Settings fastSettings;
};

struct Data {
  std::vector<Sample> samples;
  oracle::Geometry geometry;  // unshuffled: no count depends on the order
  // Work space shared by the Reference benchmarks and overwritten from call to call, so nothing
  // may rely on what an earlier sample left there.
  EvalScratch scratch;
};

// Built on the first call, which is Load's. The benchmark functions take no data argument and
// reach the samples through here.
Data& TheData() {
  static Data data;
  return data;
}

// Returns false both when the file cannot be opened and when it holds no "eval" line. Lines with
// another op are skipped.
bool Load(const std::string& dir) {
  std::ifstream in(dir + "/eval.jsonl");
  if (!in) return false;
  Data& data = TheData();
  BuildWrittenGeometry(data.geometry);
  std::string line;
  while (std::getline(in, line)) {
    const auto op = nlohmann::json::parse(line);
    if (op["op"] != "eval") continue;
    Sample sample;
    for (int k = 0; k < kSquareCount; ++k) {
      const i16 v = op["board"][k].get<i16>();
      sample.position.Board[k] = v;
      // Count and set grow together, so gooseCount equals the number of bits in geese once the
      // loop ends.
      if (isGoose(v)) {
        ++sample.position.GooseCount;
        sample.fast.geese |= bit(k);
      }
      if (v == kFoxCode) sample.position.FoxSquare = static_cast<i16>(k);
    }
    sample.settings.EnginePlaysFox = op["enginePlaysFox"].get<int>() != 0 ? kTrue : kFalse;
    sample.settings.SearchDepth = op["searchDepth"].get<i16>();
    sample.settings.GeeseEvalMode = op["geeseEvalMode"].get<i16>();
    // Copied only after the board loop, since the fox's square and the goose count are not final
    // before it.
    sample.fast.fox = sample.position.FoxSquare;
    sample.fast.gooseCount = sample.position.GooseCount;
    sample.fastSettings.enginePlaysFox = sample.settings.EnginePlaysFox != 0;
    sample.fastSettings.searchDepth = sample.settings.SearchDepth;
    sample.fastSettings.geeseEvalMode = sample.settings.GeeseEvalMode;
    data.samples.push_back(sample);
  }
  return !data.samples.empty();
}

// Runs `term` over every sample (or those `wanted` keeps) per iteration; counts one item per call.
template <class Wanted, class Term>
void OverSamples(benchmark::State& state, Wanted wanted, Term term) {
  Data& data = TheData();
  // The filter runs before the timed loop, so its cost is not measured. The pointers stay valid
  // because samples is not appended to after Load.
  std::vector<const Sample*> chosen;
  for (const Sample& s : data.samples) {
    if (wanted(s)) chosen.push_back(&s);
  }
  for (auto _ : state) {
    for (const Sample* s : chosen)
      benchmark::DoNotOptimize(term(*s));
  }
  // Items are calls of the term, not passes: 1000 iterations over 50 chosen samples report 50000,
  // which keeps rates comparable between filters that keep different numbers of samples.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(chosen.size()));
}

const auto kAll = [](const Sample&) { return true; };
const auto kFoxSide = [](const Sample& s) { return s.settings.EnginePlaysFox != 0; };
const auto kGeeseSide = [](const Sample& s) { return s.settings.EnginePlaysFox == 0; };
// Arm 0 means the fox is in no arm. The trap benchmarks leave those samples out, because the
// reference one turns the board by the fox's arm.
const auto kFoxInArm = [](const Sample& s) { return ArmOfSquare(s.position.FoxSquare) != 0; };

float ReferenceEvaluate(const Sample& s) {
  Data& d = TheData();
  return EvaluatePosition({s.position, d.geometry, s.settings, d.scratch});
}

template <class Wanted>
void BM_EvaluateReference(benchmark::State& state, Wanted wanted) {
  OverSamples(state, wanted, ReferenceEvaluate);
}
template <class Wanted>
void BM_EvaluateFast(benchmark::State& state, Wanted wanted) {
  OverSamples(state, wanted, [](const Sample& s) { return evaluate(s.fast, s.fastSettings); });
}

// The macro wraps the call in a lambda, so the template argument is deduced from the filter passed
// last. The middle word becomes the suffix of the benchmark's name, as in
// BM_EvaluateReference/all.
BENCHMARK_CAPTURE(BM_EvaluateReference, all, kAll);
BENCHMARK_CAPTURE(BM_EvaluateFast, all, kAll);
BENCHMARK_CAPTURE(BM_EvaluateReference, fox_side, kFoxSide);
BENCHMARK_CAPTURE(BM_EvaluateFast, fox_side, kFoxSide);
BENCHMARK_CAPTURE(BM_EvaluateReference, geese_side, kGeeseSide);
BENCHMARK_CAPTURE(BM_EvaluateFast, geese_side, kGeeseSide);

void BM_ReachReference(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) {
    Data& d = TheData();
    return CountReachableSquares(s.position, d.geometry, d.scratch, s.position.FoxSquare);
  });
}
void BM_ReachFast(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) { return countReachableSquares(s.fast); });
}
BENCHMARK(BM_ReachReference);
BENCHMARK(BM_ReachFast);

void BM_FoxJumpsReference(benchmark::State& state) {
  OverSamples(state, kAll,
              [](const Sample& s) { return CountFoxJumps(s.position, TheData().geometry); });
}
void BM_FoxJumpsFast(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) { return countFoxJumps(s.fast); });
}
BENCHMARK(BM_FoxJumpsReference);
BENCHMARK(BM_FoxJumpsFast);

void BM_FoxTrapReference(benchmark::State& state) {
  OverSamples(state, kFoxInArm, [](const Sample& s) {
    Data& d = TheData();
    // ScoreFoxTrap sees only the scratch, so the rotated board must be written there first. The
    // rotation is therefore part of the time measured.
    RotateBoard(s.position, d.scratch, ArmOfSquare(s.position.FoxSquare));
    return ScoreFoxTrap(d.scratch);
  });
}
void BM_FoxTrapFast(benchmark::State& state) {
  OverSamples(state, kFoxInArm, [](const Sample& s) { return scoreFoxTrap(s.fast).score; });
}
BENCHMARK(BM_FoxTrapReference);
BENCHMARK(BM_FoxTrapFast);

void BM_ShapeReference(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) {
    Data& d = TheData();
    // Always arm 1, whatever the fox's square, so every sample can be used here, unlike in the
    // trap benchmark.
    RotateBoard(s.position, d.scratch, 1);
    return ScoreGeeseShape(d.scratch);
  });
}
void BM_ShapeFast(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) { return scoreShape(s.fast); });
}
BENCHMARK(BM_ShapeReference);
BENCHMARK(BM_ShapeFast);

void BM_FormationReference(benchmark::State& state) {
  OverSamples(state, kAll, [](const Sample& s) {
    Data& d = TheData();
    RotateBoard(s.position, d.scratch, 1);
    return ScoreGeeseFormation(d.scratch);
  });
}
void BM_FormationFast(benchmark::State& state) {
  // The fast term returns a structure; only its score is handed on, to match the single value of
  // the reference.
  OverSamples(state, kAll, [](const Sample& s) { return scoreFormation(s.fast).score; });
}
BENCHMARK(BM_FormationReference);
BENCHMARK(BM_FormationFast);

}  // namespace

int main(int argc, char** argv) {
  std::string dir = TALVORN_TEST_DATA;
  // Collects every argument but --data=, the program name included, because the library would
  // report that flag as unrecognized. When it is given twice, the last one wins.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) {
      dir = argv[i] + 7;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!Load(dir)) {
    std::fprintf(stderr, "eval_bench: no evaluation positions in %s/eval.jsonl\n", dir.c_str());
    return 1;
  }
  int restCount = static_cast<int>(rest.size());
  // Initialize removes the flags it knows and lowers restCount to match, so whatever remains
  // beyond the program name is an error and ends the run before any benchmark starts.
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
