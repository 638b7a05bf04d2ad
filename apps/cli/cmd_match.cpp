// talvorn match: engine against engine, with a progress bar on a terminal and the results as a
// table, as JSON or as CSV rows.
#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "cli.hpp"
#include "commands.hpp"
#include "interrupt.hpp"
#include "match.hpp"
#include "match_score.hpp"
#include "progress_line.hpp"
#include "record_file.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

namespace {

// The rules as text when they are not the standard ones: a standard match reads as it always did.
std::string variantRules(const MatchOptions& o) {
  // Comparing the rendered texts, not the options, means that options which merely spell out the
  // standard rules count as standard too. The empty result then keeps the rules line out of the
  // table and the "rules" key out of the JSON settings.
  const std::string text = game::rulesText(rulesOption(o.rules, o.ruleChanges));
  return text == game::rulesText(game::kStandardRules) ? std::string() : text;
}

using nlohmann::json;

constexpr int kBarWidth = 30;

// Once the last game is in, the bar is cleared instead of drawn full, so the report starts on a
// clean line. A match of zero games takes that way out on the very first call.
void drawProgress(front::ProgressLine& progress, int done, int games) {
  if (done == games) return progress.clear();
  progress.show(fmt::format(
      "{} {}/{} games",
      front::ProgressLine::bar(games == 0 ? 1.0 : double(done) / games, kBarWidth), done, games));
}

// The points of the --fox-level setting in one game: 1 for a win, a half for a draw.
double firstSettingScore(const MatchGame& g) {
  // In a swapped game the --fox-level setting plays the geese, so the winner has to be compared
  // with the side it really had. A swapped game won by the geese gives 1, the same result
  // unswapped gives 0.
  const game::Winner winner = g.record.outcome.winner;
  if (winner == game::Winner::Draw) return 0.5;
  const game::Winner firstSide = g.swapped ? game::Winner::Geese : game::Winner::Fox;
  return winner == firstSide ? 1 : 0;
}

// The results so far, gathered game by game so that nothing of a game is kept once it is counted.
struct Summary {
  int games = 0;
  int foxWins = 0;
  int geeseWins = 0;
  int draws = 0;
  // Sums the lengths of the whole match, hence wider than the int that holds one length.
  long long moves = 0;
  int shortest = 0;
  int longest = 0;
  SideTime fox;
  SideTime geese;
  ScoreTally first;  // of the --fox-level setting

