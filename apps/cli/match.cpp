#include "match.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/worker_threads.hpp"

namespace talvorn::cli {

namespace {

// SplitMix64: small, and the same numbers on every platform and standard library.
class OpeningRandom {
 public:
  OpeningRandom(std::uint64_t seed, int number)
      : state_(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(number)) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

constexpr int kTopSquares = 13;  // rows 1 to 3

// The fox starts on a random empty square of the top rows. Under the standard rules all of them
// are empty, so the draw is the one it always was; a start with geese up there never loses one.
game::Position startFor(OpeningRandom& random, const game::Rules& rules) {
  game::Position start = game::startPosition(rules);
  if (rules.foxStart == game::kFoxChooses) return start;
  start.squares[rules.foxStart] = game::Piece::Empty;
  std::vector<int> empty;
  for (int s = 0; s < kTopSquares; ++s) {
    if (start.squares[s] == game::Piece::Empty) empty.push_back(s);
  }
  if (empty.empty()) {
    start.squares[rules.foxStart] = game::Piece::Fox;
    return start;
  }
  start.squares[empty[random.below(empty.size())]] = game::Piece::Fox;
  return start;
}

// A random legal turn; a capture goes on at random while it can.
void playRandomTurn(game::Game& game, OpeningRandom& random) {
  do {
    const std::vector<game::Action> actions = game.legalActions();
    if (actions.empty()) return;
    game.play(actions[random.below(actions.size())]);
  } while (game.inCaptureSequence());
}

}  // namespace

game::Position openingStart(std::uint64_t seed, int number, const game::Rules& rules) {
  OpeningRandom random(seed, number);
  return startFor(random, rules);
}

std::optional<MatchGame> playMatchGame(const MatchSettings& settings, int number,
                                       const std::function<bool()>& stop) {
  MatchGame result;
  result.opening = settings.pairs ? (number + 1) / 2 : number;
  result.swapped = settings.pairs && number % 2 == 0;
  const int foxLevel = result.swapped ? settings.geeseLevel : settings.foxLevel;
  const int geeseLevel = result.swapped ? settings.foxLevel : settings.geeseLevel;
  OpeningRandom random(settings.seed, result.opening);
  game::Game game(startFor(random, settings.rules),
                  settings.rules.withMoveLimit(settings.moveLimit));
  for (int i = 0; i < settings.opening && !game.over(); ++i)
    playRandomTurn(game, random);

  Engine foxEngine;
  Engine geeseEngine;
  while (!game.over()) {
    if (stop && stop()) return std::nullopt;
    const bool fox = game.toMove() == game::Side::Fox;
    const game::EngineOptions options{fox ? foxLevel : geeseLevel, 0, settings.barStepBack};
    const auto begin = std::chrono::steady_clock::now();
    const game::EngineTurn turn =
        game::playEngineTurn(fox ? foxEngine : geeseEngine, game, options);
    SideTime& time = fox ? result.fox : result.geese;
    time.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ++time.moves;
    if (!turn.found) throw std::logic_error("the engine found no move in a game not over");
  }

  result.record = game::recordOf(game);
  result.record.number = number;
  result.record.fox = game::Player{false, foxLevel};
  result.record.geese = game::Player{false, geeseLevel};
  result.record.seed = settings.seed;
  result.record.opening = settings.opening;
  return result;
}

namespace {

// The games of a match on worker threads, handed over in game order. A worker starts a game only
// while fewer than `window_` games lie between it and the next one to hand over, so a slow game
// holds up at most that many finished ones.
class MatchRunner {
 public:
  MatchRunner(const MatchSettings& settings, int games, int jobs, const std::function<bool()>& stop)
      : settings_(settings),
        games_(games),
        jobs_(std::min(jobs, games)),
        window_(4 * jobs_),
        stop_(stop) {}

  bool run(const std::function<void(MatchGame&&)>& finished) {
    active_ = jobs_;
    game::WorkerThreads workers(jobs_, [this] { work(); });
    try {
      handOver(finished);
    } catch (...) {
      halt();
      workers.join();
      throw;
    }
    workers.join();
    if (failure_) std::rethrow_exception(failure_);
    return !stopping_;
  }

 private:
  bool stopRequested() const { return stopping_ || (stop_ && stop_()); }

  void halt() {
    const std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }

  void work() {
    std::unique_lock guard(lock_);
    for (;;) {
      changed_.wait(guard,
                    [&] { return stopping_ || next_ >= games_ || next_ < handed_ + window_; });
      if (stopping_ || next_ >= games_) break;
      const int index = next_++;
      guard.unlock();
      std::optional<MatchGame> game;
      std::exception_ptr error;
      try {
        game = playMatchGame(settings_, index + 1, [this] { return stopRequested(); });
      } catch (...) {
        error = std::current_exception();
      }
      guard.lock();
      if (error && !failure_) failure_ = error;
      if (!game) stopping_ = true;  // abandoned, or failed
      done_.emplace(index, std::move(game));
      changed_.notify_all();
    }
    --active_;
    changed_.notify_all();
  }

  // Hands over the games in order until all are played, or until the match stops and every
  // worker has left (the games finished by then go out; abandoned ones are skipped).
  void handOver(const std::function<void(MatchGame&&)>& finished) {
    constexpr auto kLookAgain = std::chrono::milliseconds(50);
    std::unique_lock guard(lock_);
    while (handed_ < games_) {
      const auto ready = done_.find(handed_);
      if (ready != done_.end()) {
        std::optional<MatchGame> game = std::move(ready->second);
        done_.erase(ready);
        ++handed_;
        changed_.notify_all();
        if (!game) continue;
        guard.unlock();
        finished(std::move(*game));
        guard.lock();
        continue;
      }
      if (!stopping_ && stop_ && stop_()) {
        stopping_ = true;
        changed_.notify_all();
      }
      if (stopping_ && active_ == 0) {
        if (done_.empty()) break;
        handed_ = done_.begin()->first;
        continue;
      }
      // The stop request comes from a signal handler, which cannot wake this wait.
      changed_.wait_for(guard, kLookAgain);
    }
  }

  const MatchSettings settings_;
  const int games_;
  const int jobs_;
  const int window_;
  const std::function<bool()> stop_;
  std::mutex lock_;
  std::condition_variable changed_;
  int next_ = 0;
  int handed_ = 0;
  int active_ = 0;
  std::atomic<bool> stopping_{false};
  std::map<int, std::optional<MatchGame>> done_;
  std::exception_ptr failure_;
};

}  // namespace

bool playMatch(const MatchSettings& settings, int games, int jobs,
               const std::function<bool()>& stop,
               const std::function<void(MatchGame&&)>& finished) {
  return MatchRunner(settings, games, jobs, stop).run(finished);
}

}  // namespace talvorn::cli
