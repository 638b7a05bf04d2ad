// The benchmark suite's evaluation count is its signature: any change in what the search visits
// changes it.
#include <gtest/gtest.h>

#include "talvorn/requests/suite.hpp"

namespace {

TEST(BenchmarkSuite, KeepsItsSignature) {
  const auto run = talvorn::requests::runSuite();
  EXPECT_EQ(run.evaluations, talvorn::requests::kSuiteSignature);
}

}  // namespace
