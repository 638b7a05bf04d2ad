// talvorn: ask the engine for a move, play a game against it, run engine matches, replay records
// and benchmark the engine.
#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <system_error>

#include "cli.hpp"
#include "commands.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/version.h"

namespace talvorn::cli {

namespace {

// The option writes straight into `level`, so that variable must outlive the parse, and the value
// it holds at this call is the default the help shows. Both ends of the range are allowed; a
// number outside it stops the parse, so dispatch() does not run with one.
void addLevel(CLI::App& command, int& level, const char* name, const char* what) {
  command.add_option(name, level, what)->check(CLI::Range(0, kMaxLevel))->capture_default_str();
}

void addGeeseEvalMode(CLI::App& command, int& mode) {
  command
      .add_option("--geese-eval-mode", mode,
                  "the geese evaluation's option: 0 the full shape terms, other values the "
                  "distance terms")
      ->check(CLI::Range(kLowestGeeseEvalMode, kHighestGeeseEvalMode))
      ->capture_default_str();
}

// A vector takes several words, so rows and the side letter may come as separate arguments. When
// none is given it stays as it was.
void addPosition(CLI::App& command, std::vector<std::string>& words) {
  command.add_option("position", words,
                     "the position: 33 squares row by row (F fox, G goose, . empty, rows may be "
                     "separated by /), then f or g for the side to move; default: the start");
}

void addStepBack(CLI::App& command, bool& allow) {
  command.add_flag("--allow-step-back", allow,
                   "let the engine's geese step the goose they moved last straight back");
}

// The word is not checked against the two sides here: whatever is typed gets past the parser and
// reaches the command unchanged.
void addSide(CLI::App& command, std::string& side, const char* what) {
  command.add_option("--side", side, what);
}

// The parser keeps references into this object, so it has to live until the command has run. The
// chosen subcommand's options are filled in, and the others keep their defaults.
struct Commands {
  MoveOptions move;
  EvalOptions eval;
  PlayOptions play;
  MatchOptions match;
  ReplayOptions replay;
  BenchOptions bench;
};

void defineMove(CLI::App& app, MoveOptions& o) {
  CLI::App& c = *app.add_subcommand("move", "the engine's move for a position, with its ranking");
  addPosition(c, o.position);
  addSide(c, o.side, "the side the engine plays, fox or geese (default: the side to move)");
  addLevel(c, o.level, "--level", "the engine's level: 1-3 one pass, 4-5 two, 6 and up three");
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  c.add_flag("--jumps-only", o.jumpsOnly, "the fox may only capture (a capture sequence going on)");
  c.add_option("--barred-goose", o.barredGoose, "a goose (its square) barred from --barred-target");
  c.add_option("--barred-target", o.barredTarget,
               "the square barred to --barred-goose, or 'all' for every move of that goose");
  // One value for each use of the option, so that a position word following it is not swallowed;
  // take_all then gathers the repeats, and `--held-goose 20 --held-goose 21` holds both.
  c.add_option("--held-goose", o.heldGeese, "a goose (its square) that may not move; up to two")
      ->expected(1)
      ->take_all();
  addGeeseEvalMode(c, o.geeseEvalMode);
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
}

void defineEval(CLI::App& app, EvalOptions& o) {
  CLI::App& c = *app.add_subcommand("eval", "the static evaluation of a position, term by term");
  addPosition(c, o.position);
  addSide(c, o.side, "the side the engine plays, fox or geese (default: the side to move)");
  addLevel(c, o.level, "--level",
           "the level whose first pass is evaluated: search depth min(level, 3)");
  addGeeseEvalMode(c, o.geeseEvalMode);
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
}

void definePlay(CLI::App& app, PlayOptions& o) {
  CLI::App& c = *app.add_subcommand("play", "a game against the engine in the terminal");
  c.add_option("--human", o.human, "the side you play, fox or geese")->capture_default_str();
  addLevel(c, o.level, "--level", "the engine's level");
  // The squares and the side letter may be one quoted argument or two separate ones; a third word
  // would not belong to this option.
  c.add_option("--position", o.position, "start from this position instead of the usual start")
      ->expected(1, 2);
  c.add_option("--max-moves", o.maxMoves, "a draw after this many moves (0: no limit)")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  addGeeseEvalMode(c, o.geeseEvalMode);
  addStepBack(c, o.allowStepBack);
  c.add_option("--record", o.record, "write the game to this file when it ends");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
}

void defineMatch(CLI::App& app, MatchOptions& o) {
  CLI::App& c = *app.add_subcommand("match", "engine against engine, many games, one table");
  addLevel(c, o.foxLevel, "--fox-level", "the fox engine's level");
  addLevel(c, o.geeseLevel, "--geese-level", "the geese engine's level");
  c.add_option("--games", o.games, "how many games")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  c.add_option("--seed", o.seed, "draws every game's opening; the same seed, the same games")
      ->capture_default_str();
  // Asking for more jobs than games does no harm, since playMatch() starts no more threads than
  // there are games.
  c.add_option("--jobs", o.jobs, "games played at once, each on its own engines")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  c.add_option("--opening", o.opening, "random moves at the start of each game")
      ->check(CLI::Range(0, 40))
      ->capture_default_str();
  c.add_option("--max-moves", o.maxMoves, "a draw after this many moves (0: no limit)")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  addStepBack(c, o.allowStepBack);
  c.add_option("--record", o.record, "write every game's moves to this file");
}

void defineReplay(CLI::App& app, ReplayOptions& o) {
  CLI::App& c = *app.add_subcommand("replay", "show a recorded game move by move");
  c.add_option("file", o.file, "a record written by match --record or play --record")->required();
  // Numbers start at 1 because readRecordedGame() takes 0 to mean the first record in the file,
  // whatever its number.
  c.add_option("--game", o.game, "only this game of the file")->check(CLI::Range(1, 1000000000));
  c.add_flag("--step", o.step, "wait for Enter after each move");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
}

void defineBench(CLI::App& app, BenchOptions& o) {
  CLI::App& c = *app.add_subcommand("bench", "the fixed benchmark suite and its signature");
  c.add_option("--runs", o.runs, "run the suite this many times and keep the fastest")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
}

// An empty filter makes get_subcommands return those that were defined, not just the parsed ones,
// hence the test of parsed(). It works after a failed parse too, because a subcommand counts as
// parsed once the parser has entered it: `talvorn bench --runs 0` is refused under the name
// "talvorn bench".
std::string commandName(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->parsed()) return "talvorn " + sub->get_name();
  }
  return "talvorn";
}

