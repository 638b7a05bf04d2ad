// Expected results of independent implementations, replayed operation by operation: a "load"
// starts a fresh engine, and the requests after it run one after another on that engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "talvorn/engine.hpp"

namespace {

using nlohmann::json;
using talvorn::Engine;

std::vector<json> ReadLines(const std::string& name) {
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/" + name);
  EXPECT_TRUE(in) << "missing test data " << name;
  std::vector<json> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(json::parse(line));
  }
  return lines;
}

talvorn::Board BoardOf(const json& op) {
  talvorn::Board board{};
  for (int k = 0; k < talvorn::kSquareCount; ++k)
    board[k] = op["board"][k].get<std::int16_t>();
  return board;
}

std::string Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

json RowsOf(const talvorn::PassRecord& pass) {
  json rows = json::array();
  for (const auto& m : pass.view())
    rows.push_back({m.piece, m.from, m.target, m.score, m.captured});
  return rows;
}

struct Leaves {
  json list = json::array();
  static void Record(void* context, const talvorn::LeafInfo& leaf) {
    char geese[17];  // 33 bits: nine hex digits
    std::snprintf(geese, sizeof geese, "%09llx", static_cast<unsigned long long>(leaf.geese));
    static_cast<Leaves*>(context)->list.push_back({leaf.foxSquare, geese, Bits(leaf.value)});
  }
};

// Runs one file; returns the number of failing operations and reports the first few.
int Replay(const std::string& name) {
  const auto lines = ReadLines(name);
  EXPECT_FALSE(lines.empty());
  Engine engine;
  Leaves leaves;
  int failures = 0;
  int index = 0;
  for (const auto& op : lines) {
    ++index;
    const std::string kind = op["op"];
    json actual;
    json expect = op.value("expect", json{});
    if (kind == "load") {
      engine = Engine{};
      continue;
    }
    if (kind == "eval") {
      const float v = engine.evaluate(BoardOf(op), op["enginePlaysFox"].get<int>() != 0,
                                      op["searchDepth"].get<std::int16_t>(),
                                      op["geeseEvalMode"].get<std::int16_t>());
      actual = {{"bits", Bits(v)}};
      expect = {{"bits", expect["bits"]}};
    } else if (kind == "tables") {
      const auto tables = engine.buildTables();
      actual = {{"adjacency", tables.adjacency}, {"squareOrder", tables.squareOrder}};
    } else if (kind == "move") {
      talvorn::MoveRequest request;
      request.board = BoardOf(op);
      request.side = op["side"];
      request.jumpsOnly = op["jumpsOnly"];
      request.level = op["level"];
      request.geeseEvalMode = op["geeseEvalMode"];
      request.barredGoose = op["barredGoose"];
      request.barredTarget = op["barredTarget"];
      request.heldGooseA = op["heldGooseA"];
      request.releaseA = op["releaseA"];
      request.heldGooseB = op["heldGooseB"];
      request.releaseB = op["releaseB"];
      const bool traced = expect.contains("leaves");
      leaves.list = json::array();
      engine.setLeafHook(traced ? &Leaves::Record : nullptr, &leaves);
      const auto result = engine.whereShouldMove(request);
      std::int16_t piece = op["pieceIn"], target = op["targetIn"], score = op["scoreIn"];
      if (result.found()) {
        piece = result.piece;
        target = result.target;
        score = result.score;
      }
      json passes = json::array();
      for (int p = 0; p < result.passCount; ++p)
        passes.push_back(RowsOf(result.passes[p]));
      actual = {{"piece", piece},
                {"target", target},
                {"score", score},
                {"evals", result.evaluations},
                {"passes", passes}};
      if (traced) actual["leaves"] = leaves.list;
    } else {
      ADD_FAILURE() << name << ":" << index << ": unknown operation " << kind;
      continue;
    }
    if (actual != expect) {
      if (++failures <= 5) {
        ADD_FAILURE() << name << ":" << index << "\n  expected " << expect.dump().substr(0, 600)
                      << "\n  actual   " << actual.dump().substr(0, 600);
      }
    }
  }
  return failures;
}

class Conformance : public ::testing::TestWithParam<const char*> {};

TEST_P(Conformance, EveryVectorMatches) {
  EXPECT_EQ(Replay(GetParam()), 0) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Vectors, Conformance,
                         ::testing::Values("tables.jsonl", "eval.jsonl", "moves-quick.jsonl",
                                           "trace.jsonl", "moves-deep.jsonl"),
                         [](const auto& param) {
                           std::string name = param.param;
                           for (auto& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
