/*
 * Puts the solved tables' answers into words and JSON. perfectAnswer() does the whole job for one
 * position: it checks that the tables can answer, looks up the value, ranks the moves and builds
 * one object from them. probeJson() supplies the value and distance that both the position's
 * object and each move's object start from. A negative distance stands for one that is not known,
 * and the text and JSON each leave it out in their own way.
 */
#include "perfect.hpp"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "cli.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

using solve::Probe;
using solve::Value;

std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting) {
  const std::filesystem::path directory = setting.directory.empty()
                                              ? solve::Tables::defaultDirectory()
                                              : std::filesystem::path(setting.directory);
  return std::make_unique<solve::Tables>(directory, setting.foxWinsBelow);
}

// The error_code form makes a missing or unreadable directory give false instead of throwing. What
// the directory contains is not looked at.
bool defaultTablesPresent() {
  std::error_code error;
  return std::filesystem::is_directory(solve::Tables::defaultDirectory(), error);
}

std::string probeText(const Probe& probe) {
  const char* name = probe.value == Value::Win    ? "a win"
                     : probe.value == Value::Loss ? "a loss"
                                                  : "a draw";
  // A win with moves 7 names its distance, while one with moves -1 is just "a win".
  if (probe.value == Value::Draw || probe.moves < 0) return name;
  return fmt::format("{} in {}", name, movesText(probe.moves));
}

// The value is seen from the side to move. The fox takes a singular verb and the geese a plural
// one, hence the comparisons with "fox".
std::string positionValueText(const game::Position& position, const Probe& probe) {
  const std::string side = game::sideName(position.toMove);
  if (probe.value == Value::Draw) return "a draw, neither side can force a win";
  // Zero moves means that the game is already decided: a loss at 0 with the geese to move reads
  // "the game is over: the fox has won".
  if (probe.moves == 0) {
    const std::string winner = game::sideName(
        probe.value == Value::Win ? position.toMove : game::opponent(position.toMove));
    return "the game is over: the " + winner + " ha" + (winner == "fox" ? "s" : "ve") + " won";
  }
  const std::string verb = probe.value == Value::Win ? (side == "fox" ? "wins" : "win")
                                                     : (side == "fox" ? "loses" : "lose");
  std::string text = fmt::format("the {} to move {}", side, verb);
  if (probe.moves > 0) text += " in " + movesText(probe.moves);
  return text + " with best play on both sides";
}

// Only the sign of `moves` decides on null, not the value, so a draw comes out as null when its
// probe carries a negative distance.
nlohmann::json probeJson(const Probe& probe) {
  return {{"value", solve::valueName(probe.value)},
          {"moves", probe.moves >= 0 ? nlohmann::json(probe.moves) : nlohmann::json(nullptr)}};
}

// The turn must hold at least one action. A capture sequence is one move here: `from` is where its
// first jump starts, `to` is where its last one lands, and `captured` lists the geese in the order
// taken.
nlohmann::json perfectMoveJson(const solve::PerfectMove& move) {
  nlohmann::json captured = nlohmann::json::array();
  for (const game::Action& action : move.turn.actions) {
    if (action.isCapture()) captured.push_back(action.over);
  }
  nlohmann::json out = probeJson(move.result);
  out["notation"] = game::formatTurn(move.turn);
  out["from"] = move.turn.actions.front().from;
  out["to"] = move.turn.actions.back().to;
  out["captured"] = captured;
  return out;
}

// Call it for a finished game only, as it does not check. The goose count comes first because too
// few geese decide the game whoever is to move; after that, the side to move is the one that is
// stuck.
std::string gameOverReason(const game::Position& position, int foxWinsBelow) {
  if (position.gooseCount() < foxWinsBelow)
    return fmt::format("fewer than {} geese are left, so the fox has won", foxWinsBelow);
  return position.toMove == game::Side::Fox
             ? "the fox is trapped: it can neither step nor capture, so the geese have won"
             : "the geese cannot move, so the fox has won";
}

nlohmann::json perfectAnswer(const solve::Tables& tables, const game::Position& position,
                             const std::vector<game::Position>& seen) {
  // Asked before the probe so that absent tables are reported as such; a position that still has
  // no value gets the second message.
  if (const std::string why = solve::missingTables(tables, position); !why.empty())
    throw UsageError(why);
  const std::optional<Probe> value = tables.probe(position);
  if (!value) throw UsageError(tables.whyNotCovered(position));
  const std::vector<solve::PerfectMove> moves = solve::rankForPlay(tables, position, seen);
  const bool found = !moves.empty();
  nlohmann::json ranked = nlohmann::json::array();
  for (const solve::PerfectMove& move : moves)
    ranked.push_back(perfectMoveJson(move));
  nlohmann::json out = probeJson(*value);
  out["position"] = game::formatPosition(position);
  out["side"] = game::sideName(position.toMove);
  out["perfect"] = true;
  out["tables"] = tables.directory().string();
  out["fox_wins_below"] = tables.foxWinsBelow();
  out["found"] = found;
  out["status"] = found ? "move found" : gameOverReason(position, tables.foxWinsBelow());
  // The first of the ranking is the move to play, so `move` and the first entry of `ranked` agree.
  out["move"] = found ? perfectMoveJson(moves.front()) : nlohmann::json(nullptr);
  out["ranked"] = ranked;
  out["chosen_by"] = solve::kPlayChoice;
  return out;
}

}  // namespace talvorn::cli
