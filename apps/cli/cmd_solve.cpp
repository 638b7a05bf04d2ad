// talvorn solve: builds the perfect-play tables layer by layer, resuming from the layers already
// in the directory; with --verify, checks every stored value against its moves instead.
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "commands.hpp"
#include "progress_line.hpp"
#include "talvorn/game/file_writer.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/figures.hpp"
#include "talvorn/solve/peers.hpp"
#if TALVORN_HAVE_MPI
#include "talvorn/solve/mpi.hpp"
#endif
#include "talvorn/solve/solver.hpp"
#include "talvorn/solve/summary.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::cli {

namespace {

constexpr int kBarWidth = 24;
// A floating-point constant, so that sizes and the --max-memory limit can be fractions of a GiB.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

double gib(std::uint64_t bytes) {
  return static_cast<double>(bytes) / kGiB;
}

// Rounds to the nearest second before choosing the form, so 59.6 becomes 1m00s and not 60s. From
// an hour on the seconds are dropped: 3725 gives 1h02m.
std::string duration(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{:02}s", s / 60, s % 60);
  return fmt::format("{}h{:02}m", s / 3600, (s / 60) % 60);
}

// The unit is chosen before rounding: 1234567 gives 1.2 M, while 999999 is still below the limit
// for M and gives 1000.0 k.
std::string count(double n) {
  if (n >= 1e9) return fmt::format("{:.2f} G", n / 1e9);
  if (n >= 1e6) return fmt::format("{:.1f} M", n / 1e6);
  if (n >= 1e3) return fmt::format("{:.1f} k", n / 1e3);
  return fmt::format("{:.0f}", n);
}

// One line on stderr, redrawn: the layer, the pass, how far the pass is and how long it has
// left, the positions with a value so far and the rate.
class SolveProgressLine {
 public:
  explicit SolveProgressLine(bool shown) : line_(shown) {}

  void update(const solve::SolveProgress& p) {
    // Nothing is formatted, and no pass is timed, when the line is not shown.
    if (!line_.shown()) return;
    const std::string stage = p.stage;
    const auto now = std::chrono::steady_clock::now();
    // A change in any of the three starts a new pass for the clock, as the same pass number can
    // come back in another stage or layer.
    if (stage != stage_ || p.pass != pass_ || p.geese != geese_) {
      stage_ = stage;
      pass_ = p.pass;
      geese_ = p.geese;
      passStart_ = now;
    }
    const double inPass = std::chrono::duration<double>(now - passStart_).count();
    // Assumes that the rest of the pass goes at the speed so far: 30 seconds at a fraction of 0.25
    // leave 30 * 0.75 / 0.25 = 90 seconds. Up to 2% the estimate is withheld and shown as a
    // question mark, which also avoids a division by zero.
    const double left =
        p.stageFraction > 0.02 ? inPass * (1 - p.stageFraction) / p.stageFraction : -1;
    // The rate is an average over p.seconds, not over the current pass. It is 0 until some time
    // has been counted.
    line_.show(
        fmt::format("{} geese  {:<10} pass {:<4} {} {:3.0f}%  left {}  {} of {} resolved  {}/s  {}",
                    p.geese, p.stage, p.pass, front::ProgressLine::bar(p.stageFraction, kBarWidth),
                    100 * p.stageFraction, left < 0 ? "?" : duration(left),
                    count(static_cast<double>(p.resolved)), count(static_cast<double>(p.positions)),
                    count(p.seconds > 0 ? static_cast<double>(p.resolved) / p.seconds : 0),
                    duration(p.seconds)));
  }
  // Called before a report or an error is printed, so that the text does not run into the progress
  // line.
  void clear() { line_.clear(); }

