// talvorn match: engine against engine, with a progress bar on a terminal and a table of results.
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "cli.hpp"
#include "commands.hpp"
#include "interrupt.hpp"
#include "match.hpp"
#include "record_file.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

constexpr int kBarWidth = 30;

// Redraws the bar in place: the carriage return goes back to the line's start and no newline
// follows. With 3 of 8 games done, 3 * 30 / 8 gives 11 filled cells and 19 dashes; zero games
// count as a full bar, which avoids dividing by zero. When done equals games the line is
// overwritten with spaces, so the table starts on an empty line.
void drawProgress(int done, int games) {
  const int filled = games == 0 ? kBarWidth : done * kBarWidth / games;
  fmt::print(stderr, "\r[{}{}] {}/{} games", std::string(static_cast<std::size_t>(filled), '#'),
             std::string(static_cast<std::size_t>(kBarWidth - filled), '-'), done, games);
  if (done == games) fmt::print(stderr, "\r{}\r", std::string(kBarWidth + 30, ' '));
  std::fflush(stderr);
}

// The results so far, gathered game by game so that nothing of a game is kept once it is counted.
struct Summary {
  int games = 0;
  int foxWins = 0;
  int geeseWins = 0;
  int draws = 0;
  long long moves = 0;
  int shortest = 0;
  int longest = 0;
  SideTime fox;
  SideTime geese;

  // Counts one finished game; a winner that is neither fox nor geese counts as a draw.
  void add(const MatchGame& g) {
    const int length = static_cast<int>(g.record.turns.size());
    switch (g.record.outcome.winner) {
      case game::Winner::Fox:
        ++foxWins;
        break;
      case game::Winner::Geese:
        ++geeseWins;
        break;
      default:
        ++draws;
        break;
    }
    // The first game sets the minimum, since the initial 0 would otherwise win every comparison.
    // This is why games is increased only afterwards. Lengths 40, 25 and 60 leave shortest at 25
    // and longest at 60.
    shortest = games == 0 ? length : std::min(shortest, length);
    longest = std::max(longest, length);
    ++games;
    moves += length;
    fox.seconds += g.fox.seconds;
    fox.moves += g.fox.moves;
    geese.seconds += g.geese.seconds;
    geese.moves += g.geese.moves;
  }
};

// Mean thinking time: 2.5 seconds over 50 moves gives "50.0 ms". A side without moves gets a dash
// instead of a division by zero.
std::string perMove(const SideTime& t) {
  if (t.moves == 0) return "-";
  return fmt::format("{:.1f} ms", 1000.0 * t.seconds / t.moves);
}

void printTable(const MatchOptions& o, const Summary& s, double wall) {
  // Shares are taken of the games finished, not of those asked for: 3 wins in 12 finished games
  // are 25.0% even if 20 were requested.
  const auto share = [&](int n) { return s.games == 0 ? 0.0 : 100.0 * n / s.games; };
  fmt::print(
      "fox level {} against geese level {}: {} game{}, seed {}, {} random opening moves, "
      "draw after {} moves\n",
      o.foxLevel, o.geeseLevel, o.games, o.games == 1 ? "" : "s", o.seed, o.opening, o.maxMoves);
  if (!o.allowStepBack) fmt::print("the engine's geese never step a goose straight back\n");
  if (s.games < o.games) {
    fmt::print("interrupted: the table counts the {} game{} finished\n", s.games,
               s.games == 1 ? "" : "s");
  }
  fmt::print("\n  {:<14}{:>6}{:>9}\n", "result", "games", "share");
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "fox wins", s.foxWins, share(s.foxWins));
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "geese wins", s.geeseWins, share(s.geeseWins));
  fmt::print("  {:<14}{:>6}{:>8.1f}%\n\n", "draws", s.draws, share(s.draws));
  if (s.games > 0) {
    fmt::print("  average game length  {:.1f} moves (shortest {}, longest {})\n",
               static_cast<double>(s.moves) / s.games, s.shortest, s.longest);
  }
  fmt::print("  time per move        fox {}, geese {}\n", perMove(s.fox), perMove(s.geese));
  fmt::print("  wall time            {:.1f} s on {} job{}\n", wall, o.jobs, o.jobs == 1 ? "" : "s");
}

// The whole text must be digits. Parsing "12x" stops before the x, so the end check rejects it; a
// minus sign or a value of 2^64 or more is refused by from_chars itself.
std::uint64_t seedOption(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size())
    throw UsageError("--seed: " + game::quote(text) + " is not a whole number from 0 to 2^64 - 1");
  return seed;
}

}  // namespace

int runMatch(const MatchOptions& o) {
  // The seed is parsed here, ahead of the record file, so a bad seed throws before that file is
  // set up.
  const MatchSettings settings{o.foxLevel, o.geeseLevel, seedOption(o.seed),
                               o.opening,  o.maxMoves,   !o.allowStepBack};
  catchInterrupts();
  std::optional<RecordFile> record;
  if (!o.record.empty()) record.emplace("--record", o.record);
  const bool bar = stderrIsTerminal();
  if (bar) drawProgress(0, o.games);
  Summary summary;
  int firstRecorded = 0;
  const auto begin = std::chrono::steady_clock::now();
  // The callback changes the summary, the record and the bar without a lock, so playMatch must not
  // run it on two threads at once.
  const bool complete = playMatch(settings, o.games, o.jobs, interrupted, [&](MatchGame&& g) {
    summary.add(g);
    if (record) record->add(g.record);
    // Zero stands for no game seen yet. The number kept is that of the first game delivered, which
    // the replay hint below uses as its example.
    if (firstRecorded == 0) firstRecorded = g.record.number;
    if (bar) drawProgress(summary.games, o.games);
  });
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // An interrupted match never reached the last game, so the bar is still on screen; passing equal
  // counts makes drawProgress erase it.
  if (bar && !complete) drawProgress(o.games, o.games);
  printTable(o, summary, wall);
  if (record && record->games() > 0) {
    fmt::print("\n{} in {}; show one with: talvorn replay {} --game {}\n",
               complete ? "every game's moves are" : "the finished games' moves are", o.record,
               o.record, firstRecorded);
  }
  // The status is chosen last, so an interrupted match still reports its finished games.
  if (!complete) return interruptedStatus();
  return kExitOk;
}

}  // namespace talvorn::cli
