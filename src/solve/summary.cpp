#include "talvorn/solve/summary.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "table_file.hpp"

namespace talvorn::solve {

namespace {

// A game::Rules has no order of its own; its text names it once.
using RulesKey = std::string;

RulesKey keyOf(const game::Rules& rules) {
  return game::rulesText(tableRules(rules));
}

// The sound layers in the directory, by the rules their headers name.
std::map<RulesKey, RulesSummary> layersIn(const std::filesystem::path& directory) {
  std::map<RulesKey, RulesSummary> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().extension() != ".tbl") continue;
    const std::optional<LayerShape> shape = shapeInFile(entry.path());
    // A file under another layer's name is not that layer: the lookups would refuse it.
    if (!shape || entry.path().filename() != layerFileName(shape->geese, shape->rules)) continue;
    RulesSummary& summary = found[keyOf(shape->rules)];
    summary.rules = shape->rules;
    summary.layers.push_back(shape->geese);
  }
  for (auto& [key, summary] : found)
    std::sort(summary.layers.begin(), summary.layers.end());
  return found;
}

// Probe's order for the side to move: a faster win first, a slower loss first.
bool better(const Probe& a, const Probe& b) {
  const auto rank = [](const Probe& p) {
    if (p.value == Value::Win) return std::pair<int, int>{2, p.moves >= 0 ? -p.moves : -1000};
    if (p.value == Value::Draw) return std::pair<int, int>{1, 0};
    return std::pair<int, int>{0, p.moves};
  };
  return rank(a) > rank(b);
}

Probe forMover(const Probe& reply) {
  Probe mine{Value::Draw, -1};
  if (reply.value == Value::Win) mine.value = Value::Loss;
  if (reply.value == Value::Loss) mine.value = Value::Win;
  if (reply.moves >= 0) mine.moves = reply.moves + 1;
  return mine;
}

StartValue valueAt(const Tables& tables, const game::Rules& rules, const game::Position& start) {
  StartValue v;
  v.rules = rules;
  v.toMove = start.toMove;
  v.foxSquare = start.foxSquare();
  if (v.foxSquare >= 0) {
    v.value = tables.probe(start);
    if (!v.value) v.missing = tables.whyNotCovered(start);
    return v;
  }
  // The fox places itself: its best square, from the values after each placement.
  v.foxChose = true;
  for (const game::TurnPlay& t : game::turnsFrom(start, rules)) {
    const std::optional<Probe> reply = tables.probe(t.after);
    if (!reply) {
      v.value.reset();
      v.missing = tables.whyNotCovered(t.after);
      return v;
    }
    const Probe mine = forMover(*reply);
    if (!v.value || better(mine, *v.value)) {
      v.value = mine;
      v.foxSquare = t.after.foxSquare();
    }
  }
  if (!v.value) v.missing = "the fox has no square to start on";
  return v;
}

std::vector<game::Rules> startsFor(const game::Rules& solved,
                                   const std::optional<game::Rules>& asked) {
  std::vector<game::Rules> starts;
  if (asked && keyOf(*asked) == keyOf(solved)) starts.push_back(*asked);
  for (const std::string& name : game::rulePresetNames()) {
    const game::Rules preset = game::rulesPreset(name).withFoxWinsBelow(solved.foxWinsBelow);
    if (keyOf(preset) == keyOf(solved) &&
        std::find(starts.begin(), starts.end(), preset) == starts.end())
      starts.push_back(preset);
  }
  if (starts.empty()) starts.push_back(solved);  // the standard start, moving as solved
  return starts;
}

std::vector<StartValue> everyFoxStart(const std::filesystem::path& directory) {
  const Tables tables(directory, game::kStandardRules);
  std::vector<StartValue> values;
  for (int square = 0; square < kSquareCount; ++square) {
    if ((game::kStandardRules.startGeese & game::squareBit(square)) != 0) continue;
    for (const game::Side first : {game::Side::Geese, game::Side::Fox}) {
      game::Rules rules = game::kStandardRules;
      rules.foxStart = square;
      rules.firstToMove = first;
      values.push_back(valueAt(tables, rules, game::startPosition(rules)));
    }
  }
  return values;
}

}  // namespace

std::vector<RulesSummary> summarizeTables(const std::filesystem::path& directory,
                                          const std::optional<game::Rules>& asked) {
  std::vector<RulesSummary> summaries;
  for (auto& [key, summary] : layersIn(directory)) {
    for (const game::Rules& rules : startsFor(summary.rules, asked)) {
      // The lookups take positions of up to the start's geese.
      const Tables tables(directory, rules);
      summary.starts.push_back(valueAt(tables, rules, game::startPosition(rules)));
    }
    if (summary.rules == game::kStandardRules) summary.foxStarts = everyFoxStart(directory);
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

}  // namespace talvorn::solve
