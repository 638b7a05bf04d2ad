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

namespace talvorn::cli {

namespace {

// One line of the explanation: a term with its value, or why it did not count.
struct Term {
  std::string key;
  std::string name;
  bool used = false;
  float value = 0;
  std::string note;
};

std::string bits(float value) {
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
}

std::vector<Term> foxTerms(const EvaluationDetail& d) {
  return {
      {"captures", "captures", true, d.captures, "geese taken so far"},
      {"fox_place", "fox place", true, d.foxPlace, "the fox's square"},
      {"open_captures", "open captures", true, d.openCaptures, "20 for each capture open now"},
      {"reach", "reach", true, d.reach,
       fmt::format("{} squares within the fox's reach", d.reachableSquares)},
  };
}

std::string trapNote(const EvaluationDetail& d) {
  if (!d.foxTrapTried) return "not tried: the fox is in the centre block";
  if (d.foxTrapRow == 0) return "no row fitted";
  return fmt::format("row {} of the trap table fitted", d.foxTrapRow);
}

std::string formationNote(const EvaluationDetail& d) {
  if (!d.formationTried) return "tried only at search depth 0, with the fox off the bottom arm";
  if (d.formation == 0) return "no formation fitted";
  return fmt::format("formation {} fitted", d.formation);
}

// A formation scoring above this stands in for the shape term and the bottom tip.
constexpr float kFormationFits = 189;

std::vector<Term> geeseTerms(const EvaluationDetail& d, int mode) {
  const bool trap = d.decidedByTrap;
  const bool formationFitted = d.formationTried && d.formationScore > kFormationFits;
  const bool shapeTerms = !trap && !formationFitted && mode == 0;
  const bool distanceTerms = !trap && mode != 0;
  const auto unless = [&](const std::string& why) {
    return trap ? std::string("not counted: the fox trap decides") : why;
  };
  const std::string modeZeroOnly =
      mode != 0 ? "counted only in geese eval mode 0" : "not counted after a fitting formation";
  const std::string otherModesOnly = "counted only in geese eval modes other than 0";
  return {
      {"fox_trap", "fox trap", d.foxTrapTried, d.foxTrap, trapNote(d)},
      {"captures", "captures", !trap, d.captures, unless("geese lost so far")},
      {"formation", "formation", d.formationTried, d.formationScore, unless(formationNote(d))},
      {"shape", "shape", d.shapeTried, d.shape,
       unless(d.shapeTried ? "geese holding the outer squares of the wide rows"
              : shapeTerms ? "not counted with the fox on the bottom arm"
                           : modeZeroOnly)},
      {"bottom_tip", "bottom tip", shapeTerms, d.bottomTip,
       unless(shapeTerms ? "170 when c7, d7 and e7 are all empty" : modeZeroOnly)},
      {"open_captures", "open captures", !trap, d.openCaptures,
       unless(mode == 0 ? "-40 for each capture open to the fox"
                        : "-20 for each capture open to the fox")},
      {"reach", "reach", distanceTerms, d.reach,
       unless(distanceTerms ? fmt::format("{} squares within the fox's reach", d.reachableSquares)
                            : otherModesOnly)},
      {"goose_neighbours", "goose neighbours", distanceTerms, d.gooseNeighbours,
       unless(distanceTerms ? "0.5 for each goose next to the first goose" : otherModesOnly)},
      {"distances", "distances", distanceTerms, d.distances,
       unless(distanceTerms ? "65 less the fox's distances to every goose" : otherModesOnly)},
  };
}

int searchDepth(int level) {
  return level < 3 ? level : 3;
}

nlohmann::json termsJson(const std::vector<Term>& terms, const EvaluationDetail& d) {
  nlohmann::json out = nlohmann::json::object();
  for (const Term& term : terms) {
    nlohmann::json entry = {{"used", term.used}, {"value", term.value}};
    out[term.key] = entry;
  }
  if (out.contains("fox_trap")) out["fox_trap"]["row"] = d.foxTrapRow;
  if (out.contains("formation")) out["formation"]["fitted"] = d.formation;
  out["reach"]["squares"] = d.reachableSquares;
  return out;
}

void printTerms(const std::vector<Term>& terms) {
  for (const Term& term : terms) {
    // A term of -0 adds nothing; it is shown as 0.
    const float shown = term.value == 0 ? 0.0f : term.value;
    const std::string value = term.used ? fmt::format("{:>10}", shown) : fmt::format("{:>10}", "-");
    fmt::print("  {:<17}{}   {}\n", term.name, value, term.note);
  }
}

}  // namespace

int runEval(const EvalOptions& o) {
  const game::Position position = positionArgument(o.position, o.side);
  const bool foxSide = position.toMove == game::Side::Fox;
  const int depth = searchDepth(o.level);
  Engine engine;
  const EvaluationDetail d = engine.explainEvaluation(game::engineBoard(position), foxSide,
                                                      static_cast<std::int16_t>(depth),
                                                      static_cast<std::int16_t>(o.geeseEvalMode));
  const std::vector<Term> terms = foxSide ? foxTerms(d) : geeseTerms(d, o.geeseEvalMode);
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
        {"terms", termsJson(terms, d)},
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
  printTerms(terms);
  if (d.decidedByTrap) fmt::print("\n  the fox trap fits so well that it alone decides\n");
  fmt::print("\n  {:<17}{:>10}   single precision, bits {}\n", "value", d.value, bits(d.value));
  return kExitOk;
}

}  // namespace talvorn::cli