// At most one of these tests can hold, since run() lets the parser accept no more than one
// subcommand, so their order does not matter. The result is the command's exit status.
int dispatch(const CLI::App& app, const Commands& commands) {
  if (app.got_subcommand("move")) return runMove(commands.move);
  if (app.got_subcommand("eval")) return runEval(commands.eval);
  if (app.got_subcommand("play")) return runPlay(commands.play);
  if (app.got_subcommand("match")) return runMatch(commands.match);
  if (app.got_subcommand("replay")) return runReplay(commands.replay);
  if (app.got_subcommand("bench")) return runBench(commands.bench);
  // With no subcommand, standard input decides: a person at a terminal can type moves, a pipe
  // cannot. Output is not looked at, so `talvorn > game.txt` typed in a terminal still starts a
  // game to play.
  if (stdinIsTerminal()) return runPlay(PlayOptions{});
  return runDemo();
}

// Parses the command line, runs one command and turns the expected exceptions into a message on
// stderr and an exit status. What it does not expect goes on to main().
int run(int argc, char** argv) {
  CLI::App app{
      "TALVORN plays fox and geese on the 33-square cross board.\n"
      "With no command: a game against the engine (or, without a terminal, one engine game)."};
  // Zero is allowed so that a bare `talvorn` reaches the last lines of dispatch(); a second
  // subcommand is refused.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "talvorn " TALVORN_VERSION_STRING);
  // Has to exist before the define functions run: they bind options to its fields and read the
  // defaults for the help from them.
  Commands commands;
  defineMove(app, commands.move);
  defineEval(app, commands.eval);
  definePlay(app, commands.play);
  defineMatch(app, commands.match);
  defineReplay(app, commands.replay);
  defineBench(app, commands.bench);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive as a ParseError as well, with exit code 0. app.exit() prints
    // their text and hands back that 0, so they are not reported as errors.
    if (e.get_exit_code() == 0) return app.exit(e);
    // The message may quote what was typed, so it goes through escaped() before it is printed.
    fmt::print(stderr, "{}: error: {} (see {} --help)\n", commandName(app), game::escaped(e.what()),
               commandName(app));
    return kExitUsage;
  }
  const std::string name = commandName(app);
  // Flushing first puts what the command has already printed ahead of the error when both streams
  // go to the same place.
  const auto report = [&](const std::exception& e, int status) {
    std::fflush(stdout);
    fmt::print(stderr, "{}: error: {}\n", name, e.what());
    return status;
  };
  try {
    const int status = dispatch(app, commands);
    try {
      // Standard output is buffered, so a full disk may not show until after the command has
      // returned.
      checkOutput();
    } catch (const WriteError& e) {
      // A command that had already failed keeps its own status; success turns into kExitFailure,
      // because the output did not arrive.
      return report(e, status == kExitOk ? kExitFailure : status);
    }
    return status;
  } catch (const UsageError& e) {
    return report(e, kExitUsage);
  } catch (const WriteError& e) {
    return report(e, kExitFailure);
  } catch (const std::system_error& e) {
    // fmt reports a failed write to standard output this way.
    if (std::ferror(stdout) == 0) throw;
    // Reached when stdout's error flag is set. A system_error from elsewhere, such as a thread
    // that could not be started, was rethrown above and ends in main() as an internal error.
    return report(WriteError("cannot write the output: " + e.code().message()), kExitFailure);
  }
}

}  // namespace

}  // namespace talvorn::cli

// Catches what run() lets through, including anything thrown while the options are being defined,
// which happens before its first try block. Without this the program would be terminated instead
// of returning a status.
int main(int argc, char** argv) {
  try {
    return talvorn::cli::run(argc, argv);
  } catch (const std::exception& e) {
    fmt::print(stderr, "talvorn: internal error: {}\n", e.what());
    return talvorn::cli::kExitFailure;
  }
}
