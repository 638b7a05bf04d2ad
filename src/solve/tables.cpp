/*
 * Looks up the value of a position (win, loss or draw, with the distance where the table keeps it)
 * in layer files, one for each goose count. Tables opens a layer on its first lookup and keeps the
 * reader in layers_, or the reason for failing in problems_, both guarded by mutex_. A probe
 * checks coverage, turns the position into its class's index, reads the code there and decodes it;
 * rankMoves probes the position after each turn and turns the answers round. LayerInMemory reads
 * one layer's words at construction and answers from them without a lock.
 */
#include "talvorn/solve/tables.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>

#include "classes.hpp"
#include "layout.hpp"
#include "table_file.hpp"
#include "talvorn/solve/play.hpp"

namespace talvorn::solve {

namespace {

SquareSet geeseOf(const game::Position& position) {
  SquareSet set = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    if (position.squares[s] == game::Piece::Goose) set |= bit(s);
  }
  return set;
}

// A distance code is the number of moves plus one, and the parity tells who wins: code 4 is 3
// moves, a win for the side to move; code 1 is 0 moves, a loss. Moves of -1 mean that no distance
// is known.
Probe decode(Encoding encoding, unsigned code) {
  if (encoding == Encoding::Distance) {
    if (code == 0) return {Value::Draw, -1};
    const int moves = static_cast<int>(code) - 1;
    return {moves % 2 == 1 ? Value::Win : Value::Loss, moves};
  }
  if (code == 3) return {Value::Win, -1};
  if (code == 2) return {Value::Loss, -1};
  return {Value::Draw, -1};
}

// Orders moves by what they keep for the mover: a higher rank is better.
long long merit(const PerfectMove& m) {
  // A win in 3 scores 2999997 and a win in 5 scores 2999995, so quicker wins come first. A win
  // without a distance scores 2500000, or 2500001 if its first action captures. Losses start at
  // -3000000 and gain a point for each move they last.
  constexpr long long kSpan = 1000000;
  const bool capture = !m.turn.actions.empty() && m.turn.actions.front().isCapture();
  switch (m.result.value) {
    case Value::Win:
      return 3 * kSpan - (m.result.moves >= 0 ? m.result.moves : kSpan / 2 - (capture ? 1 : 0));
    case Value::Draw:
      return 0;
    case Value::Loss:
      return -3 * kSpan + (m.result.moves >= 0 ? m.result.moves : 0);
  }
  return 0;
}

}  // namespace

const char* valueName(Value value) {
  switch (value) {
    case Value::Win:
      return "win";
    case Value::Loss:
      return "loss";
    case Value::Draw:
      break;
  }
  return "draw";
}

// Fields not copied here stay as in the standard rules, so they affect neither which layer is
// accepted nor which turns rankMoves tries.
game::Rules tableRules(const game::Rules& rules) {
  game::Rules kept = game::kStandardRules.withFoxWinsBelow(rules.foxWinsBelow);
  kept.gooseSteps = rules.gooseSteps;
  kept.lines = rules.lines;
  kept.captures = rules.captures;
  return kept;
}

// Opens no file: a missing or unfit table shows only at the first lookup that needs it.
Tables::Tables(std::filesystem::path directory, const game::Rules& rules)
    : directory_(std::move(directory)), rules_(rules) {}

Tables::Tables(std::filesystem::path directory, int foxWinsBelow)
    : Tables(std::move(directory), game::kStandardRules.withFoxWinsBelow(foxWinsBelow)) {}

int Tables::mostGeese() const {
  return std::popcount(rules_.startGeese);
}

// Defined where LayerReader is a complete type, which destroying the unique_ptrs in layers_ needs.
Tables::~Tables() = default;

std::filesystem::path Tables::defaultDirectory() {
  // An empty variable counts as unset. Without HOME the path is relative to the working directory.
  if (const char* env = std::getenv("TALVORN_TABLES"); env != nullptr && *env != '\0') return env;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local/share/talvorn/tables";
}

