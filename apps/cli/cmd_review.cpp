// talvorn review: a recorded game judged move by move by the perfect-play tables.
#include <fmt/core.h>

#include <fstream>

#include "cli.hpp"
#include "commands.hpp"
#include "record_file.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/review.hpp"

namespace talvorn::cli {

namespace {

using requests::ReviewedMove;
using requests::ReviewMark;

// "win 33", "draw", "loss 4", "win" where the tables keep no distance; "-" outside the tables.
std::string shortValue(const std::optional<solve::Probe>& probe) {
  if (!probe) return "-";
  const std::string name = solve::valueName(probe->value);
  // A draw is shown without a number whatever its move count holds, and a negative count means
  // that no distance is known.
  if (probe->value == solve::Value::Draw || probe->moves < 0) return name;
  return fmt::format("{} {}", name, probe->moves);
}

// The same field gets a plus for a kept win and a minus for a kept loss, so 3 is shown as (+3) or
// (-3). The other marks ignore it.
std::string markText(const ReviewedMove& move) {
  const std::string name = requests::reviewMarkName(move.mark);
  if (move.mark == ReviewMark::KeepsWin) return fmt::format("{} (+{})", name, move.slowerBy);
  if (move.mark == ReviewMark::KeepsLoss) return fmt::format("{} (-{})", name, move.slowerBy);
  return name;
}

// The heading and the rows use the same column widths, so a change to one format must be made in
// the other. A text longer than its column pushes the rest of its row to the right.
void printMoves(const requests::Review& review) {
  fmt::print("  {:>4}  {:<6}{:<14}{:<10}{:<10}{:<24}{}\n", "move", "side", "played", "before",
             "after", "best", "mark");
  for (const ReviewedMove& move : review.moves) {
    const std::string best = move.best ? fmt::format("{} {}", game::formatTurn(move.best->turn),
                                                     shortValue(move.best->result))
                                       : "-";
    fmt::print("  {:>4}  {:<6}{:<14}{:<10}{:<10}{:<24}{}\n", move.number,
               game::sideName(move.position.toMove), game::formatTurn(move.turn),
               shortValue(move.before), shortValue(move.after), best, markText(move));
  }
}

void printOutside(const requests::Review& review) {
  std::string last;
  for (const ReviewedMove& move : review.moves) {
    // The last reason printed is remembered across moves inside the tables. Reasons A, A, B, A
    // give three lines, at the first, third and fourth of those moves.
    if (move.mark != ReviewMark::OutsideTables || move.outsideReason == last) continue;
    last = move.outsideReason;
    fmt::print("outside the tables from move {}: {}\n", move.number, move.outsideReason);
  }
}

void printSummary(const requests::Review& review) {
  fmt::print("\n  {:<6}{:>7}{:>6}{:>6}{:>12}{:>8}{:>9}{:>10}\n", "side", "moves", "best", "kept",
             "lost value", "forced", "outside", "accuracy");
  const std::pair<const char*, const requests::SideSummary*> sides[] = {{"geese", &review.geese},
                                                                        {"fox", &review.fox}};
  for (const auto& [name, side] : sides) {
    // The accuracy is a fraction, so 0.875 is printed as 87.5%. A side without one gets a dash.
    const std::optional<double> accuracy = side->accuracy();
    fmt::print("  {:<6}{:>7}{:>6}{:>6}{:>12}{:>8}{:>9}{:>10}\n", name, side->moves, side->best,
               side->kept, side->lostValue, side->forced, side->outsideTables,
               accuracy ? fmt::format("{:.1f}%", 100.0 * *accuracy) : std::string("-"));
  }
}

void writeSvg(const std::string& path, const requests::Review& review) {
  std::ofstream out(path, std::ios::binary);
  out << requests::reviewSvg(review);
  // The flush comes before the test so that a failure to write buffered data is seen too. A file
  // that could not be opened fails the same test.
  out.flush();
  if (!out) throw WriteError("--svg: cannot write " + game::escaped(path));
}

}  // namespace

int runReview(const ReviewOptions& o) {
  const requests::ReviewGame played =
      requests::reviewGameOf(readRecordedGame(o.file, o.game), o.foxWinsBelow);
  const std::unique_ptr<solve::Tables> tables = requests::openTables({o.tables, played.rules});
  const requests::Review review = requests::reviewGame(*tables, played);
  // The plot is written before anything is printed, so a failure here leaves no partial report on
  // stdout. It is written with --json as well.
  if (!o.svg.empty()) writeSvg(o.svg, review);
  // One move inside the tables is enough for success. A game without moves compares 0 with 0 and
  // so ends with kExitNoResult.
  const bool judged = review.outsideTables() < static_cast<int>(review.moves.size());
  if (o.json) {
    fmt::print("{}\n", requests::reviewJson(review).dump());
    return judged ? kExitOk : kExitNoResult;
  }
  fmt::print("start     {}\n", game::formatPosition(review.start));
  fmt::print("tables    {} (the fox wins below {} geese)\n", tables->directory().string(),
             tables->foxWinsBelow());
  fmt::print("values for the side that moved: before its move and after it\n\n");
  printMoves(review);
  printOutside(review);
  printSummary(review);
  if (!o.svg.empty()) fmt::print("\nthe plot is in {}\n", o.svg);
  return judged ? kExitOk : kExitNoResult;
}

}  // namespace talvorn::cli
