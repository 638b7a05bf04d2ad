/*
 * Turns each line of a vector file into an engine call, rebuilds the answer as JSON in the shape
 * of the recorded expectation, and compares the two values whole. ReplayFile owns the engine and
 * passes it to Run, which picks the call by the operation's kind. The same engine serves
 * successive operations until a load replaces it, so lines must be replayed in file order. Missing
 * keys and wrong types surface as JSON exceptions, which end the replay of the file.
 */
#include "replay.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>

#include "talvorn/engine.hpp"

namespace talvorn::vectors {
namespace {

using nlohmann::json;

Board BoardOf(const json& op) {
  Board board{};
  for (int k = 0; k < kSquareCount; ++k)
    board[k] = op.at("board").at(k).get<std::int16_t>();
  return board;
}

// Keeps float comparison exact by writing the bit pattern as eight hex digits: 1.0f becomes
// 3f800000, and 0.0f differs from -0.0f.
std::string Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[9];
  std::snprintf(text, sizeof text, "%08x", bits);
  return text;
}

// Rows are arrays, so the field order here must match the recorded one.
json RowsOf(const PassRecord& pass) {
  json rows = json::array();
  for (const auto& m : pass.view())
    rows.push_back({m.piece, m.from, m.target, m.score, m.captured});
  return rows;
}

struct Leaves {
  json list = json::array();
  // Finds its collector through the context pointer. Leaves are appended in the order reported,
  // and that order counts when the arrays are compared.
  static void Record(void* context, const LeafInfo& leaf) {
    char geese[17];  // 33 bits: nine hex digits
    std::snprintf(geese, sizeof geese, "%09llx", static_cast<unsigned long long>(leaf.geese));
    static_cast<Leaves*>(context)->list.push_back({leaf.foxSquare, geese, Bits(leaf.value)});
  }
};

MoveRequest RequestOf(const json& op) {
  MoveRequest request;
  request.board = BoardOf(op);
  request.side = op.at("side");
  request.jumpsOnly = op.at("jumpsOnly");
  request.level = op.at("level");
  request.geeseEvalMode = op.at("geeseEvalMode");
  request.barredGoose = op.at("barredGoose");
  request.barredTarget = op.at("barredTarget");
  request.heldGooseA = op.at("heldGooseA");
  request.releaseA = op.at("releaseA");
  request.heldGooseB = op.at("heldGooseB");
  request.releaseB = op.at("releaseB");
  return request;
}

// The outputs a host sees (its own values when nothing is written) and what the search did.
json MoveOutcome(Engine& engine, const json& op, bool traced) {
  Leaves leaves;
  engine.setLeafHook(traced ? &Leaves::Record : nullptr, &leaves);
  const MoveResult result = engine.whereShouldMove(RequestOf(op));
  // The collector is a local, so the engine must drop its pointer before this function returns.
  engine.setLeafHook(nullptr, nullptr);
  std::int16_t piece = op.at("pieceIn"), target = op.at("targetIn"), score = op.at("scoreIn");
  if (result.found()) {
    piece = result.piece;
    target = result.target;
    score = result.score;
  }
  json passes = json::array();
  for (int p = 0; p < result.passCount; ++p)
    passes.push_back(RowsOf(result.passes[p]));
  json actual = {{"piece", piece},
                 {"target", target},
                 {"score", score},
                 {"evals", result.evaluations},
                 {"passes", passes}};
  // An extra key would make the objects unequal, so leaves are added only when the expectation has
  // them.
  if (traced) actual["leaves"] = leaves.list;
  return actual;
}

// The engine's answer to one operation, and the part of the expectation it is compared with.
struct Comparison {
  json actual;
  json expected;
};

Comparison Run(Engine& engine, const json& op) {
  const std::string kind = op.at("op");
  const json& expect = op.at("expect");
  if (kind == "eval") {
    const float value = engine.evaluate(BoardOf(op), op.at("enginePlaysFox").get<int>() != 0,
                                        op.at("searchDepth").get<std::int16_t>(),
                                        op.at("geeseEvalMode").get<std::int16_t>());
    // Only the bits are compared here; tables and moves are held to the whole expectation.
    return {{{"bits", Bits(value)}}, {{"bits", expect.at("bits")}}};
  }
  if (kind == "tables") {
    const ShuffledTables tables = engine.buildTables();
    return {{{"adjacency", tables.adjacency}, {"squareOrder", tables.squareOrder}}, expect};
  }
  if (kind == "move") return {MoveOutcome(engine, op, expect.contains("leaves")), expect};
  // An unknown kind becomes a mismatch that names it, and the replay goes on.
  return {{{"unknown operation", kind}}, expect};
}

}  // namespace

Outcome ReplayFile(const std::string& path, std::ostream& report, int reportLimit) {
  Outcome outcome;
  std::ifstream in(path);
  if (!in) {
    report << path << ": cannot read\n";
    outcome.readable = false;
    return outcome;
  }
  Engine engine;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    try {
      const json op = json::parse(line);
      if (op.at("op") == "load") {
        engine = Engine{};
        continue;
      }
      // Counted before the call, so an operation that throws a JSON exception is in checked but
      // not in failed.
      ++outcome.checked;
      const Comparison c = Run(engine, op);
      if (c.actual == c.expected) continue;
      // Mismatches past the limit are still counted, only not printed.
      if (++outcome.failed <= reportLimit) {
        report << path << ":" << number << "\n  expected " << c.expected.dump().substr(0, 600)
               << "\n  actual   " << c.actual.dump().substr(0, 600) << "\n";
      }
    } catch (const json::exception& e) {
      report << path << ":" << number << ": " << e.what() << "\n";
      outcome.readable = false;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace talvorn::vectors
