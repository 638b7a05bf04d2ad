// talvorn eval: the static evaluation of one position, term by term, as the engine computes it.
#include <fmt/core.h>

#include <bit>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/passes.hpp"

namespace talvorn::cli {

namespace {

std::string bits(float value) {
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
}

nlohmann::json termsJson(const EvaluationDetail& d) {
  nlohmann::json out = nlohmann::json::object();
  for (const EvaluationTerm& term : d.terms)
    out[term.key] = {{"used", term.counted}, {"value", term.value}};
  if (out.contains("fox_trap")) out["fox_trap"]["row"] = d.foxTrapRow;
  if (out.contains("formation")) out["formation"]["fitted"] = d.formation;
  out["reach"]["squares"] = d.reachableSquares;
  return out;
}

void printTerms(const EvaluationDetail& d) {
  for (const EvaluationTerm& term : d.terms) {
    // A term of -0 adds nothing; it is shown as 0.
    const float shown = term.value == 0 ? 0.0f : term.value;
    const std::string value =
        term.counted ? fmt::format("{:>10}", shown) : fmt::format("{:>10}", "-");
    fmt::print("  {:<17}{}   {}\n", term.name, value, term.reason);
  }
}

}  // namespace

int runEval(const EvalOptions& o) {
  const game::Position position = positionArgument(o.position, o.side);
  const bool foxSide = position.toMove == game::Side::Fox;
  const int depth = firstPassDepth(o.level);
  Engine engine;
  const EvaluationDetail d = engine.explainEvaluation(game::engineBoard(position), foxSide,
                                                      static_cast<std::int16_t>(depth),
                                                      static_cast<std::int16_t>(o.geeseEvalMode));
  if (o.json) {
    const nlohmann::json out = {
        {"position", game::formatPosition(position)},
        {"side", game::sideName(position.toMove)},
        {"level", o.level},
        {"search_depth", depth},
        {"geese_eval_mode", o.geeseEvalMode},
        {"value", d.value},
        {"bits", bits(d.value)},
        {"decided_by_trap", d.decidedByTrap},
        {"terms", termsJson(d)},
    };
    fmt::print("{}\n", out.dump());
    return kExitOk;
  }
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  fmt::print("seen by   the {} (search depth {}{})\n\n", game::sideName(position.toMove), depth,
             foxSide ? "" : fmt::format(", geese eval mode {}", o.geeseEvalMode));
  printTerms(d);
  if (d.decidedByTrap) fmt::print("\n  the fox trap fits so well that it alone decides\n");
  fmt::print("\n  {:<17}{:>10}   single precision, bits {}\n", "value", d.value, bits(d.value));
  return kExitOk;
}

}  // namespace talvorn::cli
