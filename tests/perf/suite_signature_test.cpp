// The benchmark suite's evaluation count is its signature: any change in what the search visits
// changes it.
#include <gtest/gtest.h>

#include "suite.hpp"

namespace {

TEST(BenchmarkSuite, KeepsItsSignature) {
  const auto run = talvorn::bench::runSuite();
  EXPECT_EQ(run.evaluations, talvorn::bench::kSuiteSignature);
}

}  // namespace
