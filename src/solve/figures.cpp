/*
 * Condenses each solved layer to a few numbers, keeps them as plain text with one line a layer,
 * and tells where two sets of them disagree. figuresOf takes the numbers from a layer's report,
 * figuresText writes them and parseFigures reads them back into the same LayerFigures, so
 * figuresDifferences can hold a new solve against a stored file. The functions share no state,
 * only the text format, so writer and parser must change together. Text that does not parse ends
 * in std::invalid_argument naming the line, to which readFigures adds the file.
 */
#include "talvorn/solve/figures.hpp"

#include "table_file.hpp"
#include "talvorn/game/file_writer.hpp"
#include "talvorn/solve/play.hpp"

#include <fmt/core.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace talvorn::solve {

namespace {

// These words are both written by figuresText and matched by parseLine: changing one makes the
// files already written unreadable.
constexpr const char* kDistances = "distances";
constexpr const char* kOutcomes = "outcomes";

// A negative number stands for no longest win; parseLine turns the "-" back into -1.
std::string longestText(int moves) {
  return moves < 0 ? "-" : std::to_string(moves);
}

// Reads the eight fields in the order figuresText writes them. The longest win and the checksum
// are taken as words first, since one may be "-" and the other is hexadecimal.
LayerFigures parseLine(const std::string& line, int number) {
  std::istringstream in(line);
  LayerFigures f;
  std::string kept, longest, checksum, extra;
  in >> f.geese >> kept >> f.positions >> f.wins >> f.losses >> f.draws >> longest >> checksum;
  const auto bad = [&](const std::string& why) {
    return std::invalid_argument(fmt::format("line {} of the figures: {}", number, why));
  };
  // A failed read makes the ones after it fail too, so one test here covers all eight fields, a
  // number too large for its type included.
  if (!in) throw bad("expected geese, kept, positions, wins, losses, draws, longest win, checksum");
  if (in >> extra) throw bad("more than eight fields");
  if (kept != kDistances && kept != kOutcomes)
    throw bad(fmt::format("\"{}\" is neither {} nor {}", kept, kDistances, kOutcomes));
  f.distances = kept == kDistances;
  try {
    // stoi stops quietly at the first character that is no digit: for "12x" it gives 12 with used
    // = 2, and only the comparison with the length 3 rejects it. A written "-1" is refused as
    // well, as -1 is spelled "-".
    std::size_t used = 0;
    f.longestWin = longest == "-" ? -1 : std::stoi(longest, &used);
    if (longest != "-" && (used != longest.size() || f.longestWin < 0)) throw std::out_of_range("");
  } catch (const std::logic_error&) {
    // Both exceptions of stoi, invalid_argument and out_of_range, are logic_errors, as is the one
    // thrown above, so every failure gets this message.
    throw bad(fmt::format("the longest win \"{}\" is neither a number of moves nor -", longest));
  }
  try {
    std::size_t used = 0;
    f.checksum = std::stoull(checksum, &used, 16);
    // The length must be exactly 16, so leading zeros are required, as {:016x} writes them.
    if (used != checksum.size() || checksum.size() != 16) throw std::out_of_range("");
  } catch (const std::logic_error&) {
    throw bad(fmt::format("the checksum \"{}\" is not 16 hexadecimal digits", checksum));
  }
  return f;
}

// For the plain counts alone; the longest win and the checksum are printed differently and have
// their own comparisons in figuresDifferences.
void compare(std::vector<std::string>& out, int geese, const char* what, std::uint64_t found,
             std::uint64_t expected) {
  if (found != expected)
    out.push_back(
        fmt::format("the {}-goose layer: {} {}, expected {}", geese, what, found, expected));
}

}  // namespace

// The values are matched to LayerFigures by position, so their order must follow its fields. A
// layer without distances gets -1 whatever its report holds, which equals what parseLine makes of
// "-".
LayerFigures figuresOf(const LayerReport& report) {
  return {report.geese,
          report.distances,
          report.positions,
          report.wins,
          report.losses,
          report.draws,
          report.distances ? report.longestWin : -1,
          report.checksum};
}

std::string figuresFileName(const SolveSettings& settings) {
  std::string name =
      movementPrefix(settings.rules) +
      fmt::format("fox-below-{}-geese-{}", settings.rules.foxWinsBelow, settings.largestGeese);
  // With 6 geese and distances up to 4 the name ends in "geese-6-distances-4.txt"; with distances
  // up to 6 or more every layer keeps them and the suffix is left out.
  if (settings.distancesUpTo < settings.largestGeese)
    name += fmt::format("-distances-{}", settings.distancesUpTo);
  return name + ".txt";
}

