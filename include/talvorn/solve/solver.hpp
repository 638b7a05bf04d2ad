// Solving the game: retrograde analysis, one goose count (layer) at a time from the fewest geese
// up. Within a layer only steps are played, so a layer's values follow from the layer itself and
// from the already solved layers its captures lead to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"

namespace talvorn::solve {

class Peers;

struct SolveSettings {
  int largestGeese = 13;
  // How the pieces move and capture, and the threshold below which the fox has won: what the
  // values depend on. The rest of the rules (the start, who moves first, the move limit,
  // repetition) changes no table, as a layer holds both sides to move of every placement.
  game::Rules rules = game::kStandardRules;
  // Layers of at most this many geese keep each position's distance to the end in a byte;
  // larger ones keep only win, draw or loss in two bits.
  int distancesUpTo = 13;
  // Each layer keeps one entry for each class of positions under the board's symmetries that
  // the rules respect; false keeps every position.
  bool symmetries = true;
  int jobs = 1;
  std::filesystem::path directory;
  // The bytes of memory the solver may use; 0 for no bound. A distance layer that does not fit
  // whole is solved a share at a time (a fox orbit's entries), the shares it does not hold
  // waiting in files in the tables' directory.
  std::uint64_t memoryLimit = 0;
  // The processes that solve each layer together, each holding its own shares
  // (talvorn/solve/peers.hpp); none for this one alone. Process 0 writes the files, so the
  // tables' directory must be the same for all of them.
  Peers* peers = nullptr;
  // The checker looks only at the layers of at least this many geese (their lower layers are
  // still read); 0 for all.
  int checkFrom = 0;
};

struct SolveProgress {
  int geese = 0;
  const char* stage = "";  // "captures", "fox wins", "geese wins", "writing"
  int pass = 0;
  std::uint64_t resolved = 0;   // positions of the layer with a value so far
  std::uint64_t positions = 0;  // positions of the layer
  double stageFraction = 0;     // how far the current pass is
  double seconds = 0;           // since the layer started
};

// What the retrograde rounds of one part of a layer did: how often a position was looked at from
// one of its moves' positions, how often that found it decided already (or looked at already
// that round), how many values of moves were read to decide a position, and how many it
// decided. These say where a layer's time goes; they play no part in its values.
struct PartStats {
  std::uint64_t visits = 0;
  std::uint64_t known = 0;
  std::uint64_t movesRead = 0;
  std::uint64_t decided = 0;
};

struct SolveStats {
  PartStats foxWins;
  PartStats geeseWins;
};

struct LayerReport {
  int geese = 0;
  bool distances = false;      // each position's distance to the end is kept
  bool reused = false;         // a sound file was there already
  std::string rebuiltBecause;  // why an existing file was not used
  double seconds = 0;
  int passes = 0;
  std::uint64_t positions = 0;  // both sides to move
  std::uint64_t entries = 0;    // what the file keeps for them: one a class, holes included
  std::uint64_t wins = 0;       // for the side to move
  std::uint64_t losses = 0;
  std::uint64_t draws = 0;
  int longestWin = -1;  // moves, in layers that keep distances
  int longestLoss = -1;
  bool byShares = false;           // solved a share at a time
  std::uint64_t spilledBytes = 0;  // the most the shares and messages on disk took at once
  std::uint64_t fileBytes = 0;
  std::uint64_t checksum = 0;  // of every value of the layer (talvorn/solve/figures.hpp)
  SolveStats stats;            // of the layer solved here; zero when it was kept
};

// The positions of a layer, both sides to move.
std::uint64_t layerPositions(int geese);

// The memory the solver needs at its peak for one layer held whole, in bytes.
std::uint64_t layerMemory(const SolveSettings& settings, int geese);

// How a layer is solved within settings.memoryLimit, and what it takes: whole in memory, or a
// share at a time with the rest on disk (layers that keep distances, or any layer solved by
// several processes).
struct LayerPlan {
  bool fits = true;          // false: not even a share at a time
  bool byShares = false;     // in shares
  int shares = 0;            // the layer's (its fox orbits)
  int resident = 0;          // held in memory at once by each process
  std::uint64_t memory = 0;  // at the peak, of each process; when it does not fit, the least
  std::uint64_t disk = 0;    // of the shares and messages waiting on disk, at the peak
};
LayerPlan planLayer(const SolveSettings& settings, int geese);

// The memory a run may use: the bound asked for (0 bytes: none), no more than the machine has
// available (MemAvailable); 0 when neither is known.
struct MemoryBound {
  std::uint64_t bytes = 0;
  bool asked = false;  // the bound is the one asked for, not what is available
};
MemoryBound memoryBound(std::uint64_t askedBytes);

// Why the layers cannot be solved within settings.memoryLimit, not even a share at a time: the
// first layer that does not fit, what it needs and what would; nothing when all fit. `asked` says
// whether the bound is the one asked for (--max-memory) or what is available.
std::optional<std::string> solveMemoryProblem(const SolveSettings& settings, bool asked);

// Solves every layer not already in the directory with a sound file; `progress` is called about
// every 100 ms from the calling thread, `done` after each layer.
std::vector<LayerReport> solveTables(const SolveSettings& settings,
                                     const std::function<void(const SolveProgress&)>& progress,
                                     const std::function<void(const LayerReport&)>& done);

// The check: every stored value derived again from the stored values of the position's moves,
// by code that shares only the rules with the solver. A win needs a move into a loss (the
// fastest one exactly one move shorter, where distances are kept), a loss only moves into wins
// (the slowest exactly one move shorter), a draw neither.
struct CheckReport {
  int geese = 0;
  bool present = false;
  std::string problem;  // why the file could not be read
  std::uint64_t checked = 0;
  std::uint64_t wrong = 0;
  std::vector<std::string> examples;  // the first few wrong positions, with what was expected
  double seconds = 0;
};

// The memory the check of one layer needs, in bytes: the layer's values of both sides and the
// geese-to-move values of every layer below it, as their files keep them.
std::uint64_t checkMemory(const SolveSettings& settings, int geese);
// The same as solveMemoryProblem for the check of the layers settings.checkFrom and up.
std::optional<std::string> checkMemoryProblem(const SolveSettings& settings, bool asked);

std::vector<CheckReport> checkTables(
    const SolveSettings& settings, const std::function<void(int geese, double fraction)>& progress,
    const std::function<void(const CheckReport&)>& done);

}  // namespace talvorn::solve