  void add(const MatchGame& g) {
    const int length = static_cast<int>(g.record.turns.size());
    switch (g.record.outcome.winner) {
      case game::Winner::Fox:
        ++foxWins;
        break;
      case game::Winner::Geese:
        ++geeseWins;
        break;
      // Whatever is neither a fox win nor a geese win lands here, so the three counts add up to
      // games.
      default:
        ++draws;
        break;
    }
    const double score = firstSettingScore(g);
    // The score is exactly 0, 0.5 or 1, all of which a double holds exactly, so comparing with ==
    // is sound. The conditional picks the counter itself, not a copy, and the increment goes to
    // that counter.
    ++(score == 1 ? first.wins : score == 0 ? first.losses : first.draws);
    // At this point games still counts the games before this one, so 0 marks the first. Raising
    // the counter earlier would compare the first length with the initial 0 and leave shortest at
    // 0 for good.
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

std::string perMove(const SideTime& t) {
  if (t.moves == 0) return "-";
  return fmt::format("{:.1f} ms", 1000.0 * t.seconds / t.moves);
}

std::string plural(int n, const char* word) {
  return fmt::format("{} {}{}", n, word, n == 1 ? "" : "s");
}

// With pairs each setting plays both sides in turn, so the text speaks of two levels without tying
// either to the fox or the geese.
std::string settingsText(const MatchOptions& o) {
  if (o.pairs) {
    return fmt::format(
        "level {} against level {}, each opening played twice with the sides "
        "swapped",
        o.foxLevel, o.geeseLevel);
  }
  return fmt::format("fox level {} against geese level {}", o.foxLevel, o.geeseLevel);
}

// Two values can be absent, and each has its own wording. The difference is tested first because
// both later lines dereference it; the margin is read once both are known to be there.
std::string eloText(const EloEstimate& elo) {
  if (!elo.difference) return "none: one side took every point";
  if (!elo.margin) return fmt::format("{:+.1f}, margin unbounded (too few games)", *elo.difference);
  return fmt::format("{:+.1f} +- {:.1f} (95%)", *elo.difference, *elo.margin);
}

// The way a match reports: a game as it finishes, then the summary.
class MatchReport {
 public:
  // runMatch destroys the chosen report through a pointer to this base, which needs a virtual
  // destructor.
  virtual ~MatchReport() = default;
  virtual void game(const MatchGame& g) = 0;
  virtual void finish(const Summary& s, bool complete, double wall) = 0;
};

// Prints nothing while games arrive and builds the whole table in finish from the summary. It
// keeps a reference to the options and a pointer to the record file, so both must outlive it; a
// null pointer means no recording.
class TableReport : public MatchReport {
 public:
  TableReport(const MatchOptions& o, const RecordFile* record) : o_(o), record_(record) {}

  void game(const MatchGame& g) override {
    // Zero stands for "no game seen yet", so the number of the first game to arrive stays and
    // serves as the example in the replay hint.
    if (firstRecorded_ == 0) firstRecorded_ = g.record.number;
  }

  void finish(const Summary& s, bool complete, double wall) override {
    const auto share = [&](int n) { return s.games == 0 ? 0.0 : 100.0 * n / s.games; };
    fmt::print("{}: {}, seed {}, {} random opening moves, draw after {} moves\n", settingsText(o_),
               plural(o_.games, "game"), o_.seed, o_.opening, o_.maxMoves);
    if (!o_.allowStepBack) fmt::print("the engine's geese never step a goose straight back\n");
    if (const std::string rules = variantRules(o_); !rules.empty()) fmt::print("rules {}\n", rules);
    if (!complete)
      fmt::print("interrupted: the table counts the {} finished\n", plural(s.games, "game"));
    fmt::print("\n  {:<14}{:>6}{:>9}\n", "result", "games", "share");
    fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "fox wins", s.foxWins, share(s.foxWins));
    fmt::print("  {:<14}{:>6}{:>8.1f}%\n", "geese wins", s.geeseWins, share(s.geeseWins));
    fmt::print("  {:<14}{:>6}{:>8.1f}%\n\n", "draws", s.draws, share(s.draws));
    // An interrupt can come before any game has finished. The average would then divide by zero,
    // so the whole block is left out.
    if (s.games > 0) {
      fmt::print("  average game length  {:.1f} moves (shortest {}, longest {})\n",
                 static_cast<double>(s.moves) / s.games, s.shortest, s.longest);
      // A draw counts half a point: 5 wins and 3 draws in 10 games read "6.5 of 10". Without pairs
      // the --fox-level setting plays the fox throughout, so the line can simply name the fox.
      fmt::print("  score                {:g} of {} ({:.1f}%) for {}\n",
                 s.first.wins + 0.5 * s.first.draws, s.games, 100 * s.first.fraction(),
                 o_.pairs ? fmt::format("level {} (the --fox-level setting)", o_.foxLevel)
                          : std::string("the fox"));
      fmt::print("  Elo difference       {}\n", eloText(estimateElo(s.first)));
    }
    fmt::print("  time per move        fox {}, geese {}\n", perMove(s.fox), perMove(s.geese));
    fmt::print("  wall time            {:.1f} s on {}\n", wall, plural(o_.jobs, "job"));
    if (record_ != nullptr && record_->games() > 0) {
      fmt::print("\n{} in {}; show one with: talvorn replay {} --game {}\n",
                 complete ? "every game's moves are" : "the finished games' moves are",
                 game::escaped(o_.record), game::escaped(o_.record), firstRecorded_);
    }
  }

 private:
  const MatchOptions& o_;
  const RecordFile* record_;
  int firstRecorded_ = 0;
};

// The score belongs to the --fox-level setting, not to the fox, so in a swapped game it can be 1
// beside a geese win. The keys print in alphabetical order, since nlohmann::json sorts them, not
// in the order written here.
json gameJson(const MatchGame& g) {
  const game::Outcome& outcome = g.record.outcome;
  return {{"game", g.record.number},
          {"opening", g.opening},
          {"fox_level", g.record.fox.level},
          {"geese_level", g.record.geese.level},
          {"result", game::resultText(outcome)},
          {"moves", g.record.turns.size()},
          {"score", firstSettingScore(g)},
          {"fox_seconds", g.fox.seconds},
          {"geese_seconds", g.geese.seconds}};
}

json optionalJson(const std::optional<double>& value) {
  return value ? json(*value) : json(nullptr);
}

// One JSON object, written as the games finish: the settings, then the games one by one, then
// the summary, so that a long match never holds its games in memory.
class JsonReport : public MatchReport {
 public:
  // Constructing the report already prints, so it must happen before the first game. The seed
  // comes from the match settings, so the output names the one actually used.
  explicit JsonReport(const MatchOptions& o, std::uint64_t seed) {
    json settings = {{"fox_level", o.foxLevel},
                     {"geese_level", o.geeseLevel},
                     {"games", o.games},
                     {"pairs", o.pairs},
                     {"seed", seed},
                     {"opening", o.opening},
                     {"max_moves", o.maxMoves},
                     {"step_back", o.allowStepBack},
                     {"jobs", o.jobs}};
    if (const std::string rules = variantRules(o); !rules.empty()) settings["rules"] = rules;
    // Leaves both the object and the games array open; finish closes them. The doubled brace is
    // how fmt writes a single one.
    fmt::print("{{\"settings\":{},\"games\":[", settings.dump());
  }