 private:
  front::ProgressLine line_;
  std::string stage_;
  // Together with geese_, starts at a value no real pass or layer has, so the first update starts
  // the clock.
  int pass_ = -1;
  int geese_ = -1;
  std::chrono::steady_clock::time_point passStart_;
};

// Turns the options into settings and refuses combinations that leave nothing to do. The memory
// limit and the peers are not set here: the callers add them before they plan, check or solve.
solve::SolveSettings settingsOf(const SolveOptions& o) {
  const game::Rules rules = tablesRules(o.rules, o.ruleChanges, o.foxWinsBelow);
  // Layers run from foxWinsBelow up to the largest number of geese, both included. Equal values
  // therefore still leave one layer and are accepted.
  if (rules.foxWinsBelow > o.geese)
    throw UsageError("--fox-wins-below " + std::to_string(rules.foxWinsBelow) +
                     " leaves no layer up to --geese " + std::to_string(o.geese));
  solve::SolveSettings s;
  s.largestGeese = o.geese;
  s.rules = solve::tableRules(rules);
  s.distancesUpTo = o.distances;
  s.symmetries = !o.everyPosition;
  s.jobs = game::WorkerThreads::jobsOr(o.jobs);
  s.directory =
      o.tables.empty() ? solve::Tables::defaultDirectory() : std::filesystem::path(o.tables);
  // A first layer of 0 stands for an option that was not given, so it passes both tests below and
  // goes into the settings as 0.
  if (o.verifyFrom > 0 && !o.verify) throw UsageError("--from-geese goes with --verify");
  if (o.verifyFrom > o.geese)
    throw UsageError("--from-geese " + std::to_string(o.verifyFrom) +
                     " leaves no layer up to --geese " + std::to_string(o.geese));
  s.checkFrom = o.verifyFrom;
  return s;
}

// The memory bound of --max-memory (GiB; 0: none asked), no more than is available.
solve::MemoryBound memoryBound(double limitGiB) {
  // The limit is cut down to whole bytes: 1.5 GiB gives 1610612736. A limit of 0 or less is passed
  // on as 0.
  return solve::memoryBound(limitGiB > 0 ? static_cast<std::uint64_t>(limitGiB * kGiB) : 0);
}

// Refuses before any work when a layer cannot fit, even a share at a time.
void checkMemory(const solve::SolveSettings& s, const solve::MemoryBound& bound) {
  // The settings must already carry the memory limit, so runSolve sets it before calling this.
  if (const std::optional<std::string> problem = solve::solveMemoryProblem(s, bound.asked))
    throw UsageError(*problem);
}

std::string sizeText(std::uint64_t bytes) {
  // The change of unit is at exactly 1 GiB: 536870912 bytes give 512.0 MiB, and twice that gives
  // 1.00 GiB.
  if (bytes >= (1u << 30)) return fmt::format("{:.2f} GiB", gib(bytes));
  return fmt::format("{:.1f} MiB", gib(bytes) * 1024.0);
}

// "longest win 9 moves"; "no wins" for a layer without any, where the solver has no length.
std::string longestText(const char* one, const char* many, int moves) {
  if (moves < 0) return fmt::format("no {}", many);
  return fmt::format("longest {} {}", one, game::movesText(moves));
}

// A layer's longest win or loss for --json: null where it has none.
nlohmann::json longestJson(int moves) {
  return moves >= 0 ? nlohmann::json(moves) : nlohmann::json(nullptr);
}

double percent(std::uint64_t part, std::uint64_t whole) {
  // An empty whole gives 0, where the division would give a value that is not a number.
  return whole == 0 ? 0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

void printPartStats(const char* name, const solve::PartStats& s) {
  // The percentage is the share of visits that met a position already decided: 25 known of 200
  // visits give 12.5%. The empty first column keeps the line under its layer's row.
  fmt::print("{:>5}  {:<10}  {} visits, {:.1f}% decided already, {} move values read, {} decided\n",
             "", name, s.visits, percent(s.known, s.visits), s.movesRead, s.decided);
}

nlohmann::json partStatsJson(const solve::PartStats& s) {
  return {{"visits", s.visits},
          {"known", s.known},
          {"moves_read", s.movesRead},
          {"decided", s.decided}};
}

// Prints one row for the layer and then the detail lines that apply to it. The jobs are the total
// over all processes, because the rate is shown per core.
void printLayer(const solve::LayerReport& r, int jobs, bool stats) {
  // A layer taken over from its file has no rate, and a time of 0 must not be divided by.
  // Otherwise 80 million positions in 10 seconds on 8 jobs come to 1.0 M/s for each core.
  const double rate = r.reused || r.seconds <= 0 ? 0 : static_cast<double>(r.positions) / r.seconds;
  fmt::print("{:>5}  {:>10}  {:>10}  {:>10}  {:>10}  {:>6}  {:>9}  {:>11}  {:>10}  {}\n", r.geese,
             r.positions, r.wins, r.losses, r.draws, r.reused ? "-" : std::to_string(r.passes),
             r.reused ? "-" : duration(r.seconds), r.reused ? "-" : count(rate / jobs) + "/s",
             sizeText(r.fileBytes),
             r.reused                   ? "kept"
             : r.rebuiltBecause.empty() ? "solved"
                                        : "rebuilt: " + r.rebuiltBecause);
  if (r.byShares) {
    fmt::print("{:>5}  a share at a time, {}\n", "",
               r.spilledBytes == 0 ? std::string("all of them in memory")
                                   : "at most " + sizeText(r.spilledBytes) + " of them on disk");
  }
  if (r.distances)
    fmt::print("{:>5}  {}, {}\n", "", longestText("win", "wins", r.longestWin),
               longestText("loss", "losses", r.longestLoss));
  // A reused layer was not solved in this run, so it has no pass statistics to show.
  if (stats && !r.reused) {
    printPartStats("fox wins", r.stats.foxWins);
    printPartStats("geese wins", r.stats.geeseWins);
  }
  // A layer can take long, so its row is pushed out at once even when stdout is a file or a pipe.
  std::fflush(stdout);
}

nlohmann::json layerJson(const solve::LayerReport& r) {
  // The statistics are included whether or not --stats was given, and the passes and seconds are
  // given for a reused layer too, where the table prints dashes.
  return {{"geese", r.geese},
          {"positions", r.positions},
          {"entries", r.entries},
          {"wins", r.wins},
          {"losses", r.losses},
          {"draws", r.draws},
          {"passes", r.passes},
          {"seconds", r.seconds},
          {"reused", r.reused},
          {"rebuilt_because", r.rebuiltBecause},
          {"distances", r.distances},
          {"longest_win", longestJson(r.longestWin)},
          {"longest_loss", longestJson(r.longestLoss)},
          {"file_bytes", r.fileBytes},
          {"by_shares", r.byShares},
          {"spilled_bytes", r.spilledBytes},
          {"stats",
           {{"fox_wins", partStatsJson(r.stats.foxWins)},
            {"geese_wins", partStatsJson(r.stats.geeseWins)}}}};
}

// Adds the value of the starting position to the JSON object when one is passed, and prints it as
// text when the pointer is null. It reads the tables from the directory, so it must run after the
// layers are written.
void printStart(const solve::SolveSettings& s, nlohmann::json* json) {
  // The starting position has kStartGeese geese under the standard rules, so other rules or a
  // smaller largest layer say nothing about it.
  if (s.rules != game::kStandardRules || s.largestGeese < kStartGeese) return;
  const solve::Tables tables(s.directory, s.rules);
  const std::optional<solve::Probe> v = tables.probe(game::startPosition());
  // A start without a stored value is passed over silently, as the layers themselves have been
  // reported.
  if (!v) return;
  if (json != nullptr) {
    (*json)["start"] = {{"value", solve::valueName(v->value)}, {"moves", v->moves}};
    return;
  }
  fmt::print("\nthe start (geese to move): a {} for the geese{}\n", solve::valueName(v->value),
             v->moves >= 0 ? fmt::format(" in {} moves", v->moves) : "");
}

// What a run that could not write a layer leaves: every layer finished before it, in its file.
std::string keptLayersText(const std::vector<int>& finished) {
  // The text is appended to an error message, hence the leading semicolon. Several layers are
  // named by the first and last entry alone: 4, 5 and 6 become "4 to 6", which relies on the list
  // being in order and without gaps.
  if (finished.empty()) return "; no layer was finished";
  if (finished.size() == 1)
    return fmt::format("; the finished layer of {} geese is kept", finished.front());
  return fmt::format("; the finished layers of {} to {} geese are kept", finished.front(),
                     finished.back());
}

std::vector<solve::LayerFigures> expectedFigures(const SolveOptions& o) {
  // No file named means that there is nothing to compare, which is not an error. A file that
  // cannot be used is reported as a usage error.
  if (o.figures.empty()) return {};
  try {
    return solve::readFigures(o.figures);
  } catch (const std::invalid_argument& e) {
    throw UsageError(e.what());
  }
}

// Checks the tables layer by layer, then compares their figures with a file if one was named. Both
// parts feed one verdict, which decides the closing sentence and the exit code. The settings are
// taken by value because the memory limit is filled in here.
int runCheck(const SolveOptions& o, solve::SolveSettings s) {
  // Refuses before any work when the check of a layer cannot fit.
  const solve::MemoryBound bound = memoryBound(o.maxMemory);
  s.memoryLimit = bound.bytes;
  if (const std::optional<std::string> problem = solve::checkMemoryProblem(s, bound.asked))
    throw UsageError(*problem);
  // Read before the check starts, so that a bad figures file is refused at once and not after a
  // long run.
  const std::vector<solve::LayerFigures> expected = expectedFigures(o);
  front::ProgressLine progress(stderrIsTerminal() && !o.json);
  if (!o.json) {
    fmt::print("checking {} with {} job{}\n\n{:>5}  {:>11}  {:>8}  {:>8}\n", s.directory.string(),
               s.jobs, s.jobs == 1 ? "" : "s", "geese", "positions", "wrong", "time");
  }
  nlohmann::json layers = nlohmann::json::array();
  bool sound = true;
  solve::checkTables(
      s,
      [&](int geese, double fraction) {
        progress.show(fmt::format("checking {} geese: {:3.0f}%", geese, 100 * fraction));
      },
      [&](const solve::CheckReport& r) {
        progress.clear();
        // A layer that is not present fails the verdict even though it has no wrong values. Once
        // false, the verdict stays false for the rest of the run.
        sound = sound && r.present && r.wrong == 0;
        if (o.json) {
          layers.push_back({{"geese", r.geese},
                            {"present", r.present},
                            {"problem", r.problem},
                            {"checked", r.checked},
                            {"wrong", r.wrong},
                            {"examples", r.examples},
                            {"seconds", r.seconds}});
          // With --json the layers are collected and printed as one object at the end, so nothing
          // may be printed here.
          return;
        }
        if (!r.present) {
          fmt::print("{:>5}  not checked: {}\n", r.geese, r.problem);
          return;
        }
        fmt::print("{:>5}  {:>11}  {:>8}  {:>8}\n", r.geese, r.checked, r.wrong,
                   duration(r.seconds));
        for (const std::string& e : r.examples)
          fmt::print("       {}\n", e);
        std::fflush(stdout);
      });
  std::vector<std::string> differences;
  // Without this test, an empty list of expected figures would be compared with the tables when no
  // file was named.
  if (!o.figures.empty()) {
    differences = solve::figuresDifferences(expected, solve::tableFigures(s));
    sound = sound && differences.empty();
  }
  if (o.json) {
    nlohmann::json out{{"tables", s.directory.string()}, {"sound", sound}, {"layers", layers}};
    // The key is present only when a comparison was asked for, so an empty list of differences
    // means that the figures agreed.
    if (!o.figures.empty()) out["figures"] = {{"file", o.figures}, {"differences", differences}};
    fmt::print("{}\n", out.dump());
  } else {
    if (!o.figures.empty()) {
      fmt::print("\n{}\n", differences.empty() ? "every layer's figures are those of " + o.figures
                                               : "the figures differ from " + o.figures + ":");
      for (const std::string& d : differences)
        fmt::print("       {}\n", d);
    }
    fmt::print("\n{}\n",
               sound ? "every stored value follows from its moves" : "the tables are not sound");
  }
  return sound ? kExitOk : kExitNoResult;
}

// "the geese win in 69 moves", "a draw": the start's value in words.
std::string valueText(const solve::StartValue& v) {
  if (!v.value) return "not known: " + v.missing;
  if (v.value->value == solve::Value::Draw) return "a draw";
  // The value belongs to the side to move, so a win names that side and a loss names its opponent.
  // With the fox to move and a loss, the text says that the geese win.
  const game::Side winner =
      v.value->value == solve::Value::Win ? v.toMove : game::opponent(v.toMove);
  std::string text = winner == game::Side::Fox ? "the fox wins" : "the geese win";
  // A negative move count means that no distance is kept, and the sentence then ends with the
  // winner.
  if (v.value->moves >= 0) text += " in " + game::movesText(v.value->moves);
  return text;
}

std::string layersText(const std::vector<int>& layers) {
  // Needs at least one layer, in rising order. Layers 4 to 7 span 7 - 4 + 1 = 4, equal to their
  // count, so they are a run. Layers 4, 6 and 7 also span 4 but are three, so they are listed one
  // by one.
  const bool run = layers.back() - layers.front() + 1 == static_cast<int>(layers.size());
  // A single layer also counts as a run, so it must be handled first or it would read as "layers 4
  // to 4".
  if (layers.size() == 1) return fmt::format("the layer of {} geese", layers.front());
  if (run) return fmt::format("layers {} to {}", layers.front(), layers.back());
  std::string text = "layers";
  for (std::size_t k = 0; k < layers.size(); ++k)
    text += (k == 0 ? " " : ", ") + std::to_string(layers[k]);
  return text;
}

std::string startText(const solve::StartValue& v) {
  // A negative square means that there is no fox on the board, so it is tested before the square
  // is turned into a name.
  const std::string fox = v.foxSquare < 0 ? std::string("no fox")
                          : v.foxChose
                              ? "the fox placing itself on " + game::squareName(v.foxSquare)
                              : "the fox on " + game::squareName(v.foxSquare);
  return fmt::format("{}, {}, {} first: {}", game::rulesText(v.rules), fox,
                     game::sideName(v.toMove), valueText(v));
}

// The fox, the value and the moves are null where there is none. Null moves beside a value mean a
// result without a distance, while a null value comes with a "missing" entry that gives the
// reason.
nlohmann::json startJson(const solve::StartValue& v) {
  nlohmann::json out{{"rules", game::rulesText(v.rules)},
                     {"to_move", game::sideName(v.toMove)},
                     {"fox", v.foxSquare < 0 ? nlohmann::json(nullptr)
                                             : nlohmann::json(game::squareName(v.foxSquare))},
                     {"fox_chose", v.foxChose},
                     {"value", v.value ? nlohmann::json(solve::valueName(v.value->value))
                                       : nlohmann::json(nullptr)},
                     {"moves", v.value && v.value->moves >= 0 ? nlohmann::json(v.value->moves)
                                                              : nlohmann::json(nullptr)}};
  if (!v.value) out["missing"] = v.missing;
  return out;
}

void printFoxStarts(const std::vector<solve::StartValue>& starts) {
  fmt::print("  the fox starting on each empty square:\n  {:<6}  {:<28}  {}\n", "square",
             "the geese first", "the fox first");
  // The list holds pairs for the same square: the geese moving first at the even index and the fox
  // at the odd one. Each row takes one pair, and the bound keeps the second index inside the list.
  for (std::size_t k = 0; k + 1 < starts.size(); k += 2) {
    fmt::print("  {:<6}  {:<28}  {}\n", game::squareName(starts[k].foxSquare), valueText(starts[k]),
               valueText(starts[k + 1]));
  }
}

int runSummary(const SolveOptions& o, const solve::SolveSettings& s) {
  // Rule options left at their defaults count as no request, and the summary is then not tied to
  // one set of rules. Naming the standard rules explicitly looks the same as leaving the option
  // out.
  const bool asked =
      o.rules != "standard" || !o.ruleChanges.empty() || o.foxWinsBelow != kFewestGeese;
  const std::vector<solve::RulesSummary> found = solve::summarizeTables(
      s.directory,
      asked ? std::optional<game::Rules>(tablesRules(o.rules, o.ruleChanges, o.foxWinsBelow))
            : std::nullopt);
  if (o.json) {
    nlohmann::json sets = nlohmann::json::array();
    for (const solve::RulesSummary& r : found) {
      nlohmann::json starts = nlohmann::json::array();
      for (const solve::StartValue& v : r.starts)
        starts.push_back(startJson(v));
      nlohmann::json set{
          {"rules", game::rulesText(r.rules)}, {"layers", r.layers}, {"starts", starts}};
      // The key is left out when there are no such starts, so a reader of the JSON must not expect
      // it in every set.
      if (!r.foxStarts.empty()) {
        set["fox_starts"] = nlohmann::json::array();
        for (const solve::StartValue& v : r.foxStarts)
          set["fox_starts"].push_back(startJson(v));
      }
      sets.push_back(set);
    }
    fmt::print("{}\n",
               nlohmann::json{{"tables", s.directory.string()}, {"rule_sets", sets}}.dump());
    return kExitOk;
  }
  fmt::print("tables in {}\n", s.directory.string());
  // An empty directory is an answer and not a failure, so the exit code is still success.
  if (found.empty()) fmt::print("\nno layer of any rules is there\n");
  for (const solve::RulesSummary& r : found) {
    fmt::print("\n{}: {}\n", game::rulesText(r.rules), layersText(r.layers));
    for (const solve::StartValue& v : r.starts)
      fmt::print("  the start of {}\n", startText(v));
    if (!r.foxStarts.empty()) printFoxStarts(r.foxStarts);
  }
  return kExitOk;
}

// What each layer would take, solved within the memory allowed: nothing is solved.
int runPlan(const SolveOptions& o, const solve::SolveSettings& s) {
  nlohmann::json layers = nlohmann::json::array();
  if (!o.json) {
    fmt::print("within {} of memory{}\n\n{:>5}  {:>12}  {:>10}  {:>10}  {:>14}  {:>10}  {:>10}\n",
               sizeText(s.memoryLimit),
               s.peers != nullptr ? fmt::format(" in each of {} processes", s.peers->size()) : "",
               "geese", "positions", "kept", "whole", "shares held", "memory", "disk");
  }
  for (int g = s.rules.foxWinsBelow; g <= s.largestGeese; ++g) {
    const solve::LayerPlan plan = solve::planLayer(s, g);
    // What the layer would need if held whole, shown beside the memory of the plan so that the
    // saving from shares can be seen.
    const std::uint64_t whole = solve::layerMemory(s, g);
    const bool distances = g <= s.distancesUpTo;
    if (o.json) {
      layers.push_back({{"geese", g},
                        {"distances", distances},
                        {"fits", plan.fits},
                        {"by_shares", plan.byShares},
                        {"shares", plan.shares},
                        {"resident", plan.resident},
                        {"whole_bytes", whole},
                        {"memory_bytes", plan.memory},
                        {"disk_bytes", plan.disk}});
      continue;
    }
    // Whether the layer fits is asked first, because the share counts are of use only for a plan
    // that can run. A plan by shares with 3 resident out of 16 reads "3 of 16".
    const std::string held = !plan.fits      ? "does not fit"
                             : plan.byShares ? fmt::format("{} of {}", plan.resident, plan.shares)
                                             : "whole";
    fmt::print("{:>5}  {:>12}  {:>10}  {:>10}  {:>14}  {:>10}  {:>10}\n", g,
               solve::layerPositions(g), distances ? "distances" : "outcome", sizeText(whole), held,
               sizeText(plan.memory), plan.disk > 0 ? sizeText(plan.disk) : "-");
  }
  if (o.json) {
    fmt::print("{}\n", nlohmann::json{{"memory_limit", s.memoryLimit}, {"layers", layers}}.dump());
  }
  return kExitOk;
}

// Solves the layers; only a process that speaks (the only one, or process 0 of several) prints.
int solveLayers(const SolveOptions& o, const solve::SolveSettings& s, bool speaks) {
  if (!o.json && speaks) {
    fmt::print("solving up to {} geese, the fox winning below {}, in {} with {} job{}{}\n",
               s.largestGeese, s.rules.foxWinsBelow, s.directory.string(), s.jobs,
               s.jobs == 1 ? "" : "s",
               s.peers != nullptr ? fmt::format(" in each of {} processes", s.peers->size()) : "");
    if (!s.rules.standardMovement())
      fmt::print("the pieces move by the rules {}\n", game::rulesText(s.rules));
    fmt::print("layers of up to {} geese keep distances; larger ones win, draw or loss only\n\n",
               s.distancesUpTo);
    fmt::print("{:>5}  {:>10}  {:>10}  {:>10}  {:>10}  {:>6}  {:>9}  {:>11}  {:>10}\n", "geese",
               "positions", "wins", "losses", "draws", "passes", "time", "rate/core", "file");
  }
  // Progress goes to stderr, so it can be shown with --json without mixing into the object on
  // stdout.
  SolveProgressLine line(stderrIsTerminal());
  nlohmann::json layers = nlohmann::json::array();
  // Filled as the layers are reported, so that a write error later in the run can still say which
  // layers are kept.
  std::vector<int> finished;
  std::vector<solve::LayerFigures> figures;
  try {
    solve::solveTables(
        s, [&](const solve::SolveProgress& p) { line.update(p); },
        [&](const solve::LayerReport& r) {
          // The progress line is cleared before the layer's row is printed, or the two would share
          // a line on a terminal.
          line.clear();
          finished.push_back(r.geese);
          figures.push_back(solve::figuresOf(r));
          if (o.json) {
            layers.push_back(layerJson(r));
          } else {
            // With several processes the jobs are multiplied: 8 jobs in each of 4 processes count
            // as 32 cores for the rate.
            printLayer(r, s.jobs * (s.peers != nullptr ? s.peers->size() : 1), o.stats);
          }
        });
  } catch (const game::FileWriteError& e) {
    line.clear();
    // Turned into the command's own error, with the list of finished layers added to the message.
    throw WriteError(e.what() + keptLayersText(finished));
  }
  // Every process takes part in the solving above, but one alone writes the figures file and the
  // closing report.
  if (!speaks) return kExitOk;
  if (!o.figures.empty()) {
    try {
      // Written after the last layer, so a run that stops early leaves no figures file of its own.
      solve::writeFigures(o.figures, solve::figuresText(s, figures));
    } catch (const game::FileWriteError& e) {
      throw WriteError(e.what());
    }
  }
  if (o.json) {
    nlohmann::json out{{"tables", s.directory.string()},
                       {"largest_geese", s.largestGeese},
                       {"fox_wins_below", s.rules.foxWinsBelow},
                       {"rules", game::rulesText(s.rules)},
                       {"distances_up_to", s.distancesUpTo},
                       {"jobs", s.jobs},
                       {"layers", layers}};
    // Adds to the object, so it must come before the dump.
    printStart(s, &out);
    fmt::print("{}\n", out.dump());
  } else {
    printStart(s, nullptr);
  }
  return kExitOk;
}

}  // namespace

// Chooses the work to do: a summary comes before a check, a check before a plan, and solving is
// what remains. With --mpi the same settings are shared among processes, and errors are handled
// here instead of being passed to the caller.
int runSolve(const SolveOptions& o) {
  if (!o.mpi) {
    solve::SolveSettings s = settingsOf(o);
    if (o.summary) return runSummary(o, s);
    if (o.verify) return runCheck(o, s);
    const solve::MemoryBound bound = memoryBound(o.maxMemory);
    s.memoryLimit = bound.bytes;
    // The plan comes before the memory check because it is meant to show layers that do not fit,
    // which the check would refuse.
    if (o.plan) return runPlan(o, s);
    checkMemory(s, bound);
    return solveLayers(o, s, true);
  }
#if TALVORN_HAVE_MPI
  // Declared outside the try block because the handler needs the rank and the abort call.
  solve::MpiPeers peers;
  try {
    if (o.summary || o.verify)
      throw UsageError("--mpi goes with solving, not with --summary or --verify");
    solve::SolveSettings s = settingsOf(o);
    // Set before planning and solving, as both read the number of processes from the settings.
    s.peers = &peers;
    const solve::MemoryBound bound = memoryBound(o.maxMemory);
    s.memoryLimit = bound.bytes;
    // One process prints the plan, and the others end successfully without output.
    if (o.plan) return peers.rank() == 0 ? runPlan(o, s) : kExitOk;
    checkMemory(s, bound);
    return solveLayers(o, s, peers.rank() == 0);
  } catch (const std::exception& e) {
    // A process that cannot go on ends them all, as the others would wait for it. What every
    // process finds alike (a usage error) is said once.
    const bool usage = dynamic_cast<const UsageError*>(&e) != nullptr;
    // A usage error comes from process 0 alone. Another failure may concern one process only, so
    // whichever meets it speaks and adds its number.
    if (!usage || peers.rank() == 0) {
      // Pushes out the rows already printed, which could be lost when the abort ends the process.
      std::fflush(stdout);
      const std::string text =
          usage ? e.what()
                : fmt::format("{} (process {} of {})", e.what(), peers.rank(), peers.size());
      printError("talvorn solve", text.c_str());
    }
    peers.abort(usage ? kExitUsage : kExitFailure);
  }
#else
  // The option is refused when it is used, so the command still works without it in a build that
  // has no MPI.
  throw UsageError(
      "--mpi: this talvorn was built without MPI (install libopenmpi-dev and build it again)");
#endif
}

}  // namespace talvorn::cli
