/*
 * Answers questions about perfect play from a set of tables: it opens them, looks up a position's
 * value, ranks the moves, and words the results as text or JSON. The main path is perfectAnswer,
 * which checks coverage, takes the value and the ranking, and explains the end of the game when no
 * move is ranked; perfectAnswerJson writes what it returns. Gaps in coverage go through
 * unavailable, which throws TablesUnavailable, and tryPerfectAnswer turns that into an empty
 * result. A negative count of moves in a Probe stands for an unknown distance.
 */
#include "talvorn/requests/perfect.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "talvorn/game/notation.hpp"
#include "talvorn/requests/errors.hpp"

namespace talvorn::requests {

using solve::Probe;
using solve::Value;

// The given threshold fills in only for rules still at kFewestGeese; rules that already carry
// another threshold keep it, and so do all rules when none is given.
game::Rules rulesWithThreshold(game::Rules rules, std::optional<int> foxWinsBelow) {
  if (foxWinsBelow && rules.foxWinsBelow == kFewestGeese) rules.foxWinsBelow = *foxWinsBelow;
  return rules;
}

std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting) {
  const std::filesystem::path directory = setting.directory.empty()
                                              ? solve::Tables::defaultDirectory()
                                              : std::filesystem::path(setting.directory);
  return std::make_unique<solve::Tables>(directory, setting.rules);
}

bool defaultTablesPresent() {
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // path counts as no tables.
  return std::filesystem::is_directory(solve::Tables::defaultDirectory(), error);
}

std::string probeText(const Probe& probe) {
  const char* name = probe.value == Value::Win    ? "a win"
                     : probe.value == Value::Loss ? "a loss"
                                                  : "a draw";
  if (probe.value == Value::Draw || probe.moves < 0) return name;
  return fmt::format("{} in {}", name, game::movesText(probe.moves));
}

std::string positionValueText(const game::Position& position, const Probe& probe) {
  const std::string side = game::sideName(position.toMove);
  if (probe.value == Value::Draw) return "a draw, neither side can force a win";
  // Zero moves means the game has ended here, so a win belongs to the side to move and a loss to
  // its opponent: a loss in 0 with the fox to move is a win for the geese.
  if (probe.moves == 0) {
    const std::string winner = game::sideName(
        probe.value == Value::Win ? position.toMove : game::opponent(position.toMove));
    return "the game is over: the " + winner + " ha" + (winner == "fox" ? "s" : "ve") + " won";
  }
  const std::string verb = probe.value == Value::Win ? (side == "fox" ? "wins" : "win")
                                                     : (side == "fox" ? "loses" : "lose");
  std::string text = fmt::format("the {} to move {}", side, verb);
  if (probe.moves > 0) text += " in " + game::movesText(probe.moves);
  return text + " with best play on both sides";
}

nlohmann::json probeJson(const Probe& probe) {
  return {{"value", solve::valueName(probe.value)},
          {"moves", probe.moves >= 0 ? nlohmann::json(probe.moves) : nlohmann::json(nullptr)}};
}

nlohmann::json perfectMoveJson(const solve::PerfectMove& move) {
  nlohmann::json captured = nlohmann::json::array();
  for (const game::Action& action : move.turn.actions) {
    if (action.isCapture()) captured.push_back(action.over);
  }
  nlohmann::json out = probeJson(move.result);
  out["notation"] = game::formatTurn(move.turn);
  // A turn may hold several jumps, so the move runs from the first action's start to the last
  // action's landing square; the turn must have at least one action.
  out["from"] = move.turn.actions.front().from;
  out["to"] = move.turn.actions.back().to;
  out["captured"] = captured;
  return out;
}

namespace {

[[noreturn]] void unavailable(const solve::Tables& tables, const game::Position& position,
                              std::string why) {
  // An empty reason means no table file was named as missing, so the tables are asked about this
  // position instead.
  if (why.empty()) why = tables.whyNotCovered(position);
  const bool game = position.foxCount() == 1 && position.gooseCount() <= kStartGeese;
  throw TablesUnavailable(game ? TablesUnavailable::Reason::LayerUnavailable
                               : TablesUnavailable::Reason::NotAGamePosition,
                          why);
}

}  // namespace

solve::Probe perfectValue(const solve::Tables& tables, const game::Position& position) {
  if (const std::optional<Probe> value = tables.probe(position)) return *value;
  unavailable(tables, position, solve::missingTables(tables, position));
}

PerfectAnswer perfectAnswer(const solve::Tables& tables, const game::Position& position,
                            const std::vector<game::Position>& seen) {
  if (std::string why = solve::missingTables(tables, position); !why.empty())
    unavailable(tables, position, std::move(why));
  // The end is judged by the threshold the tables were opened with, which is the one their values
  // follow.
  const game::Rules rules = game::kStandardRules.withFoxWinsBelow(tables.foxWinsBelow());
  PerfectAnswer answer{
      position, perfectValue(tables, position), solve::rankForPlay(tables, position, seen), {}};
  if (!answer.ranked.empty()) return answer;
  const game::Outcome ended = game::positionOutcome(position, rules);
  if (!ended.over()) {
    // Moves there are, but a reply could not be looked up: a block found damaged on the way.
    for (const game::TurnPlay& turn : game::turnsFrom(position, rules)) {
      // Names the first reply that is not covered. The empty reason makes unavailable look up the
      // cause for that reply, not for the position asked about.
      if (!tables.covers(turn.after)) unavailable(tables, turn.after, {});
    }
  }
  answer.endReason = game::explainEnd(ended, rules);
  return answer;
}

std::optional<PerfectAnswer> tryPerfectAnswer(const solve::Tables& tables,
                                              const game::Position& position,
                                              const std::vector<game::Position>& seen) {
  try {
    return perfectAnswer(tables, position, seen);
  } catch (const TablesUnavailable&) {
    return std::nullopt;
  }
}

nlohmann::json perfectAnswerJson(const solve::Tables& tables, const PerfectAnswer& answer) {
  const bool found = !answer.ranked.empty();
  nlohmann::json ranked = nlohmann::json::array();
  for (const solve::PerfectMove& move : answer.ranked)
    ranked.push_back(perfectMoveJson(move));
  nlohmann::json out = probeJson(answer.value);
  out["position"] = game::formatPosition(answer.position);
  out["side"] = game::sideName(answer.position.toMove);
  out["perfect"] = true;
  out["tables"] = tables.directory().string();
  out["fox_wins_below"] = tables.foxWinsBelow();
  out["found"] = found;
  out["status"] = found ? "move found" : answer.endReason;
  out["move"] = found ? perfectMoveJson(answer.ranked.front()) : nlohmann::json(nullptr);
  out["ranked"] = ranked;
  out["chosen_by"] = solve::kPlayChoice;
  return out;
}

}  // namespace talvorn::requests