  void game(const MatchGame& g) override {
    // The comma goes before every game but the first, since at the time of printing nobody knows
    // whether another game will follow.
    fmt::print("{}{}", first_ ? "" : ",", gameJson(g).dump());
    first_ = false;
    std::fflush(stdout);  // a reader sees each game as it finishes
  }

  // Also runs after an interrupt, so the JSON is still closed properly, and "complete": false
  // tells the reader that fewer games were played than asked for.
  void finish(const Summary& s, bool complete, double wall) override {
    const EloEstimate elo = estimateElo(s.first);
    const json summary = {
        {"complete", complete},
        {"played", s.games},
        {"fox_wins", s.foxWins},
        {"geese_wins", s.geeseWins},
        {"draws", s.draws},
        {"moves", s.moves},
        {"score",
         {{"wins", s.first.wins},
          {"draws", s.first.draws},
          {"losses", s.first.losses},
          {"fraction", s.games == 0 ? json(nullptr) : json(s.first.fraction())},
          {"elo", optionalJson(elo.difference)},
          {"elo_margin", optionalJson(elo.margin)}}},
        {"wall_seconds", wall},
    };
    fmt::print("],\"summary\":{}}}\n", summary.dump());
  }

 private:
  bool first_ = true;
};

class CsvReport : public MatchReport {
 public:
  // The header goes out before any game, and its column order has to match the arguments printed
  // in game().
  CsvReport() {
    fmt::print("game,opening,fox_level,geese_level,result,moves,score,fox_seconds,geese_seconds\n");
  }

  void game(const MatchGame& g) override {
    fmt::print("{},{},{},{},{},{},{:g},{:.6f},{:.6f}\n", g.record.number, g.opening,
               g.record.fox.level, g.record.geese.level, game::resultText(g.record.outcome),
               g.record.turns.size(), firstSettingScore(g), g.fox.seconds, g.geese.seconds);
    std::fflush(stdout);
  }

  // Rows are all there is, so an interrupted match shows in the exit status and not in the output.
  void finish(const Summary&, bool, double) override {}
};

}  // namespace

int runMatch(const MatchOptions& o) {
  // With 5 games the third opening would be played once, with no game from the other side to
  // balance it.
  if (o.pairs && o.games % 2 != 0)
    throw UsageError("--pairs: --games must be even, each opening being played twice");
  // The values are matched to the fields by position, so their order must follow MatchSettings.
  // Note that the step-back option goes in negated.
  const MatchSettings settings{o.foxLevel,
                               o.geeseLevel,
                               seedOption(o.seed),
                               o.opening,
                               o.maxMoves,
                               !o.allowStepBack,
                               o.pairs,
                               rulesOption(o.rules, o.ruleChanges)};
  catchInterrupts();
  // Declared before the report, because TableReport points into it and locals are destroyed in
  // reverse order.
  std::optional<RecordFile> record;
  if (!o.record.empty()) record.emplace("--record", o.record);
  std::unique_ptr<MatchReport> report;
  if (o.json) {
    report = std::make_unique<JsonReport>(o, settings.seed);
  } else if (o.csv) {
    report = std::make_unique<CsvReport>();
  } else {
    report = std::make_unique<TableReport>(o, record ? &*record : nullptr);
  }
  front::ProgressLine progress(stderrIsTerminal());
  drawProgress(progress, 0, o.games);
  Summary summary;
  const auto begin = std::chrono::steady_clock::now();
  const bool complete = playMatch(settings, o.games, o.jobs, interrupted, [&](MatchGame&& g) {
    // The summary comes first because drawProgress reads its game count; the bar would otherwise
    // lag one game behind.
    summary.add(g);
    if (record) record->add(g.record);
    report->game(g);
    drawProgress(progress, summary.games, o.games);
  });
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // After an interrupt the count never reached the total, so the bar is still on the screen and
  // must go before the report is printed.
  progress.clear();
  report->finish(summary, complete, wall);
  return complete ? kExitOk : interruptedStatus();
}

}  // namespace talvorn::cli
