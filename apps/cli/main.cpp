// talvorn: ask the engine for a move, play a game against it, run engine matches, replay records
// and benchmark the engine.
#include <fmt/core.h>
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <system_error>

#include "cli.hpp"
#include "commands.hpp"
#include "help_format.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/version.h"

namespace talvorn::cli {

namespace {

// The level sets the passes of the search; from 6 on there are three, so 7 to 99 are 6 again.
constexpr const char* kLevelHelp =
    "the engine's level: 0-3 one pass at that depth, 4-5 two passes, 6 three passes; levels 7 to "
    "99 search exactly as 6";
// The upper bound of --max-moves is the record's own constant, so a change there also moves the
// range this option accepts and the one its help shows.
constexpr int kLongestMoveLimit = game::kMostRecordedMoves;

// The option writes through `level` during the parse, so the variable must outlive it.
// capture_default_str reads the value at this call, which makes the initialiser in the options
// struct the single source of the default shown in the help. The option is returned so that a
// caller can tie it to others, as defineMove does.
CLI::Option* addLevel(CLI::App& command, int& level, const char* name, const std::string& what) {
  return command.add_option(name, level, what)
      ->check(CLI::Range(0, requests::kMaxLevel))
      ->capture_default_str();
}

void addMaxMoves(CLI::App& command, int& moves) {
  command.add_option("--max-moves", moves, "a draw after this many moves (0: no limit)")
      ->check(CLI::Range(0, kLongestMoveLimit))
      ->capture_default_str();
}

CLI::Option* addGeeseEvalMode(CLI::App& command, int& mode) {
  return command
      .add_option("--geese-eval-mode", mode,
                  "the geese evaluation's option: 0 the full shape terms, other values the "
                  "distance terms")
      ->check(CLI::Range(requests::kLowestGeeseEvalMode, requests::kHighestGeeseEvalMode))
      ->capture_default_str();
}

// A name without dashes makes this a positional argument, and a vector takes several words, so the
// squares and the side letter may come as separate arguments. The vector stays empty when no
// position is given.
void addPosition(CLI::App& command, std::vector<std::string>& words) {
  command.add_option("position", words,
                     "the position: 33 squares row by row (F fox, G goose, . empty, rows may be "
                     "separated by /), then f or g for the side to move; at most 13 geese, the "
                     "geese of a game, so that no request runs for long; default: the start");
}

// The rules a game is played by: a preset, then single rules changed.
std::vector<CLI::Option*> addRules(CLI::App& command, std::string& preset,
                                   std::vector<std::string>& changes) {
  // The preset names and the rule lines are asked from the game library, so one added there shows
  // up in the help of every command that calls this, with no change here.
  std::string presets;
  for (const std::string& name : game::rulePresetNames())
    presets += (presets.empty() ? "" : ", ") + name;
  CLI::Option* named =
      command.add_option("--rules", preset, "the rules' preset: " + presets)->capture_default_str();
  std::string rules;
  for (const std::string& line : game::ruleHelpLines())
    rules += "; " + line;
  // Without allow_extra_args(false) a vector option goes on taking the words after its value: in
  // "replay --rule name=value FILE" it would swallow the file. With it each --rule takes one
  // value, and repeating the option adds to the vector.
  CLI::Option* changed =
      command
          .add_option("--rule", changes,
                      "one rule of the preset changed, as name=value (repeatable)" + rules)
          ->allow_extra_args(false);
  // Both are returned because some callers go on with them: move makes them depend on --perfect
  // and replay extends their descriptions.
  return {named, changed};
}

void addStepBack(CLI::App& command, bool& allow) {
  command.add_flag("--allow-step-back", allow,
                   "let the engine's geese step the goose they moved last straight back");
}

// Held as text so that the whole range of 64 bits is read, and refused in one form.
void addSeed(CLI::App& command, std::string& seed, const std::string& what) {
  // CLI11 sees a plain string here and does not check that it is a number; that is left to the
  // command. The type name is set by hand because the help would otherwise call the value a text.
  command.add_option("--seed", seed, "a whole number from 0 to 2^64 - 1 that " + what)
      ->type_name("UINT")
      ->capture_default_str();
}

void addSide(CLI::App& command, std::string& side, const char* what) {
  command.add_option("--side", side, what);
}

// Where the parse puts its results. The options and callbacks defined below hold references into
// this object, so it must stay in place from the definitions until dispatch has run. Options that
// are not given leave the initialisers of the structs untouched, and those are the defaults.
struct Commands {
  MoveOptions move;
  EvalOptions eval;
  PlayOptions play;
  MatchOptions match;
  ReplayOptions replay;
  ReviewOptions review;
  BenchOptions bench;
  SolveOptions solve;
  GradeOptions grade;
  ServeArguments serve;
  ProtocolArguments protocol;
};

// Defines two ways of choosing a move under one name: the search, with its level and restrictions,
// and the tables, with their directory and rules. The relations set below keep the two apart, so a
// mixture is refused while parsing, before runMove is called.
void defineMove(CLI::App& app, MoveOptions& o) {
  CLI::App& c = *app.add_subcommand("move", "the engine's move for a position, with its ranking");
  addPosition(c, o.position);
  addSide(c, o.side, "the side the engine plays, fox or geese (default: the side to move)");
  CLI::Option* level = addLevel(c, o.level, "--level", kLevelHelp);
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  CLI::Option* jumpsOnly = c.add_flag("--jumps-only", o.jumpsOnly,
                                      "the fox may only capture (a capture sequence going on)");
  CLI::Option* barredGoose = c.add_option("--barred-goose", o.barredGoose,
                                          "a goose (its square) barred from --barred-target");
  CLI::Option* barredTarget =
      c.add_option("--barred-target", o.barredTarget,
                   "the square barred to --barred-goose, or 'all' for every move of that goose");
  // expected(1) keeps the option from taking the position's words that may follow it, and take_all
  // gathers repeated uses: given twice, it leaves two entries in the vector.
  CLI::Option* held =
      c.add_option("--held-goose", o.heldGeese, "a goose (its square) that may not move; up to two")
          ->expected(1)
          ->take_all();
  CLI::Option* evalMode = addGeeseEvalMode(c, o.geeseEvalMode);
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
  CLI::Option* perfect =
      c.add_flag("--perfect", o.perfect,
                 "the move of perfect play, from the tables talvorn solve builds, with every "
                 "move's value (win, draw or loss for the side that plays it, and the moves to "
                 "the end where the tables keep them)");
  // CLI11 records an exclusion on both options, so the help names it on either side. What counts
  // is whether an option was typed: --perfect alone does not clash with the default level.
  for (CLI::Option* engineOnly : {level, jumpsOnly, barredGoose, barredTarget, held, evalMode})
    perfect->excludes(engineOnly);
  // `needs` works one way: --tables without --perfect is an error, while --perfect without
  // --tables is accepted and leaves the directory empty, which stands for the default one.
  c.add_option("--tables", o.tables, kTablesHelp)->needs(perfect);
  c.add_option("--fox-wins-below", o.foxWinsBelow, kFoxWinsBelowHelp)
      ->check(CLI::Range(1, kStartGeese))
      ->needs(perfect)
      ->capture_default_str();
  for (CLI::Option* option : addRules(c, o.rules, o.ruleChanges))
    option->needs(perfect);
  c.footer(std::string("With --perfect the move played is ") + solve::kPlayChoice + ".");
}

// A function is used instead of a bound variable so that the optional stays empty unless the
// option is typed; a command can then tell "not given" from the default number typed out. There is
// no variable to read a default from, so the help text spells it out. The lambda refers to the
// caller's optional, not to anything local to this function, and stays valid after it returns.
void addTables(CLI::App& command, std::string& directory, std::optional<int>& foxWinsBelow) {
  command.add_option("--tables", directory, kTablesHelp);
  command
      .add_option_function<int>(
          "--fox-wins-below", [&foxWinsBelow](const int& n) { foxWinsBelow = n; },
          std::string(kFoxWinsBelowHelp) + " (default: " + std::to_string(kFewestGeese) + ")")
      ->check(CLI::Range(1, kStartGeese));
}

// Unlike in move, the table options here depend on no other flag, because the evaluation and the
// tables' value are shown side by side rather than one instead of the other.
void defineEval(CLI::App& app, EvalOptions& o) {
  CLI::App& c = *app.add_subcommand(
      "eval", "the static evaluation of a position, term by term, and its value in the tables");
  addPosition(c, o.position);
  addSide(c, o.side, "the side the engine plays, fox or geese (default: the side to move)");
  addLevel(c, o.level, "--level",
           "the level whose first pass is evaluated: search depth min(level, 3)");
  addGeeseEvalMode(c, o.geeseEvalMode);
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
  addTables(c, o.tables, o.foxWinsBelow);
  c.footer(
      "The position's value under perfect play (win, draw or loss for the side to move, and "
      "the moves to the end where the tables keep them) is shown beside the evaluation when "
      "--tables or --fox-wins-below is given, and then the tables must hold the position; "
      "without them it is shown whenever the default directory exists, with a note when it "
      "does not hold the position.");
}

void definePlay(CLI::App& app, PlayOptions& o) {
  CLI::App& c = *app.add_subcommand("play", "a game against the engine in the terminal");
  c.add_option("--human", o.human,
               "the side you play, fox or geese (default: geese, or your side in the resumed "
               "game)");
  // Stored through a function for the same reason as in addTables: an empty optional lets a
  // resumed game keep its engine's level, which a plain int holding a default would override.
  c.add_option_function<int>(
       "--level", [&o](const int& level) { o.level = level; },
       std::string(kLevelHelp) + " (default: " + std::to_string(requests::kPlayLevel) +
           ", or the engine's level in the resumed game)")
      ->check(CLI::Range(0, requests::kMaxLevel));
  // One or two words: the squares and the side letter quoted together, or as two arguments. This
  // command defines no positional argument, so a further word is refused by the parser.
  CLI::Option* position =
      c.add_option("--position", o.position, "start from this position instead of the usual start")
          ->expected(1, 2);
  CLI::Option* resume = c.add_option(
      "--resume", o.resume,
      "go on with a recorded game that is not over (written by play --record or match --record)");
  // The check applies to typed values, so the field's initial 0 survives as the mark for "not
  // given" although 0 itself cannot be typed. The default is not captured, since the help would
  // then show that 0.
  c.add_option("--game", o.resumeGame, "with --resume: which game of the file (default: its first)")
      ->check(CLI::Range(1, 1000000000));
  // A resumed game brings its own position, so a second starting point would contradict it.
  resume->excludes(position);
  addMaxMoves(c, o.maxMoves);
  addGeeseEvalMode(c, o.geeseEvalMode);
  addStepBack(c, o.allowStepBack);
  c.add_option("--record", o.record,
               "write the game to this file when it ends or is left (an existing file is "
               "replaced only then)");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
  c.add_flag("--perfect", o.perfect,
             "the engine's side plays perfectly, from the tables talvorn solve builds (a "
             "resumed game whose engine played so goes on so)");
  addTables(c, o.tables, o.foxWinsBelow);
  addRules(c, o.rules, o.ruleChanges);
  c.footer(std::string("The tables are read when --perfect, --tables or --fox-wins-below is "
                       "given (and must then hold the start and every layer below it), or "
                       "whenever the default directory exists: the hint then gives the value of "
                       "every move. The perfect opponent plays ") +
           solve::kPlayChoice + ". " + game::kVariantPlay);
}

// Options for a series of games. The two levels are separate settings rather than sides: with
// --pairs each of them plays both sides, and the score follows the --fox-level setting throughout.
void defineMatch(CLI::App& app, MatchOptions& o) {
  CLI::App& c = *app.add_subcommand("match", "engine against engine, many games, one table");
  addLevel(c, o.foxLevel, "--fox-level", std::string("the fox engine's level; ") + kLevelHelp);
  addLevel(c, o.geeseLevel, "--geese-level", "the geese engine's level");
  c.add_option("--games", o.games, "how many games")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  // The seed, not the number of jobs, is what the help promises to decide the openings, so any
  // change to how games are shared among jobs has to keep each game's opening the same.
  addSeed(c, o.seed, "draws every game's opening; the same seed, the same games");
  c.add_option("--jobs", o.jobs, "games played at once, each on its own engines")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  c.add_option("--opening", o.opening, "random moves at the start of each game")
      ->check(CLI::Range(0, 40))
      ->capture_default_str();
  addMaxMoves(c, o.maxMoves);
  addStepBack(c, o.allowStepBack);
  addRules(c, o.rules, o.ruleChanges);
  c.add_option("--record", o.record,
               "write every game's moves to this file, each game as it finishes (an existing "
               "file is replaced once the first game is in)");
  c.add_flag("--pairs", o.pairs,
             "play every opening twice, the second time with the two levels' sides swapped; "
             "--games counts the games and must be even");
  CLI::Option* json =
      c.add_flag("--json", o.json,
                 "one JSON object: the settings, every game as it finishes, then the summary");
  CLI::Option* csv = c.add_flag("--csv", o.csv, "one CSV row per game, under a header row");
  // Both formats go to standard output and a reader could not separate them, so the pair is
  // refused before a game is played.
  json->excludes(csv);
  // A worked case for the text below: 10 wins and 10 draws in 20 games score 15 points, so s is
  // 0.75 and the difference is 400 log10(0.75 / 0.25), about 191 Elo. At s = 0 or s = 1 the
  // formula has no finite value.
  c.footer(
      "The score counts the points of the --fox-level setting: 1 for a win, a half for a draw. "
      "Without --pairs that setting plays the fox in every game; with --pairs it plays each side "
      "of every opening once. The Elo difference is 400 log10(s / (1 - s)) for the score "
      "fraction s, and its 95% margin comes from the spread of the single games' scores: s "
      "+- 1.96 times their standard deviation over the square root of the games, turned into "
      "Elo in the same way. " +
      std::string(game::kVariantPlay));
}

// The file is required, so leaving it out is a parse error and runReplay is not called. Leaving
// out --game keeps the field's 0, which here means every game, where play and review take it as
// the first.
void defineReplay(CLI::App& app, ReplayOptions& o) {
  CLI::App& c = *app.add_subcommand("replay", "show a recorded game move by move");
  c.add_option("file", o.file, "a record written by match --record or play --record")->required();
  c.add_option("--game", o.game, "only this game of the file")->check(CLI::Range(1, 1000000000));
  c.add_flag("--step", o.step, "wait for Enter after each move");
  c.add_flag("--no-color", o.noColour, "no colour, even on a terminal");
  // The note is appended to what addRules wrote, so the list of presets and rules stays in the
  // help and its wording is kept in one place.
  for (CLI::Option* option : addRules(c, o.rules, o.ruleChanges))
    option->description(option->get_description() +
                        " (for a game whose record has no rules line; its own line wins)");
}

void defineReview(CLI::App& app, ReviewOptions& o) {
  CLI::App& c = *app.add_subcommand(
      "review", "a recorded game judged move by move against perfect play from the tables");
  c.add_option("file", o.file, "a record written by match --record or play --record")->required();
  c.add_option("--game", o.game, "which game of the file (default: its first)")
      ->check(CLI::Range(1, 1000000000));
  c.add_option("--tables", o.tables, kTablesHelp);
  // Left empty, the optional means the rules in the record. A typed number replaces them even when
  // it equals the usual one, so the two cases must stay distinguishable.
  c.add_option_function<int>(
       "--fox-wins-below", [&o](const int& n) { o.foxWinsBelow = n; },
       "review the game as played with the fox winning below this many geese, against the "
       "tables of that variant (default: the record's rules)")
      ->check(CLI::Range(1, kStartGeese));
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  c.add_option("--svg", o.svg, "also write a plot of the value along the game to this file");
  c.footer(
      "Every value is for the side that moved: before its move, and after it (the position it "
      "left, its moves counted from there). Marks: best, keeps_win (+k: a win k moves slower "
      "than the fastest), keeps_loss (-k: a loss k moves sooner than the slowest), win_to_draw, "
      "win_to_loss, draw_to_loss, forced (the only legal move), outside_tables (a position the "
      "tables do not hold: not judged). Accuracy is the share of a side's moves inside the "
      "tables that kept its value. Exit status 1 when no move is inside the tables.");
}

void defineBench(CLI::App& app, BenchOptions& o) {
  CLI::App& c = *app.add_subcommand("bench", "the fixed benchmark suite and its signature");
  c.add_option("--runs", o.runs, "run the suite this many times and keep the fastest")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
}

// Defines one command with several modes: solving, --verify, --plan and --summary. No `needs` or
// `excludes` ties these flags or --from-geese together, so the parser accepts them in any
// combination and hands them all to runSolve in one struct.
void defineSolve(CLI::App& app, SolveOptions& o) {
  CLI::App& c = *app.add_subcommand(
      "solve",
      "build the perfect-play tables by retrograde analysis, one goose count at a time; an "
      "interrupted run resumes with the layers already written");
  c.footer(
      "Each layer (a goose count) is solved from the fewest geese up and written to its own "
      "file in --tables, checksummed, so a run that stops keeps every finished layer and a "
      "damaged file is rebuilt. A layer keeps one entry for each class of positions that the "
      "board's symmetries carry onto each other. Layers of up to --distances geese (all, by "
      "default) keep each position's number of moves to the end (win fastest, lose slowest); "
      "larger layers keep win, draw or loss only. "
      "The memory a layer needs is checked against the machine's available memory (or "
      "--max-memory) before anything starts; a layer that keeps distances and does not fit whole "
      "is solved a share at a time (the positions of one orbit of fox squares under the "
      "symmetries), the shares it does not hold waiting in files beside the tables, and its file "
      "is the same. The whole game (13 geese) needs about 10 GiB and half an hour on 10 cores; "
      "--geese 10 takes minutes.");
  c.add_option("--geese", o.geese, "the largest goose count to solve")
      ->check(CLI::Range(1, game::kMostGeese))
      ->capture_default_str();
  c.add_option("--fox-wins-below", o.foxWinsBelow,
               "the fox wins when fewer geese than this remain (a variant of the rules otherwise)")
      ->check(CLI::Range(1, game::kMostGeese))
      ->capture_default_str();
  // The range starts at 0, which keeps distances in no layer. With --geese 10 --distances 6, the
  // layers up to 6 geese keep the moves to the end, and those of 7 to 10 keep win, draw or loss.
  c.add_option("--distances", o.distances,
               "layers of up to this many geese keep distances to the end")
      ->check(CLI::Range(0, game::kMostGeese))
      ->capture_default_str();
  c.add_flag("--every-position", o.everyPosition,
             "keep every position rather than one of each class of symmetric positions");
  // The field's 0 stands for every core and is reached by leaving the option out; a typed 0 is
  // below the range. The help therefore states the default in words.
  c.add_option("--jobs", o.jobs, "threads (default: every core)")->check(CLI::Range(1, 1024));
  c.add_option("--tables", o.tables,
               "the tables' directory (default: $TALVORN_TABLES, else "
               "~/.local/share/talvorn/tables)");
  // PositiveNumber refuses a typed 0, which stays reserved for "what the machine has available".
  // Fractions such as 1.5 are accepted, since the field is a double.
  c.add_option("--max-memory", o.maxMemory,
               "use at most this many GiB (default: what is available); with --mpi, in each "
               "process")
      ->check(CLI::PositiveNumber);
  addRules(c, o.rules, o.ruleChanges);
  c.add_flag("--verify", o.verify,
             "check every stored value against the values of its moves, with code separate from "
             "the solver; exit status 1 if any disagrees or a layer is missing");
  c.add_option("--from-geese", o.verifyFrom,
               "with --verify, check only the layers of at least this many geese")
      ->check(CLI::Range(1, game::kMostGeese));
  c.add_flag("--stats", o.stats,
             "after each layer solved, how often its rounds looked at a position, found it "
             "decided already, read a move's value and decided one");
  c.add_option("--figures", o.figures,
               "each layer's positions, wins, losses, draws, longest win and checksum: written to "
               "this file after solving; with --verify, compared with it (docs/tables/)");
  c.add_flag(
      "--mpi", o.mpi,
      "solve each layer with the processes mpirun started (mpirun -n N talvorn solve "
      "--mpi ...), each holding its share of the layer and --max-memory of memory; process 0 "
      "writes the files and prints, so --tables must be a directory they all see; the "
      "files are those one process writes (where this talvorn was built with MPI)");
  c.add_flag("--plan", o.plan,
             "solve nothing: for each layer, the memory it takes whole, and whether it is solved "
             "whole or a share at a time within --max-memory (the shares held, the memory and "
             "the disk it then takes; with --mpi, each process's)");
  c.add_flag("--summary", o.summary,
             "solve nothing: for each rules whose layers are in --tables (read from the files), "
             "the value of the start; for the standard game also with the fox on each empty "
             "square and either side first");
  c.add_flag("--json", o.json, "one machine-readable JSON object");
}

// Bounds and defaults for the sample taken from the tables. Its size grows as a product: the
// default 50 positions, won and drawn, for two sides make 200 starts, and each is played at every
// level asked for, so six levels make 1200 playouts of up to 10 engine moves.
void defineGrade(CLI::App& app, GradeOptions& o) {
  CLI::App& c = *app.add_subcommand(
      "grade", "the engine at each level measured against perfect play from the tables");
  c.footer(
      "Draws won and drawn positions for each side at random from the solved layers; from each "
      "the engine plays up to --moves moves at every level of --levels against an opponent that "
      "plays the tables' best move. A position is kept when no engine move lowered its value; a "
      "move throws a value away when it turns a win into a draw or loss, or a draw into a loss. "
      "Writes a table, and a plot to --svg.");
  // Kept as text because it may be a range or a list; the parser accepts any string here, and
  // reading the levels is left to the command.
  c.add_option("--levels", o.levels, "the engine's levels, such as 1-6 or 2,4,6")
      ->capture_default_str();
  c.add_option("--positions", o.positions, "won positions (and as many drawn) for each side")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  c.add_option("--moves", o.moves, "engine moves from each position")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  addSeed(c, o.seed, "draws the positions; the same seed, the same positions");
  c.add_option("--jobs", o.jobs, "playouts at once (default: every core)")
      ->check(CLI::Range(1, 1024));
  c.add_option("--tables", o.tables,
               "the tables' directory (default: $TALVORN_TABLES, else "
               "~/.local/share/talvorn/tables)");
  c.add_option("--svg", o.svg, "write the plot here ('' for none)")->capture_default_str();
  // A bound int with a captured default, not the optional of addTables: this command cannot work
  // without tables, so there is no "not given" case to tell apart.
  c.add_option("--fox-wins-below", o.foxWinsBelow,
               "grade against the tables of this variant (talvorn solve --fox-wins-below); the "
               "engine still plays by the game's 8")
      ->check(CLI::Range(1, kStartGeese))
      ->capture_default_str();
  c.add_flag("--bar-step-back", o.barStepBack,
             "bar the engine's geese from stepping the goose they moved last straight back");
  c.add_flag("--json", o.json, "one machine-readable JSON object");
  addRules(c, o.rules, o.ruleChanges);
}

// Shared by serve and protocol, so both accept the same limits. The defaults shown come from
// requests::ServiceLimits by way of the initialisers in ServiceOptions; change them there, not
// here.
void addServiceOptions(CLI::App& command, ServiceOptions& o) {
  command
      .add_option("--max-games", o.maxGames,
                  "games kept at once; a new one ends the least recently used")
      ->check(CLI::Range(1, 10000))
      ->capture_default_str();
  // In minutes, so the upper bound is one week (7 * 24 * 60 = 10080).
  command.add_option("--idle-minutes", o.idleMinutes, "a game untouched this long is ended")
      ->check(CLI::Range(1, 10080))
      ->capture_default_str();
  // The lowest value is a millisecond, so a limit of zero cannot be typed.
  command
      .add_option("--search-seconds", o.searchSeconds,
                  "any search a request starts (move, engine turn, hint) stops after this long")
      ->check(CLI::Range(0.001, 3600.0))
      ->capture_default_str();
  // ExistingDirectory makes a mistyped path a usage error before the service starts. It tests that
  // the directory exists, not what it holds. The other commands' --tables options have no such
  // check.
  command
      .add_option("--tables", o.tables,
                  "the perfect-play tables (written by talvorn solve) that the perfect request "
                  "and the hints of games read; without it that request is refused")
      ->check(CLI::ExistingDirectory);
}

// The arguments are split in two: the address, port and threads belong to the HTTP server, while
// the limits on games and searches are the ones protocol takes as well.
void defineServe(CLI::App& app, ServeArguments& arguments) {
  server::ServeOptions& o = arguments.options;
  CLI::App& c = *app.add_subcommand(
      "serve", "a page to play on and a JSON API under /api/, over HTTP (see the README)");
  c.add_option("--host", o.host,
               "the address to listen on; anything but loopback serves other machines")
      ->capture_default_str();
  c.add_option("--port", o.port, "the port to listen on, 0 for any free one (printed at start)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  c.add_option("--threads", o.threads, "requests worked on at once; more wait their turn")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  addServiceOptions(c, arguments.service);
  c.footer(server::serveHelpFooter());
}

void defineProtocol(CLI::App& app, ProtocolArguments& o) {
  CLI::App& c = *app.add_subcommand(
      "protocol",
      "the API's requests as JSON Lines on stdin, one answer line each on stdout "
      "(see docs/protocol.md)");
  addServiceOptions(c, o.service);
  c.footer(protocol::protocolHelpFooter());
}

// Names the command for error messages. The empty filter makes CLI11 return every subcommand
// defined, and a subcommand counts as parsed as soon as the parser enters it, so this also works
// after a parse that failed halfway: a bad option of move is reported under "talvorn move". An
// error before any subcommand falls back to the bare name.
std::string commandName(const CLI::App& app) {
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->parsed()) return "talvorn " + sub->get_name();
  }
  return "talvorn";
}

// At most one subcommand can have been given, so the order of the tests does not matter. Each
// string must match the name used in its define function. A subcommand defined but not tested here
// would fall through to the last two lines and start a game.
int dispatch(const CLI::App& app, const Commands& commands) {
  if (app.got_subcommand("move")) return runMove(commands.move);
  if (app.got_subcommand("eval")) return runEval(commands.eval);
  if (app.got_subcommand("play")) return runPlay(commands.play);
  if (app.got_subcommand("match")) return runMatch(commands.match);
  if (app.got_subcommand("replay")) return runReplay(commands.replay);
  if (app.got_subcommand("review")) return runReview(commands.review);
  if (app.got_subcommand("bench")) return runBench(commands.bench);
  if (app.got_subcommand("solve")) return runSolve(commands.solve);
  if (app.got_subcommand("grade")) return runGrade(commands.grade);
  if (app.got_subcommand("serve")) return runServe(commands.serve);
  if (app.got_subcommand("protocol")) return runProtocol(commands.protocol);
  // No subcommand was given. A game needs somebody to type the moves, so it starts only on a
  // terminal; with input from a pipe or a file the demo runs, which needs no answers.
  if (stdinIsTerminal()) return runPlay(PlayOptions{});
  return runDemo();
}

int run(int argc, char** argv) {
  CLI::App app{
      "TALVORN plays fox and geese on the 33-square cross board.\n"
      "With no command: a game against the engine (or, without a terminal, one engine game).",
      "talvorn"};
  // Set before the subcommands are added, because CLI11 copies the parent's formatter into a
  // subcommand when it creates it; set later, their help would be laid out by the default
  // formatter.
  app.formatter(std::make_shared<HelpFormatter>(front::terminalColumns()));
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "talvorn " TALVORN_VERSION_STRING);
  Commands commands;
  defineMove(app, commands.move);
  defineEval(app, commands.eval);
  definePlay(app, commands.play);
  defineMatch(app, commands.match);
  defineReplay(app, commands.replay);
  defineReview(app, commands.review);
  defineBench(app, commands.bench);
  defineSolve(app, commands.solve);
  defineGrade(app, commands.grade);
  defineServe(app, commands.serve);
  defineProtocol(app, commands.protocol);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help and --version by throwing, with exit code 0. app.exit prints the
    // text asked for and returns that 0, so they are not treated as errors.
    if (e.get_exit_code() == 0) return app.exit(e);
    const std::string name = commandName(app);
    // The parser's message can quote what the user typed, so it goes through game::escaped before
    // it is printed.
    printError(name.c_str(),
               fmt::format("{} (see {} --help)", game::escaped(e.what()), name).c_str());
    return kExitUsage;
  }
  const std::string name = commandName(app);
  const auto report = [&](const std::exception& e, int status) {
    // Flushed first so that results already produced come before the error when both streams go to
    // the same place.
    std::fflush(stdout);
    printError(name.c_str(), e.what());
    return status;
  };
  try {
    const int status = dispatch(app, commands);
    try {
      // Output can still be buffered when the command returns, so a failed write may show only
      // here. It turns a success into kExitFailure but leaves another status alone: 130 after
      // Ctrl-C stays 130.
      checkOutput();
    } catch (const WriteError& e) {
      return report(e, status == kExitOk ? kExitFailure : status);
    }
    return status;
  } catch (const UsageError& e) {
    return report(e, kExitUsage);
  } catch (const requests::RequestError& e) {
    // Rendered with the flags' names and wrapped in a UsageError, so that a request refused by the
    // library reads and exits like an error in the command line itself.
    return report(UsageError(e.render(requests::Naming::Flags)), kExitUsage);
  } catch (const requests::TablesUnavailable& e) {
    return report(e, kExitUsage);
  } catch (const WriteError& e) {
    return report(e, kExitFailure);
  } catch (const std::system_error& e) {
    // fmt reports a failed write to standard output this way.
    if (std::ferror(stdout) == 0) throw;
    return report(WriteError("cannot write the output: " + e.code().message()), kExitFailure);
  }
}

}  // namespace

}  // namespace talvorn::cli

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) then fails with EFBIG, which the command
  // reports and cleans up after, instead of the signal ending it with a partial file left.
  std::signal(SIGXFSZ, SIG_IGN);
  // The last net, for what `run` does not turn into a status of its own. That includes exceptions
  // thrown while the options are being defined, which happens before the first try block there.
  try {
    return talvorn::cli::run(argc, argv);
  } catch (const std::exception& e) {
    talvorn::front::printError("talvorn", (std::string("internal error: ") + e.what()).c_str());
    return talvorn::cli::kExitFailure;
  }
}