// A failure is remembered, so a table built later is not seen by this object. The pointer is valid
// until probe drops the layer. The function takes mutex_ itself, so whyNotCovered locks only after
// it has returned.
const LayerReader* Tables::layer(int geese) const {
  const std::lock_guard lock(mutex_);
  if (auto it = layers_.find(geese); it != layers_.end()) return it->second.get();
  if (problems_.count(geese) != 0) return nullptr;
  const std::filesystem::path file = directory_ / layerFileName(geese, rules_);
  try {
    // Either encoding answers a lookup; the layer and the rules have to be these.
    auto reader =
        std::make_unique<LayerReader>(file, ExpectedLayer{geese, tableRules(rules_), {}, {}});
    const LayerReader* raw = reader.get();
    layers_.emplace(geese, std::move(reader));
    return raw;
  } catch (const TableFileError& e) {
    // Only a missing file gets the command that builds it; other failures keep the reader's own
    // message.
    problems_[geese] = e.kind() == TableFileError::Kind::Missing
                           ? "no table for " + std::to_string(geese) + " geese in " +
                                 directory_.string() +
                                 " (build it with: " + solveCommand(directory_, geese, rules_) + ")"
                           : e.what();
    return nullptr;
  }
}

std::string Tables::whyNotCovered(const game::Position& position) const {
  if (position.foxCount() != 1) return "the position has no single fox";
  const int geese = position.gooseCount();
  // Below this count the fox has already won, so no table is needed; an empty string means
  // covered.
  if (geese < foxWinsBelow()) return {};
  if (geese > mostGeese()) return "the position has more geese than the game starts with";
  if (layer(geese) != nullptr) return {};
  const std::lock_guard lock(mutex_);
  return problems_[geese];
}

bool Tables::covers(const game::Position& position) const {
  return whyNotCovered(position).empty();
}

std::optional<Probe> Tables::probe(const game::Position& position) const {
  if (!covers(position)) return std::nullopt;
  const int geese = position.gooseCount();
  const bool foxToMove = position.toMove == game::Side::Fox;
  // The game is over here, so the distance is 0 whichever side is to move.
  if (geese < foxWinsBelow()) return Probe{foxToMove ? Value::Win : Value::Loss, 0};
  const std::lock_guard lock(mutex_);
  const auto it = layers_.find(geese);
  // covers() has released the lock, so another thread may have dropped the layer since.
  if (it == layers_.end()) return std::nullopt;
  // A layer keeps a position's class: every member has the representative's value.
  const std::uint64_t index =
      it->second->shape().classes().classOf(position.foxSquare(), geeseOf(position), geese);
  try {
    return decode(it->second->shape().encoding, it->second->entry(foxToMove ? 0 : 1, index));
  } catch (const TableFileError& e) {
    // A damaged block: the whole layer is refused from now on.
    problems_[geese] = e.what();
    // With the problem recorded first, layer() will not open the file again.
    layers_.erase(it);
    return std::nullopt;
  }
}

// All or nothing: if one reply has no value the result is empty, so a ranking never silently lacks
// a turn.
std::vector<PerfectMove> Tables::rankMoves(const game::Position& position) const {
  std::vector<PerfectMove> moves;
  if (!covers(position)) return moves;
  for (game::TurnPlay& t : game::turnsFrom(position, tableRules(rules_))) {
    const std::optional<Probe> reply = probe(t.after);
    if (!reply) return {};
    // The reply is seen from the opponent's side: a loss in 2 for them is a win in 3 for the
    // mover. An unknown distance stays -1.
    Probe mine{Value::Draw, -1};
    if (reply->value == Value::Win) mine.value = Value::Loss;
    if (reply->value == Value::Loss) mine.value = Value::Win;
    if (reply->moves >= 0) mine.moves = reply->moves + 1;
    moves.push_back({std::move(t.turn), mine});
  }
  // Turns of equal merit keep the order turnsFrom gave them.
  std::stable_sort(moves.begin(), moves.end(),
                   [](const PerfectMove& a, const PerfectMove& b) { return merit(a) > merit(b); });
  return moves;
}

