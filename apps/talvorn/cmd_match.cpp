// talvorn match: engine against engine, with a progress bar on a terminal and a table of results.
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>

#include "cli.hpp"
#include "commands.hpp"
#include "match.hpp"

namespace talvorn::cli {

namespace {

constexpr int kBarWidth = 30;

void drawProgress(int done, int games) {
  const int filled = games == 0 ? kBarWidth : done * kBarWidth / games;
  fmt::print(stderr, "\r[{}{}] {}/{} games", std::string(static_cast<std::size_t>(filled), '#'),
             std::string(static_cast<std::size_t>(kBarWidth - filled), '-'), done, games);
  if (done == games) fmt::print(stderr, "\r{}\r", std::string(kBarWidth + 30, ' '));
  std::fflush(stderr);
}

struct Summary {
  int foxWins = 0;
  int geeseWins = 0;
  int draws = 0;
  int moves = 0;
  int shortest = 0;
  int longest = 0;
  SideTime fox;
  SideTime geese;
};

Summary summarise(const std::vector<MatchGame>& games) {
  Summary s;
  s.shortest = games.empty() ? 0 : std::numeric_limits<int>::max();
  for (const MatchGame& g : games) {
    const int length = static_cast<int>(g.record.turns.size());
    switch (g.record.outcome.winner) {
      case game::Winner::Fox:
        ++s.foxWins;
        break;
      case game::Winner::Geese:
        ++s.geeseWins;
        break;
      default:
        ++s.draws;
        break;
    }
    s.moves += length;
    s.shortest = std::min(s.shortest, length);
    s.longest = std::max(s.longest, length);
    s.fox.seconds += g.fox.seconds;
    s.fox.moves += g.fox.moves;
    s.geese.seconds += g.geese.seconds;
    s.geese.moves += g.geese.moves;
  }
  return s;
}

std::string perMove(const SideTime& t) {
  if (t.moves == 0) return "-";
  return fmt::format("{:.1f} ms", 1000.0 * t.seconds / t.moves);
}

void printTable(const MatchOptions& o, const Summary& s, double wall) {
  const auto share = [&](int n) { return 100.0 * n / o.games; };
  fmt::print(
      "fox level {} against geese level {}: {} game{}, seed {}, {} random opening moves, "
      "draw after {} moves\n",
      o.foxLevel, o.geeseLevel, o.games, o.games == 1 ? "" : "s", o.seed, o.opening, o.maxMoves);
  if (!o.allowStepBack) fmt::print("the engine's geese never step a goose straight back\n");
  fmt::print("\n  {:<14}{:>6}{:>9}\n", "result", "games", "share");
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "fox wins", s.foxWins, share(s.foxWins));
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "geese wins", s.geeseWins, share(s.geeseWins));
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n\n", "draws", s.draws, share(s.draws));
  fmt::print("  average game length  {:.1f} moves (shortest {}, longest {})\n",
             static_cast<double>(s.moves) / o.games, s.shortest, s.longest);
  fmt::print("  time per move        fox {}, geese {}\n", perMove(s.fox), perMove(s.geese));
  fmt::print("  wall time            {:.1f} s on {} job{}\n", wall, o.jobs, o.jobs == 1 ? "" : "s");
}

void writeRecordFile(const std::string& path, const std::vector<MatchGame>& games) {
  std::vector<game::GameRecord> records;
  records.reserve(games.size());
  for (const MatchGame& g : games)
    records.push_back(g.record);
  std::ofstream out(path);
  game::writeRecords(out, records);
  out.flush();
  if (!out) throw UsageError("--record: cannot write " + path);
}

std::uint64_t seedOption(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError("--seed: '" + text + "' is not a whole number from 0 to 2^64 - 1");
  return seed;
}

}  // namespace

int runMatch(const MatchOptions& o) {
  if (!o.record.empty()) {
    std::ofstream probe(o.record);
    if (!probe) throw UsageError("--record: cannot write " + o.record);
  }
  const MatchSettings settings{o.foxLevel, o.geeseLevel, seedOption(o.seed),
                               o.opening,  o.maxMoves,   !o.allowStepBack};
  const bool bar = stderrIsTerminal();
  const auto begin = std::chrono::steady_clock::now();
  const std::vector<MatchGame> games = playMatch(settings, o.games, o.jobs, [&](int done) {
    if (bar) drawProgress(done, o.games);
  });
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  printTable(o, summarise(games), wall);
  if (!o.record.empty()) {
    writeRecordFile(o.record, games);
    fmt::print("\nevery game's moves are in {}; show one with: talvorn replay {} --game 1\n",
               o.record, o.record);
  }
  return kExitOk;
}

}  // namespace talvorn::cli
