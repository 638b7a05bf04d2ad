// The talvorn command run as its own process, with stdin from a file and its output captured.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn {
namespace {

namespace fs = std::filesystem;

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& word) {
  std::string q = "'";
  for (const char c : word) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Command : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::path(testing::TempDir()) / ("talvorn_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name) const { return dir_ / name; }

  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    {
      std::ofstream in(file("stdin"));
      in << input;
    }
    std::string command = quoted(TALVORN_COMMAND);
    for (const std::string& arg : args) {
      command += ' ';
      command += quoted(arg);
    }
    for (const auto& [redirect, name] :
         {std::pair{" <", "stdin"}, std::pair{" >", "stdout"}, std::pair{" 2>", "stderr"}}) {
      command += redirect;
      command += quoted(file(name));
    }
    const int raw = std::system(command.c_str());
    ProcessResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(file("stdout"));
    result.err = slurp(file("stderr"));
    return result;
  }

 private:
  fs::path dir_;
};

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---- malformed input: one line on stderr, exit status 2

struct BadInvocation {
  std::vector<std::string> args;
  std::string message;
};

class CommandErrors : public Command, public testing::WithParamInterface<BadInvocation> {};

TEST_P(CommandErrors, OneClearLineAndStatusTwo) {
  const ProcessResult r = run(GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
}

const std::string kStart = ".../.F./......./......./GGGGGGG/GGG/GGG g";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandErrors,
    testing::Values(
        BadInvocation{{"move", ".../.F./.x...../......./GGGGGGG/GGG/GGG", "g"},
                      "talvorn move: error: position: unexpected character 'x' for square b3"},
        BadInvocation{{"move", ".../.F./......./......./GGGGGGG/GGG/GG g"},
                      "row 7 has 2 squares; it needs 3"},
        BadInvocation{{"move", ".../.../......./......./GGGGGGG/GGG/GGG g"},
                      "the position has no fox (F)"},
        BadInvocation{{"move", ".../.F./......./......./GGGGGGG/GGG/GGG"},
                      "it does not say which side is to move; end it with f or g, or give --side"},
        BadInvocation{{"move", kStart, "--side", "fox"},
                      "the position has the geese to move but --side says fox"},
        BadInvocation{{"move", "--side", "goose"}, "--side: 'goose' is not a side"},
        BadInvocation{{"move", "--level", "100"}, "--level: Value 100 not in range 0 to 99"},
        BadInvocation{{"move", "--level", "x"}, "--level"},
        BadInvocation{{"move", "--held-goose", "c3"}, "--held-goose: there is no goose on c3"},
        BadInvocation{{"move", "--held-goose", "a1"}, "--held-goose: 'a1' is not on the board"},
        BadInvocation{{"move", "--held-goose", "c5", "--held-goose", "d5", "--held-goose", "e5"},
                      "at most two geese can be held"},
        BadInvocation{{"move", "--barred-goose", "c5"},
                      "--barred-goose and --barred-target go together"},
        BadInvocation{{"move", "--barred-goose", "c5", "--barred-target", "33"},
                      "--barred-target: '33' is not a square"},
        BadInvocation{{"move", "--side", "fox", "--barred-goose", "c5", "--barred-target", "c4"},
                      "apply only when the engine plays the geese"},
        BadInvocation{{"move", "--jumps-only"},
                      "--jumps-only applies only when the engine plays "
                      "the fox"},
        BadInvocation{{"eval", "--side", "goose"}, "talvorn eval: error: --side"},
        BadInvocation{{"eval", "--geese-eval-mode", "40000"}, "--geese-eval-mode"},
        BadInvocation{{"play", "--human", "both"}, "--human: 'both' is not a side"},
        BadInvocation{{"play", "--position", "FFF"}, "position:"},
        BadInvocation{{"match", "--games", "0"}, "--games"},
        BadInvocation{{"match", "--jobs", "0"}, "--jobs"},
        BadInvocation{{"match", "--seed", "-1"},
                      "--seed: '-1' is not a whole number from 0 to 2^64 - 1"},
        BadInvocation{{"replay", "/nonexistent/record.txt"}, "cannot read /nonexistent/record.txt"},
        BadInvocation{{"replay"}, "file is required"},
        BadInvocation{{"bench", "--runs", "0"}, "--runs"},
        BadInvocation{{"frobnicate"}, "talvorn: error: The following argument was not expected"}));

