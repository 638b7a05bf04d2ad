/*
 * Plays engine against engine on several threads and returns the games in the order of their
 * numbers. Each opening is drawn from the match's seed and the game's number alone, so it does not
 * depend on which thread plays the game or on how many there are. Workers take numbers from a
 * shared counter and run playMatchGame(), while the calling thread reports progress. The lock
 * guards the count of finished games and the first failure, which is rethrown once the threads are
 * joined.
 */
#include "match.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"

namespace talvorn::cli {

namespace {

// SplitMix64: small, and the same numbers on every platform and standard library.
class OpeningRandom {
 public:
  OpeningRandom(std::uint64_t seed, int number)
      : state_(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(number)) {}

  // The step added to the state is odd, so the state runs through all 2^64 values before it
  // repeats; overflow wraps and is intended.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // `n` must not be 0, as the remainder would divide by it. below(13) gives 0 to 12.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

constexpr int kTopSquares = 13;  // rows 1 to 3

// The usual square is cleared before the fox is placed; in the other order a draw that landed
// there would be erased.
game::Position startFor(OpeningRandom& random) {
  game::Position start = game::startPosition();
  start.squares[game::kStartFoxSquare] = game::Piece::Empty;
  start.squares[random.below(kTopSquares)] = game::Piece::Fox;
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

// Gives the start of playMatchGame() for the same seed and number, before its random turns. The
// two agree as long as startFor() is the first to draw from a fresh generator in both.
game::Position openingStart(std::uint64_t seed, int number) {
  OpeningRandom random(seed, number);
  return startFor(random);
}

MatchGame playMatchGame(const MatchSettings& settings, int number) {
  OpeningRandom random(settings.seed, number);
  game::Game game(startFor(random), settings.moveLimit);
  for (int i = 0; i < settings.opening && !game.over(); ++i)
    playRandomTurn(game, random);

  MatchGame result;
  // New engines for each game, so nothing carries over from one game to the next and no two
  // threads share one.
  Engine foxEngine;
  Engine geeseEngine;
  while (!game.over()) {
    const bool fox = game.toMove() == game::Side::Fox;
    const game::EngineOptions options{fox ? settings.foxLevel : settings.geeseLevel, 0,
                                      settings.barStepBack};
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
  result.record.fox = game::Player{false, settings.foxLevel};
  result.record.geese = game::Player{false, settings.geeseLevel};
  result.record.seed = settings.seed;
  result.record.opening = settings.opening;
  return result;
}

std::vector<MatchGame> playMatch(const MatchSettings& settings, int games, int jobs,
                                 const std::function<void(int)>& progress) {
  std::vector<MatchGame> results(static_cast<std::size_t>(games));
  std::atomic<int> next{0};
  int done = 0;
  std::exception_ptr failure;
  std::mutex lock;
  std::condition_variable finished;
  const auto worker = [&] {
    for (int i = next++; i < games; i = next++) {
      std::exception_ptr error;
      try {
        // Each index goes to one worker, and the vector already has its full size, so this slot
        // needs no lock.
        results[static_cast<std::size_t>(i)] = playMatchGame(settings, i + 1);
      } catch (...) {
        error = std::current_exception();
      }
      const std::lock_guard guard(lock);
      if (error && !failure) failure = error;
      // Failed games count too; otherwise the calling thread would wait for ever.
      ++done;
      finished.notify_one();
    }
  };
  std::vector<std::thread> threads;
  for (int j = 0; j < std::min(jobs, games); ++j)
    threads.emplace_back(worker);
  {
    std::unique_lock guard(lock);
    // Starting at -1 makes progress(0) come at once. The lock is released during the call so that
    // workers are not held up, and counts may be skipped: if two games end meanwhile, 3 is
    // followed by 5.
    for (int shown = -1; shown < games;) {
      if (done != shown) {
        shown = done;
        guard.unlock();
        progress(shown);
        guard.lock();
      }
      if (shown < games) finished.wait(guard, [&] { return done != shown; });
    }
  }
  // Must come before the rethrow, since the workers use this function's locals.
  for (std::thread& t : threads)
    t.join();
  if (failure) std::rethrow_exception(failure);
  return results;
}

}  // namespace talvorn::cli
