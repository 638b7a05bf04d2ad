// The fixed suite, once, through the engine or through the reference plies, and nothing else: an
// instruction counter run over it (bench/instructions-per-evaluation) sees the search and little
// besides. The engine or the reference is made before the suite starts, so a counter that only
// counts inside talvorn::requests::runSuite sees the requests alone.
//
//   suite_once engine|reference
#include <cstdio>
#include <cstring>

#include "oracle.hpp"
#include "talvorn/requests/suite.hpp"

int main(int argc, char** argv) {
  const bool engine = argc == 2 && std::strcmp(argv[1], "engine") == 0;
  const bool reference = argc == 2 && std::strcmp(argv[1], "reference") == 0;
  if (!engine && !reference) {
    std::fprintf(stderr, "usage: %s engine|reference\n", argv[0]);
    return 2;
  }
  talvorn::requests::SuiteRun run;
  if (engine) {
    talvorn::Engine player;
    run = talvorn::requests::runSuite(
        [&player](const talvorn::MoveRequest& request, talvorn::MoveResult& result) {
          player.whereShouldMove(request, result);
        });
  } else {
    talvorn::oracle::Oracle player;
    run = talvorn::requests::runSuite(
        [&player](const talvorn::MoveRequest& request, talvorn::MoveResult& result) {
          player.whereShouldMove(request, result);
        });
  }
  std::printf("evaluations %llu\n", static_cast<unsigned long long>(run.evaluations));
  if (run.evaluations != talvorn::requests::kSuiteSignature) {
    std::fprintf(stderr, "suite_once: the evaluation count differs from the signature %llu\n",
                 static_cast<unsigned long long>(talvorn::requests::kSuiteSignature));
    return 1;
  }
  return 0;
}
