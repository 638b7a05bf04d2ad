#include "talvorn/solve/play.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

namespace talvorn::solve {

namespace {

// What Tables::whyNotCovered ends the sentence of a layer that talvorn solve builds with: a
// missing layer, and a foreign or damaged file.
constexpr std::string_view kAdvice[] = {" (build it with: ", "; rebuild it with: "};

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
int holdingReplies(const Tables& tables, const game::Position& position) {
  if (position.gooseCount() < tables.foxWinsBelow()) return 0;
  const std::optional<Probe> value = tables.probe(position);
  if (!value) return 0;
  const std::vector<PerfectMove> replies = tables.rankMoves(position);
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

}  // namespace

std::vector<PerfectMove> rankForPlay(const Tables& tables, const game::Position& position,
                                     const std::vector<game::Position>& seen) {
  // Below the fox's winning line the game is over, whatever moves the board still has.
  if (position.gooseCount() < tables.foxWinsBelow()) return {};
  std::vector<PerfectMove> ranked = tables.rankMoves(position);
  struct Keyed {
    PerfectMove move;
    bool returns = false;
    int holding = 0;
  };
  std::vector<PerfectMove> out;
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

std::string solveCommand(const std::filesystem::path& directory, int geese, int foxWinsBelow) {
  return solveCommand(directory, geese, game::kStandardRules.withFoxWinsBelow(foxWinsBelow));
}

std::string solveCommand(const std::filesystem::path& directory, int geese,
                         const game::Rules& rules) {
  std::string command = "talvorn solve --geese " + std::to_string(geese);
  if (rules.foxWinsBelow != kFewestGeese)
    command += " --fox-wins-below " + std::to_string(rules.foxWinsBelow);
  return command + movementOptions(rules) + " --tables " + shellWord(directory.string());
}

std::string movementOptions(const game::Rules& rules) {
  std::string options;
  const auto standard = game::ruleValues(game::kStandardRules);
  const auto mine = game::ruleValues(tableRules(rules));
  for (std::size_t k = 0; k < mine.size(); ++k) {
    if (mine[k] != standard[k] && mine[k].first != "fox-wins-below")
      options += " --rule " + mine[k].first + "=" + mine[k].second;
  }
  return options;
}

std::string missingTables(const Tables& tables, const game::Position& position) {
  const int geese = position.gooseCount();
  if (position.foxCount() != 1 || geese > tables.mostGeese()) return tables.whyNotCovered(position);
  for (int layer = geese; layer >= tables.foxWinsBelow(); --layer) {
    std::string why = tables.whyNotCovered(layerProbe(layer));
    if (why.empty()) continue;
    // The layer's own advice builds that layer; this names what the whole position needs. A
    // file that no solve replaces (one that cannot be read, or not a regular file) gets none.
    for (const std::string_view advice : kAdvice) {
      const auto at = why.find(advice);
      if (at == std::string::npos) continue;
      why.erase(at);
      return why + "; " + solveCommand(tables.directory(), geese, tables.rules()) +
             " builds what this position needs";
    }
    return why;
  }
  return {};
}

}  // namespace talvorn::solve
