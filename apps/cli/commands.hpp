// The subcommands of the talvorn command. Each returns the process's exit status; malformed input
// throws UsageError.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol.hpp"
#include "server.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/requests/limits.hpp"

namespace talvorn::cli {

struct MoveOptions {
  std::vector<std::string> position;
  std::string side;
  int level = kDefaultLevel;
  bool json = false;
  bool jumpsOnly = false;
  std::string barredGoose;
  std::string barredTarget;
  std::vector<std::string> heldGeese;
  int geeseEvalMode = 0;
  bool noColour = false;
  bool perfect = false;  // the move from the solved tables instead of the search
  std::string tables;    // "": the default directory
  int foxWinsBelow = kFewestGeese;
  std::string rules = "standard";
  std::vector<std::string> ruleChanges;
};
int runMove(const MoveOptions& options);

struct EvalOptions {
  std::vector<std::string> position;
  std::string side;
  int level = kDefaultLevel;
  int geeseEvalMode = 0;
  bool json = false;
  bool noColour = false;
  // The tables' value is shown when these are given, or unasked when the default directory exists.
  std::string tables;
  std::optional<int> foxWinsBelow;
};
int runEval(const EvalOptions& options);

struct PlayOptions {
  std::string human;         // "": the geese, or the side a person played in the resumed game
  std::optional<int> level;  // none: kPlayLevel, or the resumed game's engine level
  std::vector<std::string> position;
  std::string resume;  // a record file
  int resumeGame = 0;  // 0: its first game
  int maxMoves = game::kDefaultMoveLimit;
  int geeseEvalMode = 0;
  bool allowStepBack = false;
  std::string record;
  bool noColour = false;
  bool perfect = false;  // the opponent plays from the solved tables
  std::string tables;
  std::optional<int> foxWinsBelow;
  std::string rules = "standard";
  std::vector<std::string> ruleChanges;
};
int runPlay(const PlayOptions& options);

struct MatchOptions {
  int foxLevel = kDefaultLevel;
  int geeseLevel = kDefaultLevel;
  int games = 20;
  std::string seed = "1";
  int jobs = 1;
  int opening = 4;
  int maxMoves = game::kDefaultMoveLimit;
  bool allowStepBack = false;
  std::string record;
  bool pairs = false;
  bool json = false;
  bool csv = false;
  std::string rules = "standard";
  std::vector<std::string> ruleChanges;
};
int runMatch(const MatchOptions& options);

struct ReplayOptions {
  std::string file;
  int game = 0;  // 0: every game
  bool step = false;
  bool noColour = false;
  std::string rules = "standard";  // of the games whose record has no rules line
  std::vector<std::string> ruleChanges;
};
int runReplay(const ReplayOptions& options);

struct ReviewOptions {
  std::string file;
  int game = 0;  // 0: its first game
  std::string tables;
  std::optional<int> foxWinsBelow;  // none: the record's rules
  bool json = false;
  std::string svg;  // "": no plot
};
int runReview(const ReviewOptions& options);

struct BenchOptions {
  int runs = 1;
};
int runBench(const BenchOptions& options);

struct SolveOptions {
  int geese = kStartGeese;
  int foxWinsBelow = kFewestGeese;
  int distances = kStartGeese;  // every layer
  bool everyPosition = false;   // keep every position, not one a class of symmetric ones
  int jobs = 0;                 // 0: every core
  std::string tables;
  double maxMemory = 0;  // GiB; 0: what the machine has available
  bool verify = false;
  int verifyFrom = 0;  // with verify: the fewest geese of the layers checked; 0 for all
  bool stats = false;
  std::string figures;   // the reference figures: written after solving, compared by --verify
  bool summary = false;  // the values of the starts from the tables there, nothing solved
  bool mpi = false;      // each layer solved by the processes mpirun started
  bool plan = false;     // what each layer would take, nothing solved
  bool json = false;
  std::string rules = "standard";
  std::vector<std::string> ruleChanges;
};
int runSolve(const SolveOptions& options);

struct GradeOptions {
  std::string levels = "1-6";
  int positions = 50;  // won and as many drawn positions per side
  int moves = 10;      // engine moves per playout
  std::string seed = "1";
  int jobs = 0;  // 0: every core
  std::string tables;
  std::string svg = "grade.svg";
  int foxWinsBelow = kFewestGeese;  // the rules of the tables graded against
  bool barStepBack = false;
  bool json = false;
  std::string rules = "standard";
  std::vector<std::string> ruleChanges;
};
int runGrade(const GradeOptions& options);

// What the server and the protocol allow: games kept, their idle time, a search's time.
struct ServiceOptions {
  int maxGames = static_cast<int>(requests::ServiceLimits{}.maxGames);
  int idleMinutes = static_cast<int>(requests::ServiceLimits{}.idle.count());
  double searchSeconds =
      std::chrono::duration<double>(requests::ServiceLimits{}.searchTime).count();
  std::string tables;  // the perfect-play tables' directory; empty: none
};

// talvorn serve and talvorn protocol as the command line gives them.
struct ServeArguments {
  server::ServeOptions options;
  ServiceOptions service;
};
int runServe(const ServeArguments& arguments);
struct ProtocolArguments {
  ServiceOptions service;
};
int runProtocol(const ProtocolArguments& arguments);

// One short engine-against-engine game, printed move by move: what the command does with no
// subcommand when nobody sits at a terminal.
int runDemo();

}  // namespace talvorn::cli
