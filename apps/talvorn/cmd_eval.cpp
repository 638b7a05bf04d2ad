// talvorn eval: the static evaluation of one position, term by term, as the engine computes it.
#include <fmt/core.h>

#include "api.hpp"
#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

void printTerms(const std::vector<EvaluationTerm>& terms) {
  for (const EvaluationTerm& term : terms) {
    // A term of -0 adds nothing; it is shown as 0.
    const float shown = term.value == 0 ? 0.0f : term.value;
    // An uncounted term gets a dash padded to the same ten columns as a number, so the reasons
    // stay aligned.
    const std::string value =
        term.counted ? fmt::format("{:>10}", shown) : fmt::format("{:>10}", "-");
    fmt::print("  {:<17}{}   {}\n", term.name, value, term.reason);
  }
}

}  // namespace

int runEval(const EvalOptions& o) {
  // A bad position or side throws here, before an engine is built.
  const EvalQuery query{positionArgument(o.position, o.side), o.level, o.geeseEvalMode};
  Engine engine;
  const EvalAnswer answer = evaluate(engine, query);
  // The JSON branch returns before the board is drawn, so standard output carries one object and
  // nothing else.
  if (o.json) {
    fmt::print("{}\n", evalAnswer(query, answer).dump());
    return kExitOk;
  }
  const game::Position& position = query.position;
  const EvaluationDetail& d = answer.detail;
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  // The eval mode is shown only with the geese to move; for the fox the last placeholder gets an
  // empty string.
  fmt::print("seen by   the {} (search depth {}{})\n\n", game::sideName(position.toMove),
             answer.searchDepth,
             position.toMove == game::Side::Fox
                 ? ""
                 : fmt::format(", geese eval mode {}", o.geeseEvalMode));
  printTerms(d.terms);
  if (d.decidedByTrap) fmt::print("\n  the fox trap fits so well that it alone decides\n");
  // The bits stand beside the decimal value so that two results can be compared exactly, including
  // differences such as 0 and -0.
  fmt::print("\n  {:<17}{:>10}   single precision, bits {}\n", "value", d.value,
             floatBits(d.value));
  return kExitOk;
}

}  // namespace talvorn::cli
