// talvorn eval: the static evaluation of one position, term by term, as the engine computes it.
#include <fmt/core.h>

#include "board_view.hpp"
#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/requests/answers.hpp"
#include "talvorn/requests/perfect.hpp"

namespace talvorn::cli {

namespace {

using namespace requests;

void printTerms(const std::vector<EvaluationTerm>& terms) {
  for (const EvaluationTerm& term : terms) {
    // A term of -0 adds nothing; it is shown as 0.
    const float shown = term.value == 0 ? 0.0f : term.value;
    // A term left out of the sum gets a dash in place of its number, in the same ten columns, and
    // its reason is still printed.
    const std::string value =
        term.counted ? fmt::format("{:>10}", shown) : fmt::format("{:>10}", "-");
    fmt::print("  {:<17}{}   {}\n", term.name, value, term.reason);
  }
}

// The position's value in the tables: asked for with --tables or --fox-wins-below (and then the
// tables must hold it), or looked up unasked when the default directory exists.
struct TableValue {
  // False leaves perfect play out of the output altogether; true without a probe prints the reason
  // in `missing`.
  bool consulted = false;
  std::string directory;
  int foxWinsBelow = kFewestGeese;
  std::optional<solve::Probe> probe;
  std::string missing;  // why the tables do not hold it
};

// Naming either option counts as asking. A position the tables do not hold then ends the command,
// while an unasked lookup only records the reason and lets the evaluation go on.
TableValue tableValue(const EvalOptions& o, const game::Position& position) {
  const bool asked = !o.tables.empty() || o.foxWinsBelow.has_value();
  TableValue v;
  if (!asked && !defaultTablesPresent()) return v;
  const std::unique_ptr<solve::Tables> tables = openTables(
      {o.tables, game::kStandardRules.withFoxWinsBelow(o.foxWinsBelow.value_or(kFewestGeese))});
  v.consulted = true;
  // Taken from the opened tables and not from the options, so the output names what was really
  // consulted, and set before the lookup so that they are there even if it fails.
  v.directory = tables->directory().string();
  v.foxWinsBelow = tables->foxWinsBelow();
  try {
    v.probe = perfectValue(*tables, position);
  } catch (const TablesUnavailable& e) {
    if (asked) throw;
    v.missing = e.what();
  }
  return v;
}

// Without a probe, `value` and `moves` are still present, as null, and `missing` holds the reason;
// with one, `missing` is null.
nlohmann::json tableValueJson(const TableValue& v) {
  nlohmann::json out =
      v.probe ? probeJson(*v.probe) : nlohmann::json{{"value", nullptr}, {"moves", nullptr}};
  out["tables"] = v.directory;
  out["fox_wins_below"] = v.foxWinsBelow;
  out["missing"] = v.probe ? nlohmann::json(nullptr) : nlohmann::json(v.missing);
  return out;
}

}  // namespace

int runEval(const EvalOptions& o) {
  const EvalQuery query{positionArgument(o.position, o.side), o.level, o.geeseEvalMode};
  // Looked up before anything is printed, so that a failure over requested tables leaves no
  // partial output.
  const TableValue table = tableValue(o, query.position);
  Engine engine;
  const EvalAnswer answer = evaluate(engine, query);
  if (o.json) {
    nlohmann::json out = evalAnswer(query, answer);
    // The key appears only if tables were consulted, so its absence differs from a position they
    // do not hold.
    if (table.consulted) out["perfect"] = tableValueJson(table);
    fmt::print("{}\n", out.dump());
    return kExitOk;
  }
  const game::Position& position = query.position;
  const EvaluationDetail& d = answer.detail;
  BoardView view;
  view.colour = colourWanted(o.noColour);
  fmt::print("{}\n", drawBoard(position, view));
  fmt::print("position  {}\n", game::formatPosition(position));
  // The geese eval mode is named only when the geese are to move.
  fmt::print("seen by   the {} (search depth {}{})\n\n", game::sideName(position.toMove),
             answer.searchDepth,
             position.toMove == game::Side::Fox
                 ? ""
                 : fmt::format(", geese eval mode {}", o.geeseEvalMode));
  printTerms(d.terms);
  if (d.decidedByTrap) fmt::print("\n  the fox trap fits so well that it alone decides\n");
  // The bits allow an exact comparison of two results, which rounded decimals would not.
  fmt::print("\n  {:<17}{:>10}   single precision, bits {}\n", "value", d.value,
             floatBits(d.value));
  if (table.consulted) {
    fmt::print("\n  {:<17}{}\n", "perfect play",
               table.probe ? positionValueText(position, *table.probe)
                           : "not in the tables: " + table.missing);
    fmt::print("  {:<17}{} (the fox wins below {} geese)\n", "tables", table.directory,
               table.foxWinsBelow);
  }
  return kExitOk;
}

}  // namespace talvorn::cli
