// talvorn grade: the engine measured against perfect play. Positions are drawn at random from the
// solved layers; from each, the engine plays one side at each level against a perfect opponent,
// and every engine move is judged by the tables: did it keep the value it was handed?
#include <fmt/core.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <fstream>
#include <mutex>
#include <thread>

#include "cli.hpp"
#include "commands.hpp"
#include "progress_line.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/worker_threads.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::cli {

namespace {

using solve::Value;

constexpr int kAttemptsPerPosition = 400;  // random placements tried for each one kept

// SplitMix64: the same numbers on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed odd step and the result is a scrambled copy of it. The
  // arithmetic relies on unsigned 64-bit wraparound.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be positive. The slight unevenness of the remainder does not matter
  // for ranges as small as the board.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// Orders the values so that "worse" can be tested with a plain less-than.
int rank(Value v) {
  return v == Value::Win ? 2 : v == Value::Draw ? 1 : 0;
}

// The same value seen by the other side; a draw is its own mirror image.
Value mirrored(Value v) {
  return v == Value::Win ? Value::Loss : v == Value::Loss ? Value::Win : Value::Draw;
}

// The fox is placed first and the geese on squares still empty, drawing again when one is taken.
// `geese` must be less than the number of squares, or the loop would find no room and not end.
game::Position randomPosition(Random& random, int geese, game::Side side) {
  game::Position p;
  p.squares.fill(game::Piece::Empty);
  p.squares[random.below(kSquareCount)] = game::Piece::Fox;
  for (int placed = 0; placed < geese;) {
    const int s = random.below(kSquareCount);
    if (p.squares[s] != game::Piece::Empty) continue;
    p.squares[s] = game::Piece::Goose;
    ++placed;
  }
  p.toMove = side;
  return p;
}

struct Sample {
  game::Position position;
  // Seen by the side to move; a win or a draw, as `drawSamples` keeps nothing else.
  Value value;
};

// Won and drawn positions for `side` to move, half each as far as the tables have them.
std::vector<Sample> drawSamples(const solve::Tables& tables, const std::vector<int>& layers,
                                game::Side side, int count, std::uint64_t seed) {
  // Gives each side its own sequence: seed 7 starts the fox at 14 and the geese at 15.
  Random random(seed * 2 + (side == game::Side::Fox ? 0 : 1));
  std::vector<Sample> samples;
  int won = 0;
  int drawn = 0;
  // Stops when both halves are full or the attempts run out, so rare values can leave fewer
  // samples than asked for. A count of 50 allows 50 * 2 * 400 = 40,000 attempts.
  for (long attempt = 0; attempt < static_cast<long>(count) * 2 * kAttemptsPerPosition &&
                         (won < count || drawn < count);
       ++attempt) {
    // The layer is drawn before the placement, so each layer gets about the same number of
    // attempts however many positions it has.
    const game::Position p = randomPosition(
        random, layers[static_cast<std::size_t>(random.below(static_cast<int>(layers.size())))],
        side);
    const std::optional<solve::Probe> v = tables.probe(p);
    // A position without a legal turn gives the engine nothing to be judged on.
    if (!v || game::turnStarts(p).empty()) continue;
    // Lost positions are passed over, since no value is left to throw away. Once one kind has its
    // full count, more of it is ignored while the other is still sought.
    if (v->value == Value::Win && won < count) {
      ++won;
      samples.push_back({p, v->value});
    } else if (v->value == Value::Draw && drawn < count) {
      ++drawn;
      samples.push_back({p, v->value});
    }
  }
  return samples;
}

struct Playout {
  // Turns false at the first value thrown away and stays so, even if the engine makes no further
  // mistake.
  bool kept = true;
  int moves = 0;
  int thrown = 0;
};

// The engine plays the side to move of the sample; its opponent plays the best move the tables
// know. Every engine move that leaves a worse value than it found is one thrown away.
Playout playOut(const solve::Tables& tables, const Sample& sample, int level, int moves,
                bool barStepBack, const game::Rules& rules) {
  // A new engine for each playout, so that the result does not depend on which playouts the same
  // thread ran before.
  Engine engine;
  // Replaces any move limit in the rules with 0; the length of the playout is set by `moves`,
  // which counts engine turns only.
  game::Game game(sample.position, rules.withMoveLimit(0));
  const game::EngineOptions options{level, 0, barStepBack};
  Playout out;
  Value before = sample.value;
  for (int m = 0; m < moves && !game.over(); ++m) {
    const game::EngineTurn turn = game::playEngineTurn(engine, game, options);
    if (!turn.found) break;
    ++out.moves;
    // The opponent is now to move, so the tables give its value and it must be mirrored. If the
    // engine held a win and the reply is a draw, rank 1 is below rank 2 and the move counts as
    // thrown away.
    const std::optional<solve::Probe> reply = tables.probe(game.position());
    if (!reply) break;
    const Value after = mirrored(reply->value);
    if (rank(after) < rank(before)) {
      ++out.thrown;
      out.kept = false;
    }
    // Checked only after the judging above, so that a move that ends the game is judged too.
    if (game.over()) break;
    const std::vector<solve::PerfectMove> best = tables.rankMoves(game.position());
    if (best.empty()) break;
    for (const game::Action& a : best.front().turn.actions)
      game.play(a);
    // The chosen turn may end while more captures are possible. The game would then still wait for
    // the opponent, so the sequence is closed explicitly.
    if (game.inCaptureSequence()) game.stopCaptures();
    // The next move is measured against what is left, so one mistake counts once: after a win has
    // slipped to a draw, holding the draw adds nothing to `thrown`.
    before = mirrored(best.front().result.value);
  }
  return out;
}

// Totals for one side at one level. The kept counts are parts of `won` and `drawn`; `thrown` is a
// part of `moves`.
struct Cell {
  int won = 0, wonKept = 0;
  int drawn = 0, drawnKept = 0;
  int moves = 0, thrown = 0;
};

double percent(int part, int whole) {
  return whole == 0 ? 0.0 : 100.0 * part / whole;
}

// A dash separates "no such positions" from a real 0.0%; the plot uses `percent` directly and
// draws both as zero.
std::string percentText(int part, int whole) {
  return whole == 0 ? "-" : fmt::format("{:.1f}%", percent(part, whole));
}

// Reads items split by commas, each a level or a range, keeping order and repeats. For "1-3,5" the
// first item gives 1, 2, 3 and the next starts at index 4; no further comma is found, so the end
// is clamped to the text's size and the item is "5".
std::vector<int> levelsOption(const std::string& text) {
  std::vector<int> levels;
  std::size_t start = 0;
  // The equal sign matters: for "1," the start reaches the size, 2, and the empty last item is
  // rejected. An empty text is rejected the same way.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    const auto number = [&](const std::string& s) {
      int v = 0;
      const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
      // Requiring the whole item to be read also rejects "1-2-3", whose part after the first dash
      // is "2-3", and "-3", whose part before it is empty.
      if (s.empty() || error != std::errc{} || end != s.data() + s.size() || v < 1 || v > 99)
        throw UsageError("--levels: '" + text +
                         "' is not a list of levels 1-99 such as 1-6 or 2,4");
      return v;
    };
    if (dash == std::string::npos) {
      levels.push_back(number(item));
    } else {
      const int from = number(item.substr(0, dash));
      const int to = number(item.substr(dash + 1));
      if (to < from) throw UsageError("--levels: the range '" + item + "' runs backwards");
      for (int l = from; l <= to; ++l)
        levels.push_back(l);
    }
    start = comma + 1;
  }
  return levels;
}