LayerInMemory::LayerInMemory(const std::filesystem::path& directory, int geese, int foxWinsBelow,
                             Sides sides, int jobs)
    : LayerInMemory(directory, geese, game::kStandardRules.withFoxWinsBelow(foxWinsBelow), sides,
                    jobs) {}

// Nothing is caught here, so a file that cannot be read throws to the caller.
LayerInMemory::LayerInMemory(const std::filesystem::path& directory, int geese,
                             const game::Rules& rules, Sides sides, int jobs)
    : geese_(geese), foxSideRead_(sides == Sides::Both) {
  const std::filesystem::path file = directory / layerFileName(geese, rules);
  const LayerShape shape = readShape(file, {geese, tableRules(rules), {}, {}});
  distances_ = shape.encoding == Encoding::Distance;
  const std::uint64_t side = shape.sideWords();
  // The fox's side comes first in the file. For the geese's side alone, reading skips that many
  // words, and geeseSideStart_, counted in entries, becomes 0.
  words_ = readWords(file, shape, foxSideRead_ ? 0 : side, foxSideRead_ ? 2 * side : side, jobs);
  geeseSideStart_ = foxSideRead_ ? shape.sideStride() : 0;
  classes_ = &shape.classes();
}

std::uint64_t LayerInMemory::start(game::Side toMove) const {
  if (toMove == game::Side::Geese) return geeseSideStart_;
  if (!foxSideRead_) throw std::logic_error("the fox's side of the layer is not read");
  return 0;
}

// Distances take a byte each; outcomes take two bits, 32 to a word from the low end. Entry 70 is
// in word 2, shifted by 12.
inline unsigned LayerInMemory::code(std::uint64_t entry) const {
  // Entries are counted in 64 bits everywhere; a layer in memory fits the address space.
  const auto at = static_cast<std::size_t>(entry);
  if (distances_) return reinterpret_cast<const std::uint8_t*>(words_.data())[at];
  return (words_[at / 32] >> (2 * (at % 32))) & 3u;
}

inline std::optional<Probe> LayerInMemory::decoded(unsigned code) const {
  if (distances_) return decode(Encoding::Distance, code);
  // Outcome code 1 gives no value and has to be caught here, since decode would call it a draw.
  if (code == 1) return std::nullopt;
  return decode(Encoding::Outcome, code);
}

std::optional<Probe> LayerInMemory::probe(game::Side toMove, int fox, std::uint64_t geese) const {
  return decoded(code(start(toMove) + classes_->classOf(fox, geese, geese_)));
}

// Gives the same answers as the single probe, in the order of the positions; values must be at
// least as long as positions.
void LayerInMemory::probe(game::Side toMove, std::span<const Placement> positions,
                          std::span<std::optional<Probe>> values) const {
  constexpr std::size_t kAtOnce = 64;
  const std::uint64_t first = start(toMove);
  for (std::size_t done = 0; done < positions.size(); done += kAtOnce) {
    // The last batch may be short: 150 positions go as 64, 64 and 22.
    const std::size_t n = std::min(kAtOnce, positions.size() - done);
    std::uint64_t entries[kAtOnce];
    unsigned codes[kAtOnce];
    for (std::size_t k = 0; k < n; ++k)
      entries[k] =
          first + classes_->classOf(positions[done + k].fox, positions[done + k].geese, geese_);
    // Loading in a pass of its own, with the entries already computed, lets cache misses overlap.
    for (std::size_t k = 0; k < n; ++k)
      codes[k] = code(entries[k]);
    for (std::size_t k = 0; k < n; ++k)
      values[done + k] = decoded(codes[k]);
  }
}

}  // namespace talvorn::solve