TEST_F(Command, AMalformedRecordNamesItsLine) {
  std::ofstream(file("bad.txt")) << "game 1\nfox engine 3\ngeese engine 3\nstart " << kStart
                                 << "\n1. c5-c3\nresult unfinished\n";
  const ProcessResult r = run({"replay", file("bad.txt").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(lineCount(r.err), 1);
  EXPECT_TRUE(contains(r.err, "bad.txt: line 5: move 1 (geese) 'c5-c3': a goose moves one step"))
      << r.err;
}

// ---- move --json agrees with the C++ API

struct JsonCase {
  std::vector<std::string> args;
  std::string position;
  game::Side side;
  std::int16_t level;
  std::int16_t jumpsOnly;
  std::int16_t geeseEvalMode;
  std::vector<std::pair<std::string, std::int16_t>> restrictions;
};

class MoveJson : public Command, public testing::WithParamInterface<JsonCase> {};

TEST_P(MoveJson, MatchesTheEngineAskedDirectly) {
  const JsonCase& c = GetParam();
  std::vector<std::string> args = {"move", c.position, "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);

  const game::Position position = game::parsePosition(c.position).position;
  MoveRequest request;
  request.board = game::engineBoard(position);
  request.side = c.side == game::Side::Fox ? 0 : 2;
  request.level = c.level;
  request.jumpsOnly = c.jumpsOnly;
  request.geeseEvalMode = c.geeseEvalMode;
  for (const auto& [field, value] : c.restrictions) {
    if (field == "barredGoose") request.barredGoose = value;
    if (field == "barredTarget") request.barredTarget = value;
    if (field == "heldGooseA") request.heldGooseA = value;
    if (field == "heldGooseB") request.heldGooseB = value;
  }
  Engine engine;
  const MoveResult expected = engine.whereShouldMove(request);

  ASSERT_TRUE(expected.found());
  EXPECT_EQ(json["score"], expected.score);
  EXPECT_EQ(json["evaluations"], expected.evaluations);
  EXPECT_EQ(json["passes"], expected.passCount);
  EXPECT_EQ(json["move"]["from"], expected.ranked.moves[0].from);
  EXPECT_EQ(json["move"]["to"], expected.target);
  const auto ranked = expected.rankedMoves();
  ASSERT_EQ(json["ranked"].size(), ranked.size());
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& m = json["ranked"][i];
    EXPECT_EQ(m["from"], ranked[i].from);
    EXPECT_EQ(m["to"], ranked[i].target);
    EXPECT_EQ(m["score"], ranked[i].score);
    if (ranked[i].isCapture()) {
      EXPECT_EQ(m["captured"], ranked[i].captured);
    } else {
      EXPECT_TRUE(m["captured"].is_null());
    }
  }
}

const std::string kMiddle = ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g";
constexpr game::Side kFox = game::Side::Fox;
constexpr game::Side kGeese = game::Side::Geese;

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveJson,
    testing::Values(JsonCase{{}, kStart, kGeese, 5, 0, 0, {}},
                    JsonCase{{"--side", "fox", "--level", "3"},
                             ".../.F./......./......./GGGGGGG/GGG/GGG",
                             kFox,
                             3,
                             0,
                             0,
                             {}},
                    JsonCase{
                        {"--level", "4", "--geese-eval-mode", "1"}, kMiddle, kGeese, 4, 0, 1, {}},
                    JsonCase{{"--level", "3", "--jumps-only"},
                             ".../.F./...G.../....G../G.....G/GGG/GGG f",
                             kFox,
                             3,
                             1,
                             0,
                             {}},
                    JsonCase{{"--level", "2", "--barred-goose", "g3", "--barred-target", "all",
                              "--held-goose", "a4", "--held-goose", "d5"},
                             kMiddle,
                             kGeese,
                             2,
                             0,
                             0,
                             {{"barredGoose", 12},
                              {"barredTarget", -150},
                              {"heldGooseA", 33},
                              {"heldGooseB", 23}}}));

TEST_F(Command, MoveShowsTheRankingToPeople) {
  const ProcessResult r = run({"move", "--level", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "a   b   c   d   e   f   g")) << r.out;
  EXPECT_TRUE(contains(r.out, "ranked moves of the last pass:")) << r.out;
  EXPECT_FALSE(contains(r.out, "\x1b[")) << "no colour into a file";
}

TEST_F(Command, EvalJsonGivesTheEnginesValueToTheBit) {
  const std::string position = kMiddle;
  const ProcessResult r = run({"eval", position, "--level", "0", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  Engine engine;
  const EvaluationDetail d = engine.explainEvaluation(
      game::engineBoard(game::parsePosition(position).position), false, 0, 0);
  char bits[9];
  std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<std::uint32_t>(d.value));
  EXPECT_EQ(json["bits"], bits);
  EXPECT_EQ(json["value"].get<float>(), d.value);
  EXPECT_EQ(json["terms"]["shape"]["value"].get<float>(), d.shape);
  EXPECT_EQ(json["terms"]["formation"]["used"], true);
}

// ---- play through a pipe

TEST_F(Command, ScriptedGameTheGeeseWin) {
  // The engine's fox on c1 has one move, to d1; c2-c1 then shuts it in.
  const ProcessResult r = run({"play", "--position", "F.G/GG./..GGG../......./......./.../GGG f",
                               "--level", "2", "--record", file("game.txt").string()},
                              "c2-b2\nhint\nc2-c1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "The engine (fox) plays c1-d1")) << r.out;
  EXPECT_TRUE(contains(r.out, "Not understood: 'b2' is not on the board")) << r.out;
  EXPECT_TRUE(contains(r.out, "Hint: c2-c1")) << r.out;
  EXPECT_TRUE(contains(r.out, "The geese win: the fox cannot move. You win.")) << r.out;
  EXPECT_TRUE(contains(slurp(file("game.txt")), "1. c1-d1 c2-c1\nresult geese-win fox-trapped\n"));
}

TEST_F(Command, ScriptedGameTheFoxWinsWithACaptureSequence) {
  // Nine geese: d2xd4 and then d4xf4 leave seven. The first try is taken back with undo.
  const ProcessResult r =
      run({"play", "--human", "fox", "--position", ".../.F./...G.../....G../G....../GGG/GGG f"},
          "d2-d5\nd2xd4\nundo\nd2xd4\nd6\nf4\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "The fox may capture again from d4 (to f4), or stop:")) << r.out;
  EXPECT_TRUE(contains(r.out, "Illegal move: d5 is neither next to d2")) << r.out;
  EXPECT_TRUE(contains(r.out, "The capture sequence is taken back.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Illegal move: d6 is not empty.")) << r.out;
  EXPECT_TRUE(contains(r.out, "The fox wins: fewer than 8 geese remain. You win.")) << r.out;
}

TEST_F(Command, ScriptedGameTheEnginesFoxTakesTwoGeeseAndWins) {
  const ProcessResult r =
      run({"play", "--level", "3", "--position", ".../.F./...G.../....G../G....../GGG/GGG g",
           "--record", file("game.txt").string()},
          "a5-a4\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "The engine (fox) plays d2xd4xf4")) << r.out;
  EXPECT_TRUE(contains(r.out, "The fox wins: fewer than 8 geese remain. You lose.")) << r.out;
  EXPECT_TRUE(contains(slurp(file("game.txt")), "1. a5-a4 d2xd4xf4\nresult fox-win few-geese\n"));
}

TEST_F(Command, PlayEndsQuietlyAtTheEndOfInput) {
  const ProcessResult r = run({"play", "--level", "1"}, "help\nmoves\nc5-c4\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Your legal moves: a5-a4")) << r.out;
  EXPECT_TRUE(contains(r.out, "The engine (fox) plays")) << r.out;
  EXPECT_TRUE(contains(r.out, "End of input: the game is left unfinished.")) << r.out;
}

// ---- match and replay

// The table without what differs from run to run: times, and the name of the record file.
std::string withoutTimes(const std::string& table) {
  std::istringstream in(table);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (!contains(line, "time") && !contains(line, ".txt")) kept += line + "\n";
  }
  return kept;
}

TEST_F(Command, MatchesAreReproducibleAndIndependentOfJobs) {
  const std::vector<std::string> base = {"match", "--fox-level", "2", "--geese-level",
                                         "2",     "--games",     "6", "--seed",
                                         "11",    "--max-moves", "80"};
  const auto match = [&](const std::string& jobs, const std::string& record) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--jobs", jobs, "--record", file(record).string()});
    ProcessResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  const ProcessResult first = match("1", "a.txt");
  const ProcessResult again = match("1", "b.txt");
  const ProcessResult parallel = match("3", "c.txt");
  EXPECT_TRUE(contains(first.out, "fox wins")) << first.out;
  EXPECT_EQ(slurp(file("a.txt")), slurp(file("b.txt")));
  EXPECT_EQ(slurp(file("a.txt")), slurp(file("c.txt")));
  EXPECT_EQ(withoutTimes(first.out), withoutTimes(again.out));
  EXPECT_EQ(withoutTimes(first.out), withoutTimes(parallel.out));

  // Every game starts its own way, and another seed gives other games.
  std::istringstream record(slurp(file("a.txt")));
  std::set<std::string> openings;
  std::string start;
  std::string line;
  while (std::getline(record, line)) {
    if (line.rfind("start ", 0) == 0) start = line;
    if (line.rfind("1. ", 0) == 0) openings.insert(start + " " + line);
  }
  EXPECT_EQ(openings.size(), 6u);
  std::vector<std::string> other = base;
  other[8] = "12";
  other.insert(other.end(), {"--record", file("d.txt").string()});
  ASSERT_EQ(run(other).status, 0);
  EXPECT_NE(slurp(file("a.txt")), slurp(file("d.txt")));
}

TEST_F(Command, ReplayShowsEveryMoveOfARecordedGame) {
  ASSERT_EQ(run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "2", "--max-moves",
                 "30", "--record", file("m.txt").string()})
                .status,
            0);
  const ProcessResult r = run({"replay", file("m.txt").string(), "--game", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "game 2: the fox is the engine at level 1")) << r.out;
  EXPECT_TRUE(contains(r.out, "1. geese ")) << r.out;
  EXPECT_TRUE(contains(r.out, "(random opening move)")) << r.out;
  EXPECT_TRUE(contains(r.out, "after ")) << r.out;
  EXPECT_FALSE(contains(r.out, "game 1:")) << r.out;
  const ProcessResult missing = run({"replay", file("m.txt").string(), "--game", "3"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(contains(missing.err, "holds no game 3")) << missing.err;
}

TEST_F(Command, BenchRunsTheSuiteAndChecksItsSignature) {
  const ProcessResult r = run({"bench"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, ": ok)")) << r.out;
  EXPECT_TRUE(contains(r.out, "evaluations per second")) << r.out;
}

TEST_F(Command, WithoutATerminalTheCommandPlaysOneEngineGame) {
  const ProcessResult r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "one engine game")) << r.out;
  EXPECT_TRUE(contains(r.out, "   1. geese")) << r.out;
  EXPECT_TRUE(contains(r.out, "after ")) << r.out;
}

}  // namespace
}  // namespace talvorn