// The settings go only into the lines starting with #, which parseFigures skips, so they are not
// among the values compared.
std::string figuresText(const SolveSettings& settings, const std::vector<LayerFigures>& layers) {
  std::string text = fmt::format(
      "# the fox wins below {} geese; layers of up to {} geese keep distances\n"
      "# made by: talvorn solve --geese {}{} --fox-wins-below {} --distances {} --figures FILE\n"
      "# geese  kept       positions  wins  losses  draws  longest-win  checksum\n",
      settings.rules.foxWinsBelow, settings.distancesUpTo, settings.largestGeese,
      movementOptions(settings.rules), settings.rules.foxWinsBelow, settings.distancesUpTo);
  for (const LayerFigures& f : layers) {
    text +=
        fmt::format("{} {} {} {} {} {} {} {:016x}\n", f.geese, f.distances ? kDistances : kOutcomes,
                    f.positions, f.wins, f.losses, f.draws, longestText(f.longestWin), f.checksum);
  }
  return text;
}

std::vector<LayerFigures> parseFigures(const std::string& text) {
  std::vector<LayerFigures> layers;
  std::istringstream in(text);
  std::string line;
  // The number counts blank and comment lines too, so that an error names the line as an editor
  // shows it.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    layers.push_back(parseLine(line, number));
  }
  return layers;
}

std::vector<LayerFigures> readFigures(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    throw std::invalid_argument(
        fmt::format("cannot read the figures {}: {}", file.string(),
                    std::filesystem::exists(file, error) ? "not a regular file" : "no such file"));
  }
  std::ifstream in(file, std::ios::binary);
  constexpr std::size_t kLargest = 1u << 20;  // a line a layer: a few kilobytes at the most
  // One byte more than the limit is asked for: a file of exactly 1 MiB passes, and a larger one
  // shows itself by filling the extra byte without being read whole.
  std::string text(kLargest + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    throw std::invalid_argument(
        fmt::format("cannot read the figures {}: {}", file.string(), std::strerror(errno)));
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kLargest)
    throw std::invalid_argument(fmt::format("the figures {} are larger than 1 MiB", file.string()));
  try {
    return parseFigures(text);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(file.string() + ": " + e.what());
  }
}

void writeFigures(const std::filesystem::path& file, const std::string& text) {
  game::FileWriter out(file, 0666);
  out.append(text.data(), text.size());
  out.close();
}

// Differences come out as sentences, none meaning that the two agree. Expected layers that were
// not found come first, then the found layers by rising goose count: expected 4 and 5 against
// found 5 and 6 gives "not found" for 4, the differences of 5, and "not in the figures" for 6.
std::vector<std::string> figuresDifferences(const std::vector<LayerFigures>& expected,
                                            const std::vector<LayerFigures>& found) {
  // The maps point into the arguments and do not outlive the call. If a goose count occurs twice
  // in one list, its last entry counts.
  std::map<int, const LayerFigures*> wanted;
  for (const LayerFigures& f : expected)
    wanted[f.geese] = &f;
  std::map<int, const LayerFigures*> got;
  for (const LayerFigures& f : found)
    got[f.geese] = &f;
  std::vector<std::string> out;
  for (const auto& [geese, w] : wanted) {
    if (!got.contains(geese)) out.push_back(fmt::format("the {}-goose layer: not found", geese));
  }
  for (const auto& [geese, f] : got) {
    const auto it = wanted.find(geese);
    if (it == wanted.end()) {
      out.push_back(fmt::format("the {}-goose layer: not in the figures", geese));
      continue;
    }
    const LayerFigures& w = *it->second;
    if (f->distances != w.distances) {
      out.push_back(fmt::format("the {}-goose layer: keeps {}, expected {}", geese,
                                f->distances ? kDistances : kOutcomes,
                                w.distances ? kDistances : kOutcomes));
    }
    compare(out, geese, "positions", f->positions, w.positions);
    compare(out, geese, "wins", f->wins, w.wins);
    compare(out, geese, "losses", f->losses, w.losses);
    compare(out, geese, "draws", f->draws, w.draws);
    if (f->longestWin != w.longestWin) {
      out.push_back(fmt::format("the {}-goose layer: longest win {}, expected {}", geese,
                                longestText(f->longestWin), longestText(w.longestWin)));
    }
    if (f->checksum != w.checksum) {
      out.push_back(fmt::format("the {}-goose layer: checksum {:016x}, expected {:016x}", geese,
                                f->checksum, w.checksum));
    }
  }
  return out;
}

}  // namespace talvorn::solve
