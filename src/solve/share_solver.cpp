#include "share_solver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "solver_internal.hpp"

namespace talvorn::solve {

using namespace retrograde;

namespace {

using Clock = std::chrono::steady_clock;

// The four byte arrays of a share: the values of either side to move, the fox positions' capture
// summaries and the loser's open steps.
constexpr int kArrays = 4;
constexpr int kAux = 2;
constexpr int kOpen = 3;
constexpr std::uint64_t kMargin = 16u << 20;
constexpr std::uint64_t kMessageChunk = 1u << 20;  // messages read back from disk at a time

std::uint64_t wordsPerArray(std::uint64_t entries) {
  return (entries + 7) / 8;
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file) {
  throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(errno));
}

class File {
 public:
  File(const std::filesystem::path& path, int flags) : path_(path) {
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd_ < 0) fail("cannot open", path);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void writeAt(const void* data, std::uint64_t bytes, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (bytes > 0) {
      const ssize_t n = ::pwrite(fd_, p, bytes, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail("cannot write", path_);
      p += n;
      bytes -= static_cast<std::uint64_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
  }
  void readAt(void* data, std::uint64_t bytes, std::uint64_t offset) const {
    auto* p = static_cast<char*>(data);
    while (bytes > 0) {
      const ssize_t n = ::pread(fd_, p, bytes, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("cannot read", path_);
      if (n == 0) throw std::runtime_error("the spill file " + path_.string() + " is short");
      p += n;
      bytes -= static_cast<std::uint64_t>(n);
      offset += static_cast<std::uint64_t>(n);
    }
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The shares this process owns, some in memory and the others in their files in the spill. The
// shares are worked on in turn, always in the same order, so the first resident - 1 of them stay
// in memory and the rest take turns in the last place: every sweep reads each of those once.
class ShareStore {
 public:
  ShareStore(std::uint64_t entries, std::vector<int> owned, int resident,
             std::filesystem::path spill)
      : words_(wordsPerArray(entries)),
        owned_(std::move(owned)),
        spill_(std::move(spill)),
        slots_(static_cast<std::size_t>(std::min<int>(resident, static_cast<int>(owned_.size())))),
        held_(slots_.size(), -1),
        saved_(kSquareCount, false) {}

  const std::vector<int>& owned() const { return owned_; }

  // The share's arrays, read from its file when they are not in memory.
  std::uint64_t* acquire(int orbit) {
    const std::size_t slot = slotFor(orbit);
    if (held_[slot] == orbit) return slots_[slot].data();
    if (held_[slot] >= 0) save(slot);
    std::vector<std::uint64_t>& words = slots_[slot];
    words.resize(kArrays * words_);
    if (saved_[static_cast<std::size_t>(orbit)]) {
      File(fileOf(orbit), O_RDONLY).readAt(words.data(), words.size() * 8, 0);
    } else {
      std::fill(words.begin(), words.end(), 0);
    }
    held_[slot] = orbit;
    return words.data();
  }

  // Every share's values in its file, for a reader that does not share this memory.
  void saveAll() {
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (held_[slot] >= 0) save(slot);
    }
  }

  // Values of one side of an owned share, or of any share saved by its owner.
  void readValues(int orbit, int side, std::uint64_t first, std::uint64_t count,
                  std::uint8_t* out) const {
    const std::uint64_t offset = static_cast<std::uint64_t>(side) * words_ * 8 + first;
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
      if (held_[slot] != orbit) continue;
      std::memcpy(out, reinterpret_cast<const std::uint8_t*>(slots_[slot].data()) + offset, count);
      return;
    }
    File(fileOf(orbit), O_RDONLY).readAt(out, count, offset);
  }

  std::uint64_t diskBytes() const {
    return static_cast<std::uint64_t>(std::count(saved_.begin(), saved_.end(), true)) * kArrays *
           words_ * 8;
  }

  void removeFiles() const {
    for (const int orbit : owned_) {
      std::error_code ignored;
      std::filesystem::remove(fileOf(orbit), ignored);
    }
  }

 private:
  std::size_t slotFor(int orbit) const {
    const auto at =
        static_cast<std::size_t>(std::find(owned_.begin(), owned_.end(), orbit) - owned_.begin());
    return std::min(at, slots_.size() - 1);
  }
  std::filesystem::path fileOf(int orbit) const {
    return spill_ / ("share-" + std::to_string(orbit) + ".bin");
  }
  void save(std::size_t slot) {
    const int orbit = held_[slot];
    File(fileOf(orbit), O_WRONLY | O_CREAT)
        .writeAt(slots_[slot].data(), slots_[slot].size() * 8, 0);
    saved_[static_cast<std::size_t>(orbit)] = true;
  }

  std::uint64_t words_;
  std::vector<int> owned_;
  std::filesystem::path spill_;
  std::vector<std::vector<std::uint64_t>> slots_;
  std::vector<int> held_;
  std::vector<bool> saved_;
};

// The messages to each owned share, in two generations: those a round posts, and those the
// shares take in during that round (posted the round before). A generation's messages beyond
// the memory allowed go to the end of the share's file.
class Mailboxes {
 public:
  Mailboxes(std::uint64_t heldLimit, std::filesystem::path spill)
      : limit_(heldLimit / sizeof(std::uint32_t)), spill_(std::move(spill)) {}

  void post(int orbit, const std::uint32_t* messages, std::size_t count) {
    const std::lock_guard lock(mutex_);
    Box& box = boxes_[posting_][static_cast<std::size_t>(orbit)];
    box.held.insert(box.held.end(), messages, messages + count);
    held_ += count;
    posted_ += count;
    if (held_ > limit_) spillAll();
  }

  // Calls take(messages, count) for pieces of the share's messages of the previous round, then
  // forgets them.
  template <class Take>
  void deliver(int orbit, Take&& take) {
    Box& box = boxes_[1 - posting_][static_cast<std::size_t>(orbit)];
    if (box.onDisk > 0) {
      const File in(fileOf(1 - posting_, orbit), O_RDONLY);
      std::vector<std::uint32_t> piece;
      for (std::uint64_t at = 0; at < box.onDisk; at += kMessageChunk) {
        piece.resize(std::min(kMessageChunk, box.onDisk - at));
        in.readAt(piece.data(), piece.size() * 4, at * 4);
        take(piece.data(), piece.size());
      }
      std::error_code ignored;
      std::filesystem::remove(fileOf(1 - posting_, orbit), ignored);
      onDisk_ -= box.onDisk;
      box.onDisk = 0;
    }
    if (!box.held.empty()) take(box.held.data(), box.held.size());
    held_ -= box.held.size();
    std::vector<std::uint32_t>().swap(box.held);
  }

  // Whether the share has messages of the previous round to take in.
  bool waiting(int orbit) const {
    const Box& box = boxes_[1 - posting_][static_cast<std::size_t>(orbit)];
    return box.onDisk > 0 || !box.held.empty();
  }

  // The round is over: what it posted is what the next one takes in. Returns how many.
  std::uint64_t turn() {
    posting_ = 1 - posting_;
    const std::uint64_t count = posted_;
    posted_ = 0;
    return count;
  }

  std::uint64_t mostOnDisk() const { return mostOnDisk_ * 4; }

 private:
  struct Box {
    std::vector<std::uint32_t> held;
    std::uint64_t onDisk = 0;
  };

  std::filesystem::path fileOf(int generation, int orbit) const {
    return spill_ /
           ("messages-" + std::to_string(generation) + "-" + std::to_string(orbit) + ".bin");
  }

  void spillAll() {
    for (std::size_t orbit = 0; orbit < kSquareCount; ++orbit) {
      Box& box = boxes_[posting_][orbit];
      if (box.held.empty()) continue;
      File(fileOf(posting_, static_cast<int>(orbit)), O_WRONLY | O_CREAT)
          .writeAt(box.held.data(), box.held.size() * 4, box.onDisk * 4);
      box.onDisk += box.held.size();
      onDisk_ += box.held.size();
      held_ -= box.held.size();
      std::vector<std::uint32_t>().swap(box.held);
    }
    mostOnDisk_ = std::max(mostOnDisk_, onDisk_);
  }

  std::uint64_t limit_;
  std::filesystem::path spill_;
  std::mutex mutex_;
  std::array<std::array<Box, kSquareCount>, 2> boxes_;
  int posting_ = 0;
  std::uint64_t held_ = 0;
  std::uint64_t posted_ = 0;
  std::uint64_t onDisk_ = 0;
  std::uint64_t mostOnDisk_ = 0;
};

// Which process owns a share: the shares in order, split into runs of nearly equal length.
int ownerOf(int orbit, int shares, int processes) {
  return static_cast<int>(static_cast<std::int64_t>(orbit) * processes / shares);
}

class ShareSolver {
 public:
  ShareSolver(const SolveSettings& settings, int geese, std::unique_ptr<Lower> lower,
              const SharePlan& plan, const std::filesystem::path& spill,
              const std::function<void(const SolveProgress&)>& progress)
      : settings_(settings),
        geese_(geese),
        shape_(shapeFor(settings, geese)),
        classes_(shape_.classes()),
        moves_(settings.rules),
        lower_(std::move(lower)),
        per_(placements(geese)),
        arrayWords_(wordsPerArray(per_)),
        store_(per_, ownedShares(plan), plan.resident, spill),
        mail_(plan.messageBytes, spill),
        progress_(progress),
        start_(Clock::now()),
        outgoing_(static_cast<std::size_t>(processes())) {}

  ShareStore& store() { return store_; }
  int passes() const { return passes_; }

  void run() {
    const auto every = [](int) { return true; };
    eachShare(
        "captures", [&](int orbit) { initialise(orbit); }, every);
    lower_.reset();
    lastTrigger_ = largest(lastTrigger_);
    eachShare(
        "fox wins", [&](int orbit) { countOpenMoves(orbit, kGeese); }, every);
    foxWins();
    eachShare(
        "geese wins", [&](int orbit) { countOpenMoves(orbit, kFox); }, every);
    geeseWins();
  }

  SolveStats stats() {
    std::array<std::int64_t, 8> v{};
    for (int part = 0; part < 2; ++part) {
      const PartStats s = counters_.parts[part].load();
      v[static_cast<std::size_t>(4 * part)] = static_cast<std::int64_t>(s.visits);
      v[static_cast<std::size_t>(4 * part + 1)] = static_cast<std::int64_t>(s.known);
      v[static_cast<std::size_t>(4 * part + 2)] = static_cast<std::int64_t>(s.movesRead);
      v[static_cast<std::size_t>(4 * part + 3)] = static_cast<std::int64_t>(s.decided);
    }
    if (settings_.peers != nullptr) settings_.peers->sum(v);
    const auto u = [&](std::size_t k) { return static_cast<std::uint64_t>(v[k]); };
    return {{u(0), u(1), u(2), u(3)}, {u(4), u(5), u(6), u(7)}};
  }

  std::uint64_t spilledBytes() const { return mostSpilled_; }

 private:
  std::vector<int> ownedShares(const SharePlan& plan) const {
    std::vector<int> owned;
    const int rank = settings_.peers != nullptr ? settings_.peers->rank() : 0;
    for (int orbit = 0; orbit < plan.shares; ++orbit) {
      if (ownerOf(orbit, plan.shares, processes()) == rank) owned.push_back(orbit);
    }
    return owned;
  }
  int processes() const { return settings_.peers != nullptr ? settings_.peers->size() : 1; }
  int shares() const { return classes_.foxOrbits(); }

  std::uint8_t* array(int k) {
    return reinterpret_cast<std::uint8_t*>(words_ + static_cast<std::uint64_t>(k) * arrayWords_);
  }
  std::uint64_t* arrayWords(int k) { return words_ + static_cast<std::uint64_t>(k) * arrayWords_; }
  std::atomic_ref<std::uint8_t> at(int k, std::uint64_t local) {
    return std::atomic_ref<std::uint8_t>(array(k)[local]);
  }
  std::uint64_t localOf(std::uint64_t entry) const { return entry % per_; }
  int orbitOfEntry(std::uint64_t entry) const { return static_cast<int>(entry / per_); }
  std::uint64_t index(int fox, SquareSet geese) const {
    return classes_.classOf(fox, geese, geese_);
  }
  bool reduced() const { return classes_.symmetries() > 1; }

  // Runs work(orbit) on every owned share in turn, its arrays at hand; a share for which
  // needed(orbit) says there is nothing to do is passed over, not even read from disk.
  template <class Work, class Needed>
  void eachShare(const char* stage, Work&& work, Needed&& needed) {
    stage_ = stage;
    const std::vector<int>& owned = store_.owned();
    for (std::size_t k = 0; k < owned.size(); ++k) {
      if (!needed(owned[k])) continue;
      shareDone_ = static_cast<double>(k) / static_cast<double>(owned.size());
      current_ = owned[k];
      words_ = store_.acquire(owned[k]);
      work(owned[k]);
    }
    mostSpilled_ = std::max(mostSpilled_, store_.diskBytes() + mail_.mostOnDisk());
  }

  // Runs work(begin, end) over the share's entries (numbered in the layer) in chunks.
  template <class Work>
  void sweep(int orbit, Work&& work) {
    const std::uint64_t first = static_cast<std::uint64_t>(orbit) * per_;
    const double share = 1.0 / static_cast<double>(store_.owned().size());
    parallelChunks(
        settings_.jobs, per_,
        [&](std::uint64_t begin, std::uint64_t end) { work(first + begin, first + end); },
        [&](double fraction) { report(shareDone_ + share * fraction); });
  }

  void report(double fraction) {
    if (progress_)
      progress_(counters_.progress(geese_, stage_, passes_, 2 * shape_.sidePositions(), fraction,
                                   start_));
  }

  void add(int part, const ChunkCounts& chunk) { counters_.add(part, chunk); }

  std::uint8_t largest(std::uint8_t value) {
    if (settings_.peers == nullptr) return value;
    std::array<std::int64_t, 1> v{value};
    settings_.peers->max(v);
    return static_cast<std::uint8_t>(v[0]);
  }

  void initialise(int orbit) {
    std::atomic<std::uint8_t> trigger{lastTrigger_};
    sweep(orbit, [&](std::uint64_t begin, std::uint64_t end) {
      std::uint64_t resolved = 0;
      forEachPlacement(classes_, geese_, begin, end, [&](std::uint64_t i, int fox, SquareSet g) {
        const std::uint64_t y = localOf(i);
        const DistanceStart start = distanceStart(moves_, *lower_, fox, g, geese_);
        array(kGeese)[y] = start.geese;
        array(kFox)[y] = start.fox;
        array(kAux)[y] = start.summary;
        resolved += (start.geese != 0) + (start.fox != 0);
        if (start.foxWin > 0) countWin(kFox, start.foxWin, 1);
        if (start.summary != 0 && start.summary != kDrawnCapture) {
          summaries_[static_cast<std::size_t>(orbit)][start.summary].fetch_add(
              1, std::memory_order_relaxed);
          std::uint8_t seen = trigger.load();
          while (start.summary > seen && !trigger.compare_exchange_weak(seen, start.summary)) {
          }
        }
      });
      counters_.resolved += resolved;
    });
    lastTrigger_ = trigger.load();
  }

  void countOpenMoves(int orbit, int loser) {
    sweep(orbit, [&](std::uint64_t begin, std::uint64_t end) {
      forEachPlacement(classes_, geese_, begin, end, [&](std::uint64_t i, int fox, SquareSet g) {
        array(kOpen)[localOf(i)] = static_cast<std::uint8_t>(openSteps(
            moves_, reduced(), loser, fox, g, [&](int f, SquareSet s) { return index(f, s); }));
      });
    });
  }

  bool closeStep(std::uint64_t local) { return retrograde::closeStep(array(kOpen)[local]); }
  bool allStepsClosed(std::uint64_t local) {
    return retrograde::allStepsClosed(array(kOpen)[local]);
  }

  // The wins of each side by their moves, share by share (of the share being worked on).
  void countWin(int s, int moves, int by) {
    winsAt_[static_cast<std::size_t>(current_)][s][static_cast<std::size_t>(moves)] += by;
  }
  bool winsIn(int orbit, int s, int moves) const {
    return winsAt_[static_cast<std::size_t>(orbit)][s][static_cast<std::size_t>(moves)].load() > 0;
  }

  bool offerWin(int s, std::uint64_t local, int moves) {
    return retrograde::offerWin(array(s)[local], moves, geese_,
                                [&](int m, int by) { countWin(s, m, by); });
  }

  // Whether any process holds a win of side s of at least `from` moves.
  bool pendingWins(int s, int from) {
    std::array<std::int64_t, kLongestDistance + 2> counts{};
    for (const int orbit : store_.owned()) {
      for (std::size_t d = 0; d < counts.size(); ++d)
        counts[d] += winsAt_[static_cast<std::size_t>(orbit)][s][d].load();
    }
    if (settings_.peers != nullptr) settings_.peers->sum(counts);
    for (int d = std::max(from, 0); d <= kLongestDistance; ++d) {
      if (counts[static_cast<std::size_t>(d)] > 0) return true;
    }
    return false;
  }

  // Scans array k of the share for entries equal to `code`: found(fox, geese, local, chunk).
  template <class Found>
  void scan(int orbit, int part, int k, unsigned code, Found&& found) {
    const std::uint64_t first = static_cast<std::uint64_t>(orbit) * per_;
    sweep(orbit, [&](std::uint64_t begin, std::uint64_t end) {
      ChunkCounts chunk;
      Outgoing out;
      forEachByteEqual(arrayWords(k), begin - first, end - first, code, [&](std::uint64_t i) {
        const Placement p = classes_.placementAt(first + i, geese_);
        found(p.fox, p.geese, i, chunk, out);
      });
      add(part, chunk);
      send(out);
    });
  }

  // Messages of one chunk of work: entries of the layer, sent at its end.
  using Outgoing = std::vector<std::uint64_t>;

  void send(Outgoing& out) {
    if (out.empty()) return;
    if (settings_.peers == nullptr) {
      post(out);
      return;
    }
    const std::lock_guard lock(outgoingMutex_);
    for (const std::uint64_t entry : out) {
      outgoing_[static_cast<std::size_t>(ownerOf(orbitOfEntry(entry), shares(), processes()))]
          .push_back(entry);
    }
  }

  // Hands each share its messages among these entries, in one piece a share.
  void post(const Outgoing& entries) {
    thread_local std::array<std::vector<std::uint32_t>, kSquareCount> byShare;
    for (const std::uint64_t entry : entries) {
      byShare[static_cast<std::size_t>(orbitOfEntry(entry))].push_back(
          static_cast<std::uint32_t>(localOf(entry)));
    }
    for (std::size_t orbit = 0; orbit < byShare.size(); ++orbit) {
      if (byShare[orbit].empty()) continue;
      mail_.post(static_cast<int>(orbit), byShare[orbit].data(), byShare[orbit].size());
      byShare[orbit].clear();
    }
  }

  // The end of a round: the messages reach their shares' owners. Returns whether any process
  // has messages to take in.
  bool exchange() {
    if (settings_.peers != nullptr) {
      const std::vector<std::uint64_t> received = settings_.peers->exchange(outgoing_);
      for (auto& o : outgoing_)
        std::vector<std::uint64_t>().swap(o);
      post(received);
    }
    std::array<std::int64_t, 1> posted{static_cast<std::int64_t>(mail_.turn())};
    if (settings_.peers != nullptr) settings_.peers->sum(posted);
    return posted[0] > 0;
  }

  // Takes in the share's messages with apply(local), over the jobs.
  template <class Apply>
  void deliver(int orbit, int part, Apply&& apply) {
    mail_.deliver(orbit, [&](const std::uint32_t* messages, std::size_t count) {
      parallelChunks(
          settings_.jobs, count,
          [&](std::uint64_t begin, std::uint64_t end) {
            ChunkCounts chunk;
            for (std::uint64_t k = begin; k < end; ++k)
              apply(orbit, messages[k], chunk);
            add(part, chunk);
          },
          [](double) {});
    });
  }

  // The geese lost in `moves`: every fox position that steps there wins in one more, told by a
  // message.
  void geeseLost(int fox, SquareSet geese, Outgoing& out) {
    moves_.forEachFoxStepBack(fox, geese, [&](int from) { out.push_back(index(from, geese)); });
  }

  void foxWins() {
    eachShare(
        "fox wins",
        [&](int orbit) {
          scan(orbit, kFox, kGeese, distanceCode(0),
               [&](int fox, SquareSet g, std::uint64_t, ChunkCounts&, Outgoing& out) {
                 geeseLost(fox, g, out);
               });
        },
        [](int) { return true; });
    bool inFlight = exchange();
    for (int round = 1; inFlight || pendingWins(kFox, 2 * round - 1); ++round) {
      ++passes_;
      const unsigned limit = distanceCode(2 * round - 1);
      eachShare(
          "fox wins",
          [&](int orbit) {
            // The previous round's offers: wins in as many moves as this round's.
            deliver(orbit, kFox, [&](int, std::uint32_t y, ChunkCounts& chunk) {
              chunk.resolved += offerWin(kFox, y, 2 * round - 1);
            });
            if (!winsIn(orbit, kFox, 2 * round - 1)) return;
            scan(orbit, kFox, kFox, limit,
                 [&](int fox, SquareSet geese, std::uint64_t, ChunkCounts& chunk, Outgoing& out) {
                   DistinctEntries distinct(reduced());
                   moves_.forEachGooseStepBack(fox, geese, [&](SquareSet before) {
                     const std::uint64_t y = localOf(index(fox, before));
                     ++chunk.part.visits;
                     if (!distinct.insert(y) || !closeStep(y)) return true;
                     at(kGeese, y).store(distanceCode(2 * round), std::memory_order_relaxed);
                     ++chunk.resolved;
                     ++chunk.part.decided;
                     geeseLost(fox, before, out);
                     return true;
                   });
                 });
          },
          [&](int orbit) { return mail_.waiting(orbit) || winsIn(orbit, kFox, 2 * round - 1); });
      inFlight = exchange();
    }
  }

  // The fox lost in `moves` at (fox, geese): every geese position that steps there wins in one
  // more; all of them are in the same share.
  void foxLost(int fox, SquareSet geese, int moves, ChunkCounts& chunk) {
    moves_.forEachGooseStepBack(fox, geese, [&](SquareSet before) {
      chunk.resolved += offerWin(kGeese, localOf(index(fox, before)), moves + 1);
      return true;
    });
  }

  // The fox position loses in `round`'s moves, unless it is known already.
  void lose(int fox, SquareSet geese, std::uint64_t y, int round, ChunkCounts& chunk) {
    if (!loseIn(array(kFox)[y], 2 * round)) {
      ++chunk.part.known;
      return;
    }
    ++chunk.resolved;
    ++chunk.part.decided;
    foxLost(fox, geese, 2 * round, chunk);
  }

  void geeseWins() {
    eachShare(
        "geese wins",
        [&](int orbit) {
          scan(orbit, kGeese, kFox, distanceCode(0),
               [&](int fox, SquareSet g, std::uint64_t, ChunkCounts& chunk, Outgoing&) {
                 foxLost(fox, g, 0, chunk);
               });
        },
        [](int) { return true; });
    bool inFlight = false;
    const auto auxRound = [&](int round) { return round >= 1 && 2 * round <= lastTrigger_; };
    // Whether some fox position of the share may lose by its captures in that round.
    const auto summaryLoses = [&](int orbit, int round) {
      return auxRound(round) &&
             summaries_[static_cast<std::size_t>(orbit)][distanceCode(2 * round - 1)].load() > 0;
    };
    for (int round = 1;
         inFlight || pendingWins(kGeese, 2 * round - 1) || auxRound(round) || auxRound(round - 1);
         ++round) {
      ++passes_;
      const int previous = round - 1;
      const unsigned previousLimit = distanceCode(2 * previous - 1);
      eachShare(
          "geese wins",
          [&](int orbit) {
            // The previous round's closed steps, then its fox positions that lose by their
            // captures' summary: a fox position with no step left loses once its slowest losing
            // capture is no longer than that round's wins.
            const std::uint64_t first = static_cast<std::uint64_t>(orbit) * per_;
            deliver(orbit, kGeese, [&](int, std::uint32_t y, ChunkCounts& chunk) {
              ++chunk.part.visits;
              if (closeStep(y) && array(kAux)[y] <= previousLimit) {
                const Placement p = classes_.placementAt(first + y, geese_);
                lose(p.fox, p.geese, y, previous, chunk);
              }
            });
            if (summaryLoses(orbit, previous)) {
              scan(orbit, kGeese, kAux, previousLimit,
                   [&](int fox, SquareSet geese, std::uint64_t y, ChunkCounts& chunk, Outgoing&) {
                     ++chunk.part.visits;
                     if (allStepsClosed(y)) lose(fox, geese, y, previous, chunk);
                   });
            }
            if (!winsIn(orbit, kGeese, 2 * round - 1)) return;
            scan(orbit, kGeese, kGeese, distanceCode(2 * round - 1),
                 [&](int fox, SquareSet geese, std::uint64_t, ChunkCounts& chunk, Outgoing& out) {
                   DistinctEntries distinct(reduced());
                   moves_.forEachFoxStepBack(fox, geese, [&](int from) {
                     const std::uint64_t y = index(from, geese);
                     ++chunk.part.visits;
                     if (distinct.insert(y)) out.push_back(y);
                   });
                 });
          },
          [&](int orbit) {
            return mail_.waiting(orbit) || summaryLoses(orbit, previous) ||
                   winsIn(orbit, kGeese, 2 * round - 1);
          });
      inFlight = exchange();
    }
  }

  const SolveSettings& settings_;
  int geese_;
  LayerShape shape_;
  const ClassIndex& classes_;
  Moves moves_;
  std::unique_ptr<Lower> lower_;
  std::uint64_t per_;
  std::uint64_t arrayWords_;
  ShareStore store_;
  Mailboxes mail_;
  const std::function<void(const SolveProgress&)>& progress_;
  Clock::time_point start_;
  std::uint64_t* words_ = nullptr;  // the arrays of the share being worked on
  const char* stage_ = "";
  double shareDone_ = 0;
  Counters counters_;
  int passes_ = 0;
  std::uint8_t lastTrigger_ = 0;
  using WinCounts = std::array<std::array<std::atomic<std::int64_t>, kLongestDistance + 2>, 2>;
  std::array<WinCounts, kSquareCount> winsAt_{};
  // How many fox positions of each share have each capture summary.
  std::array<std::array<std::atomic<std::int64_t>, 256>, kSquareCount> summaries_{};
  int current_ = 0;  // the share being worked on
  std::mutex outgoingMutex_;
  std::vector<std::vector<std::uint64_t>> outgoing_;
  std::uint64_t mostSpilled_ = 0;
};

}  // namespace

SharePlan planShares(const LayerShape& shape, std::uint64_t lowerBytes, std::uint64_t limit,
                     int processes) {
  SharePlan plan;
  plan.shares = shape.classes().foxOrbits();
  plan.owned = (plan.shares + processes - 1) / processes;
  plan.shareBytes = kArrays * wordsPerArray(placements(shape.geese)) * 8;
  // Messages are held up to a quarter of a share before they go to disk.
  plan.messageBytes = std::max<std::uint64_t>(plan.shareBytes / 4, 1u << 20);
  const std::uint64_t fixed = std::max(lowerBytes, plan.messageBytes) + kMargin;
  plan.least = fixed + plan.shareBytes;
  plan.fits = limit == 0 || limit >= plan.least;
  plan.resident = plan.owned;
  if (limit > 0 && plan.fits) {
    plan.resident = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(plan.owned),
                                                             (limit - fixed) / plan.shareBytes));
  }
  plan.memory = fixed + static_cast<std::uint64_t>(plan.resident) * plan.shareBytes;
  // Each share that does not stay in memory has its file, and so does the one the last place
  // held; messages beyond memory are measured as they are written (ShareReport::spilledBytes).
  if (plan.resident < plan.owned) {
    plan.disk = static_cast<std::uint64_t>(plan.owned - plan.resident + 1) * plan.shareBytes;
  }
  return plan;
}

ShareReport solveByShares(const SolveSettings& settings, int geese,
                          std::unique_ptr<retrograde::Lower> lower, const SharePlan& plan,
                          const std::filesystem::path& spill,
                          const std::function<void(const SolveProgress&)>& progress,
                          const std::function<void(const ValueSource&)>& write) {
  Peers* peers = settings.peers;
  std::filesystem::create_directories(spill);
  ShareSolver solver(settings, geese, std::move(lower), plan, spill, progress);
  ShareReport report;
  try {
    solver.run();
    report.passes = solver.passes();
    report.stats = solver.stats();
    report.spilledBytes = solver.spilledBytes();
    ShareStore& store = solver.store();
    const std::uint64_t per = placements(geese);
    const int shares = plan.shares;
    if (peers != nullptr) {
      store.saveAll();
      peers->barrier();
    }
    if (peers == nullptr || peers->rank() == 0) {
      // Process 0 reads the other processes' shares from their files.
      std::vector<int> all(static_cast<std::size_t>(shares));
      for (int k = 0; k < shares; ++k)
        all[static_cast<std::size_t>(k)] = k;
      const auto source = [&](int side, std::uint64_t first, std::uint64_t count,
                              std::uint8_t* out) {
        while (count > 0) {
          const int orbit = static_cast<int>(first / per);
          const std::uint64_t local = first % per;
          const std::uint64_t n = std::min(count, per - local);
          if (orbit >= shares) {
            std::memset(out, 0, count);  // the padding after the last share
            return;
          }
          store.readValues(orbit, side, local, n, out);
          out += n;
          first += n;
          count -= n;
        }
      };
      write(source);
    }
    if (peers != nullptr) peers->barrier();
    store.removeFiles();
    // The folder goes once every process has taken its own files out of it.
    if (peers != nullptr) peers->barrier();
  } catch (...) {
    solver.store().removeFiles();
    throw;
  }
  std::error_code ignored;
  if (peers == nullptr || peers->rank() == 0) std::filesystem::remove_all(spill, ignored);
  return report;
}

}  // namespace talvorn::solve
