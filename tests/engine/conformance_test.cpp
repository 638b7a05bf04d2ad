// Expected results of independent implementations, replayed operation by operation: a "load"
// starts a fresh engine, and the requests after it run one after another on that engine.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "replay.hpp"

namespace {

class Conformance : public ::testing::TestWithParam<const char*> {};

TEST_P(Conformance, EveryVectorMatches) {
  std::ostringstream report;
  const auto outcome =
      talvorn::vectors::ReplayFile(std::string(TALVORN_TEST_DATA) + "/" + GetParam(), report);
  EXPECT_TRUE(outcome.readable) << report.str();
  EXPECT_GT(outcome.checked, 0);
  EXPECT_EQ(outcome.failed, 0) << report.str();
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance,
                         ::testing::Values("tables.jsonl", "eval.jsonl", "moves-quick.jsonl",
                                           "trace.jsonl", "moves-deep.jsonl"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (auto& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