// Two panels, the fox and the geese; per level the share of won and of drawn positions kept, and
// the share of moves that threw a value away.
std::string plot(const std::vector<int>& levels, const std::vector<std::vector<Cell>>& cells) {
  constexpr int kPanelWidth = 400, kHeight = 320, kTop = 40, kBottom = 270, kLeft = 50;
  const int groups = static_cast<int>(levels.size());
  // 340 units are shared by the levels, so two levels get 170 each. The max avoids a division by
  // zero for an empty list.
  const double groupWidth = (kPanelWidth - kLeft - 10.0) / std::max(1, groups);
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" "
      "font-family=\"sans-serif\" font-size=\"11\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n",
      2 * kPanelWidth, kHeight + 20);
  // SVG coordinates grow downwards: 0% lies at 270, 50% at 155 and 100% at 40.
  const auto y = [&](double share) { return kBottom - (kBottom - kTop) * share / 100.0; };
  for (int side = 0; side < 2; ++side) {
    const int x0 = side * kPanelWidth;
    svg +=
        fmt::format("<text x=\"{}\" y=\"20\" font-size=\"14\">the engine playing the {}</text>\n",
                    x0 + kLeft, side == 0 ? "fox" : "geese");
    for (int tick = 0; tick <= 100; tick += 25) {
      svg += fmt::format(
          "<line x1=\"{}\" x2=\"{}\" y1=\"{:.1f}\" y2=\"{:.1f}\" stroke=\"#ddd\"/>"
          "<text x=\"{}\" y=\"{:.1f}\" text-anchor=\"end\">{}%</text>\n",
          x0 + kLeft, x0 + kPanelWidth - 10, y(tick), y(tick), x0 + kLeft - 4, y(tick) + 4, tick);
    }
    // The points are gathered while the bars are drawn and written after them, because SVG paints
    // in document order and the line must lie on top.
    std::string line;
    for (int g = 0; g < groups; ++g) {
      const Cell& c = cells[static_cast<std::size_t>(side)][static_cast<std::size_t>(g)];
      const double gx = x0 + kLeft + g * groupWidth;
      // The won bar covers 0.15 to 0.45 of the group and the drawn bar 0.45 to 0.75, so the label
      // and the line's point sit where the two meet.
      const double bar = groupWidth * 0.3;
      const double won = percent(c.wonKept, c.won);
      const double drawn = percent(c.drawnKept, c.drawn);
      svg += fmt::format(
          "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"#2b6cb0\"/>"
          "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\" fill=\"#90cdf4\"/>"
          "<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">level {}</text>\n",
          gx + groupWidth * 0.15, y(won), bar, kBottom - y(won), gx + groupWidth * 0.45, y(drawn),
          bar, kBottom - y(drawn), gx + groupWidth * 0.45, kBottom + 16,
          levels[static_cast<std::size_t>(g)]);
      line += fmt::format("{}{:.1f},{:.1f}", g == 0 ? "" : " ", gx + groupWidth * 0.45,
                          y(percent(c.thrown, c.moves)));
    }
    svg += fmt::format(
        "<polyline points=\"{}\" fill=\"none\" stroke=\"#c53030\" stroke-width=\"2\"/>\n", line);
  }
  // One legend for both panels, placed in the strip below them.
  svg += fmt::format(
      "<rect x=\"{}\" y=\"{}\" width=\"10\" height=\"10\" fill=\"#2b6cb0\"/>"
      "<text x=\"{}\" y=\"{}\">won positions kept won</text>"
      "<rect x=\"{}\" y=\"{}\" width=\"10\" height=\"10\" fill=\"#90cdf4\"/>"
      "<text x=\"{}\" y=\"{}\">drawn positions kept drawn</text>"
      "<line x1=\"{}\" x2=\"{}\" y1=\"{}\" y2=\"{}\" stroke=\"#c53030\" stroke-width=\"2\"/>"
      "<text x=\"{}\" y=\"{}\">moves that throw a value away</text>\n</svg>\n",
      kLeft, kHeight, kLeft + 14, kHeight + 9, kLeft + 180, kHeight, kLeft + 194, kHeight + 9,
      kLeft + 380, kLeft + 395, kHeight + 5, kHeight + 5, kLeft + 400, kHeight + 9);
  return svg;
}

}  // namespace

