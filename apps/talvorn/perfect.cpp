#include "perfect.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "cli.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

using solve::Probe;
using solve::Value;

bool isCapture(const game::Turn& turn) {
  return !turn.actions.empty() && turn.actions.front().isCapture();
}

game::Position after(game::Position position, const game::Turn& turn) {
  for (const game::Action& action : turn.actions)
    game::applyAction(position, action);
  position.toMove = game::opponent(position.toMove);
  return position;
}

// A position with the fox and `geese` geese: enough to ask the tables for that layer.
game::Position layerProbe(int geese) {
  game::Position p;
  p.squares.fill(game::Piece::Empty);
  p.squares[0] = game::Piece::Fox;
  for (int s = 1; s <= geese; ++s)
    p.squares[s] = game::Piece::Goose;
  return p;
}

// How many of the opponent's replies keep the value it was left with: the fewer, the more ways
// it has to go wrong. A game already over leaves it none.
int holdingReplies(const solve::Tables& tables, const game::Position& position) {
  if (position.gooseCount() < tables.foxWinsBelow()) return 0;
  const std::optional<Probe> value = tables.probe(position);
  if (!value) return 0;
  const std::vector<solve::PerfectMove> replies = tables.rankMoves(position);
  return static_cast<int>(std::count_if(replies.begin(), replies.end(),
                                        [&](const auto& r) { return r.result == *value; }));
}

// A word as the shell reads it back: quoted when it holds anything but plain path characters.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 ||
           std::string_view("/._-+=:,@%~").find(c) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The talvorn solve command that builds every layer a game from `geese` geese needs.
std::string solveCommand(const solve::Tables& tables, int geese) {
  std::string command = fmt::format("talvorn solve --geese {}", geese);
  if (tables.foxWinsBelow() != kFewestGeese)
    command += fmt::format(" --fox-wins-below {}", tables.foxWinsBelow());
  return command + " --tables " + shellWord(tables.directory().string());
}

// The tables' own sentence, without the advice it may end with: ours names the exact command.
std::string withoutAdvice(std::string why) {
  if (const auto advice = why.find(" (build it with"); advice != std::string::npos)
    why.erase(advice);
  return why;
}

}  // namespace

std::unique_ptr<solve::Tables> openTables(const TablesSetting& setting) {
  const std::filesystem::path directory = setting.directory.empty()
                                              ? solve::Tables::defaultDirectory()
                                              : std::filesystem::path(setting.directory);
  return std::make_unique<solve::Tables>(directory, setting.foxWinsBelow);
}

bool defaultTablesPresent() {
  std::error_code error;
  return std::filesystem::is_directory(solve::Tables::defaultDirectory(), error);
}

std::string missingTables(const solve::Tables& tables, const game::Position& position) {
  const int geese = position.gooseCount();
  if (position.foxCount() != 1 || geese > kStartGeese) return tables.whyNotCovered(position);
  for (int layer = geese; layer >= tables.foxWinsBelow(); --layer) {
    const std::string why = tables.whyNotCovered(layerProbe(layer));
    if (!why.empty())
      return fmt::format("{}; {} builds what this position needs", withoutAdvice(why),
                         solveCommand(tables, geese));
  }
  return {};
}

std::vector<solve::PerfectMove> rankForPlay(const solve::Tables& tables,
                                            const game::Position& position,
                                            const std::vector<game::Position>& seen) {
  // Below the fox's winning line the game is over, whatever moves the board still has.
  if (position.gooseCount() < tables.foxWinsBelow()) return {};
  std::vector<solve::PerfectMove> ranked = tables.rankMoves(position);
  struct Keyed {
    solve::PerfectMove move;
    bool returns = false;
    int holding = 0;
  };
  std::vector<solve::PerfectMove> out;
  out.reserve(ranked.size());
  for (std::size_t begin = 0; begin < ranked.size();) {
    std::size_t end = begin + 1;
    while (end < ranked.size() && ranked[end].result == ranked[begin].result &&
           isCapture(ranked[end].turn) == isCapture(ranked[begin].turn))
      ++end;
    std::vector<Keyed> group;
    for (std::size_t i = begin; i < end; ++i) {
      Keyed k{std::move(ranked[i])};
      if (end - begin > 1) {
        const game::Position next = after(position, k.move.turn);
        k.returns = k.move.result.value == Value::Win &&
                    std::find(seen.begin(), seen.end(), next) != seen.end();
        k.holding = holdingReplies(tables, next);
      }
      group.push_back(std::move(k));
    }
    std::stable_sort(group.begin(), group.end(), [](const Keyed& a, const Keyed& b) {
      if (a.returns != b.returns) return b.returns;
      return a.holding < b.holding;
    });
    for (Keyed& k : group)
      out.push_back(std::move(k.move));
    begin = end;
  }
  return out;
}

std::vector<game::Position> positionsOf(const game::Game& game) {
  std::vector<game::Position> positions{game.start()};
  for (const game::Turn& turn : game.turns())
    positions.push_back(after(positions.back(), turn));
  return positions;
}

std::string probeText(const Probe& probe) {
  const char* name = probe.value == Value::Win    ? "a win"
                     : probe.value == Value::Loss ? "a loss"
                                                  : "a draw";
  if (probe.value == Value::Draw || probe.moves < 0) return name;
  return fmt::format("{} in {}", name, movesText(probe.moves));
}

std::string positionValueText(const game::Position& position, const Probe& probe) {
  const std::string side = game::sideName(position.toMove);
  if (probe.value == Value::Draw) return "a draw, neither side can force a win";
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
  out["from"] = move.turn.actions.front().from;
  out["to"] = move.turn.actions.back().to;
  out["captured"] = captured;
  return out;
}

std::string gameOverReason(const game::Position& position, int foxWinsBelow) {
  if (position.gooseCount() < foxWinsBelow)
    return fmt::format("fewer than {} geese are left, so the fox has won", foxWinsBelow);
  return position.toMove == game::Side::Fox
             ? "the fox is trapped: it can neither step nor capture, so the geese have won"
             : "the geese cannot move, so the fox has won";
}

nlohmann::json perfectAnswer(const solve::Tables& tables, const game::Position& position,
                             const std::vector<game::Position>& seen) {
  if (const std::string why = missingTables(tables, position); !why.empty()) throw UsageError(why);
  const std::optional<Probe> value = tables.probe(position);
  if (!value) throw UsageError(tables.whyNotCovered(position));
  const std::vector<solve::PerfectMove> moves = rankForPlay(tables, position, seen);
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
  out["move"] = found ? perfectMoveJson(moves.front()) : nlohmann::json(nullptr);
  out["ranked"] = ranked;
  out["chosen_by"] = kPerfectChoice;
  return out;
}

}  // namespace talvorn::cli