int runGrade(const GradeOptions& given) {
  GradeOptions o = given;
  // The rules, levels and seed are read before the tables are opened, so mistakes in them are
  // reported first.
  const game::Rules rules = tablesRules(o.rules, o.ruleChanges, o.foxWinsBelow);
  const std::vector<int> levels = levelsOption(o.levels);
  const std::uint64_t seed = seedOption(o.seed);
  const std::filesystem::path directory =
      o.tables.empty() ? solve::Tables::defaultDirectory() : std::filesystem::path(o.tables);
  const solve::Tables tables(directory, rules);
  std::vector<int> layers;
  std::string missing;
  // One placement for each number of geese, from a fixed seed, stands for its whole layer. Only
  // the first reason for a gap is kept, and it is shown if no layer at all is usable.
  for (int g = rules.foxWinsBelow; g <= tables.mostGeese(); ++g) {
    Random r(1);
    const game::Position p = randomPosition(r, g, game::Side::Fox);
    if (tables.covers(p)) {
      layers.push_back(g);
    } else if (missing.empty()) {
      missing = tables.whyNotCovered(p);
    }
  }
  if (layers.empty()) {
    printError("talvorn grade", ("no tables to grade against: " + missing).c_str());
    return kExitNoResult;
  }
  const game::Side sides[2] = {game::Side::Fox, game::Side::Geese};
  // Drawn once, before the threads start, and only read afterwards. All levels of a side play from
  // the same positions, which makes their shares comparable.
  std::vector<Sample> samples[2];
  for (int s = 0; s < 2; ++s)
    samples[s] = drawSamples(tables, layers, sides[s], o.positions, seed);

  // One playout, named by its indices. Three levels with 100 samples per side make 2 * 3 * 100 =
  // 600 items.
  struct Item {
    int side;
    std::size_t level;
    std::size_t sample;
  };
  std::vector<Item> items;
  for (int s = 0; s < 2; ++s) {
    for (std::size_t l = 0; l < levels.size(); ++l) {
      for (std::size_t k = 0; k < samples[s].size(); ++k)
        items.push_back({s, l, k});
    }
  }
  // Sized in advance so that each worker writes to its own element without a lock; the vector must
  // not grow while they run.
  std::vector<Playout> results(items.size());
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> finished{0};
  {
    front::ProgressLine progress(stderrIsTerminal() && !o.json);
    game::WorkerThreads workers(game::WorkerThreads::jobsOr(o.jobs), [&] {
      const solve::Tables own(directory, rules);  // each its own decompressed blocks
      // `fetch_add` hands out each index once; a worker leaves its loop when it draws one past the
      // end.
      for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
        const Item& it = items[i];
        results[i] = playOut(own, samples[it.side][it.sample], levels[it.level], o.moves,
                             o.barStepBack, rules);
        // Raised only after the result is stored, so once the count reaches the number of items
        // the main thread can read all the results.
        finished.fetch_add(1);
      }
    });
    // Polls five times a second, and not at all when there are no items.
    while (finished.load() < items.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      progress.show(fmt::format("grading: {} of {} playouts", finished.load(), items.size()));
    }
  }

  std::vector<std::vector<Cell>> cells(2, std::vector<Cell>(levels.size()));
  // Added up on one thread in item order, after the work is done, so the totals do not depend on
  // how the playouts were spread over the threads.
  for (std::size_t i = 0; i < items.size(); ++i) {
    Cell& c = cells[static_cast<std::size_t>(items[i].side)][items[i].level];
    // Samples are won or drawn, so "not a win" means a draw here.
    const bool won = samples[items[i].side][items[i].sample].value == Value::Win;
    (won ? c.won : c.drawn) += 1;
    (won ? c.wonKept : c.drawnKept) += results[i].kept ? 1 : 0;
    c.moves += results[i].moves;
    c.thrown += results[i].thrown;
  }
  // Written before the report, so a file that cannot be opened ends the command before any result
  // is printed.
  if (!o.svg.empty()) {
    std::ofstream out(o.svg);
    out << plot(levels, cells);
    if (!out) throw UsageError("--svg: cannot write " + o.svg);
  }
  std::string layerList;
  for (const int g : layers)
    layerList += (layerList.empty() ? "" : ", ") + std::to_string(g);
  // The rows carry the raw counts and not percentages, so a reader can add them up over levels or
  // runs.
  if (o.json) {
    nlohmann::json rows = nlohmann::json::array();
    for (int s = 0; s < 2; ++s) {
      for (std::size_t l = 0; l < levels.size(); ++l) {
        const Cell& c = cells[static_cast<std::size_t>(s)][l];
        rows.push_back({{"side", game::sideName(sides[s])},
                        {"level", levels[l]},
                        {"won", c.won},
                        {"won_kept", c.wonKept},
                        {"drawn", c.drawn},
                        {"drawn_kept", c.drawnKept},
                        {"moves", c.moves},
                        {"thrown", c.thrown}});
      }
    }
    fmt::print("{}\n", nlohmann::json{{"tables", directory.string()},
                                      {"layers", layers},
                                      {"fox_wins_below", rules.foxWinsBelow},
                                      {"rules", game::rulesText(rules)},
                                      {"seed", seed},
                                      {"moves_per_playout", o.moves},
                                      {"rows", rows},
                                      {"svg", o.svg}}
                           .dump());
    return kExitOk;
  }
  fmt::print(
      "the engine against perfect play: {} won and drawn positions per side from the {}-goose "
      "layers{}, seed {}; from each, up to {} engine moves against the best replies\n\n",
      o.positions, layerList,
      rules == game::kStandardRules ? "" : " under the rules " + game::rulesText(rules), seed,
      o.moves);
  // The last heading is 14 wide because it spans two fields below: the count in 8 columns, a space
  // and the share in 5.
  fmt::print("  {:<6}{:>6}{:>7}{:>11}{:>7}{:>12}{:>8}{:>14}\n", "side", "level", "won", "kept won",
             "drawn", "kept drawn", "moves", "thrown away");
  for (int s = 0; s < 2; ++s) {
    for (std::size_t l = 0; l < levels.size(); ++l) {
      const Cell& c = cells[static_cast<std::size_t>(s)][l];
      fmt::print("  {:<6}{:>6}{:>7}{:>11}{:>7}{:>12}{:>8}{:>8} {:>5}\n", game::sideName(sides[s]),
                 levels[l], c.won, percentText(c.wonKept, c.won), c.drawn,
                 percentText(c.drawnKept, c.drawn), c.moves, c.thrown,
                 percentText(c.thrown, c.moves));
    }
  }
  if (!o.svg.empty()) fmt::print("\nthe plot is in {}\n", o.svg);
  return kExitOk;
}

}  // namespace talvorn::cli
