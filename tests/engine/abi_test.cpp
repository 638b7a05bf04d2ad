// The C entries as a host sees them: the shared library is loaded at run time, in a child process
// each time, so every load sequence starts from a freshly loaded library.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "talvorn/talvorn.h"

namespace {

using nlohmann::json;
using Board = std::array<std::int16_t, 33>;

// The pointer types come from the public header through decltype, which is not evaluated, so the
// test follows a changed signature without linking against the entries.
struct Entries {
  decltype(&WHERESHOULDMOVE) whereShouldMove = nullptr;
  decltype(&LIBMAIN) libMain = nullptr;
  decltype(&WEP) wep = nullptr;
  decltype(&talvorn_set_yield_hook) setYieldHook = nullptr;
};

template <class Fn>
Fn Symbol(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

// A write may take only part of the text, so the rest is sent in further rounds. On an error it
// stops quietly; the parent then finds the cut JSON unreadable and reports it.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads until end of file, which comes only once every write end of the pipe is closed. An
// interrupted read is tried again; another error returns what has arrived so far.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS, or -1 when
// waiting fails.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The child loads the library, hands its entries to `body` and sends back what the body returns.
// Only the parent runs assertions.
json InFreshLoad(const std::function<json(const Entries&)>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return {};
  }
  if (pid == 0) {
    close(fds[0]);
    json out;
    // Exit status 2 means the library did not load and 3 that an entry was not found; the JSON
    // sent back carries the reason.
    int status = 0;
    // RTLD_NOW resolves the library's symbols at once, so an unresolved one fails here with a
    // message and not in the middle of a test.
    void* handle = dlopen(TALVORN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      out = {{"error", std::string("dlopen: ") + dlerror()}};
      status = 2;
    } else {
      Entries entries;
      entries.whereShouldMove =
          Symbol<decltype(entries.whereShouldMove)>(handle, "WHERESHOULDMOVE");
      entries.libMain = Symbol<decltype(entries.libMain)>(handle, "LIBMAIN");
      entries.wep = Symbol<decltype(entries.wep)>(handle, "WEP");
      entries.setYieldHook =
          Symbol<decltype(entries.setYieldHook)>(handle, "talvorn_set_yield_hook");
      if (!entries.whereShouldMove || !entries.libMain || !entries.wep || !entries.setYieldHook) {
        out = {{"error", "an entry is missing"}};
        status = 3;
      } else {
        // The wrapper key tells a real answer, even a null one, from an error reply.
        out = {{"result", body(entries)}};
      }
    }
    WriteAll(fds[1], out.dump());
    close(fds[1]);
    _exit(status);  // no atexit handlers: the child owns nothing of the parent's
  }
  // The parent must drop its own write end, or ReadAll would never see end of file and would hang.
  close(fds[1]);
  // Read before waiting: a child with a reply larger than the pipe's buffer blocks in write until
  // someone reads, and would never exit.
  const std::string text = ReadAll(fds[0]);
  close(fds[0]);
  const int status = WaitFor(pid);
  EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child failed (status " << status << "): " << text;
  // With exceptions turned off, bad JSON gives a discarded value, so a child that crashed halfway
  // becomes a test failure with its text shown.
  const json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded() || !reply.contains("result")) {
    ADD_FAILURE() << "child sent " << text;
    return {};
  }
  return reply["result"];
}

// One call's arguments, with the values the outputs hold before it.
struct Call {
  // The defaults describe a side 0 request at level 1 with no restriction: the goose numbers from
  // MakeBoard start at 0, so -1 matches none.
  Board board{};
  std::int16_t side = 0;
  std::int16_t jumpsOnly = 0;
  std::int16_t level = 1;
  std::int16_t geeseEvalMode = 0;
  std::int16_t barredGoose = -1;
  std::int16_t barredTarget = -1;
  std::int16_t heldGooseA = -1;
  std::int16_t releaseA = 0;
  std::int16_t heldGooseB = -1;
  std::int16_t releaseB = 0;
  std::int16_t spare = 0;
  // Values that the tests can tell from an answer: -7 is neither a goose number nor the fox's 13,
  // and 99 lies outside squares 0 to 32. Finding them afterwards means the entry wrote nothing.
  std::int16_t pieceIn = -7;
  std::int16_t targetIn = 99;
  std::int16_t scoreIn = -12345;
};

struct Outputs {
  std::int16_t piece;
  std::int16_t target;
  std::int16_t score;
  bool boardUnchanged;
};

// Makes the call with the outputs preset from the request, then compares the board with a copy
// taken before, so a write through the board pointer is noticed.
Outputs Invoke(const Entries& entries, const Call& call) {
  const Board before = call.board;
  Outputs out{call.pieceIn, call.targetIn, call.scoreIn, false};
  entries.whereShouldMove(call.board.data(), call.side, call.jumpsOnly, &out.piece, &out.target,
                          call.level, call.geeseEvalMode, call.barredGoose, call.barredTarget,
                          call.heldGooseA, call.releaseA, call.heldGooseB, call.releaseB,
                          &out.score, call.spare);
  out.boardUnchanged = before == call.board;
  return out;
}

// The order of this array is what the expected values are written in: piece, target, score, board
// unchanged.
json ToJson(const Outputs& out) {
  return {out.piece, out.target, out.score, out.boardUnchanged};
}

// Builds a board with -5 on empty squares and 13 for the fox. A negative fox square leaves the fox
// out.
Board MakeBoard(int fox, const std::vector<int>& geese) {
  Board board;
  board.fill(-5);
  // Geese are numbered by their place in the list, skipping 13 because that is the fox: the 13th
  // goose gets 12 and the 14th gets 14.
  for (std::size_t i = 0; i < geese.size(); ++i)
    board[geese[i]] = static_cast<std::int16_t>(i < 13 ? i : i + 1);
  if (fox >= 0) board[fox] = 13;
  return board;
}

Call FoxCall(const Board& board, std::int16_t level) {
  Call call;
  call.board = board;
  call.level = level;
  return call;
}

TEST(LifetimeEntries, AlwaysReturnOne) {
  const json results = InFreshLoad([](const Entries& e) {
    return json{e.libMain(0, 0, 0, nullptr),
                e.libMain(1, 2, 3, "talvorn"),
                e.wep(0),
                e.wep(1),
                e.wep(-1),
                e.wep(32767),
                e.wep(-32768)};
  });
  // A failed load gives a null value, and looping over null runs no checks at all, so the type is
  // asserted first.
  ASSERT_TRUE(results.is_array());
  for (const auto& r : results)
    EXPECT_EQ(r, 1);
}

// Eight geese and two captures: landing on 16 wins outright and is the only move scored 999, so
// every call returns it whatever the shuffle.
Board UniqueBestBoard() {
  return MakeBoard(4, {9, 10, 27, 28, 29, 30, 31, 32});
}

TEST(WhereShouldMove, NullOutputPointersAreSkipped) {
  const json results = InFreshLoad([](const Entries& e) {
    json all = json::array();
    const Board board = UniqueBestBoard();
    // Each bit of the mask passes one output pointer: 1 for piece, 2 for target, 4 for score. Mask
    // 5 passes piece and score, so target must stay 99.
    for (int mask = 0; mask < 8; ++mask) {
      std::int16_t piece = -7, target = 99, score = -12345;
      e.whereShouldMove(board.data(), 0, 0, mask & 1 ? &piece : nullptr,
                        mask & 2 ? &target : nullptr, 1, 0, -1, -1, -1, 0, -1, 0,
                        mask & 4 ? &score : nullptr, 0);
      all.push_back({piece, target, score});
    }
    std::int16_t piece = -7, target = 99, score = -12345;
    e.whereShouldMove(nullptr, 0, 0, &piece, &target, 1, 0, -1, -1, -1, 0, -1, 0, &score, 0);
    all.push_back({piece, target, score});
    return all;
  });
  // Eight masks and, last, the call with a null board.
  ASSERT_EQ(results.size(), 9u);
  for (int mask = 0; mask < 8; ++mask) {
    EXPECT_EQ(results[mask][0], mask & 1 ? 13 : -7) << "mask " << mask;
    EXPECT_EQ(results[mask][1], mask & 2 ? 16 : 99) << "mask " << mask;
    EXPECT_EQ(results[mask][2], mask & 4 ? 999 : -12345) << "mask " << mask;
  }
  EXPECT_EQ(results[8], json({-7, 99, -12345})) << "a null board is ignored";
}

struct NoMoveCase {
  const char* name;
  Call call;
};

Call WithJumpsOnly(Call call) {
  call.jumpsOnly = 1;
  return call;
}

// Each of the three geese has its own restriction: goose 0 on square 20 is barred, goose 1 on 12
// and goose 2 on 2 are held. Lifting any of them may open a move and spoil the case.
Call GeeseAllRestricted() {
  Call call = FoxCall(MakeBoard(16, {20, 12, 2}), 3);
  call.side = 2;
  call.barredGoose = 0;
  call.barredTarget = -150;
  call.heldGooseA = 1;
  call.heldGooseB = 2;
  call.releaseB = 149;
  return call;
}

Board TwoFoxes() {
  Board board = MakeBoard(16, {1, 2, 3});
  // MakeBoard places one fox at most, so the second is written directly.
  board[30] = 13;
  return board;
}

TEST(WhereShouldMove, OutputsStayAsTheCallerSetThemWhenNoMoveQualifies) {
  const std::vector<NoMoveCase> cases = {
      {"trapped fox", FoxCall(MakeBoard(0, {1, 2, 3, 4, 8, 10}), 3)},
      {"captures only, none open", WithJumpsOnly(FoxCall(MakeBoard(16, {0, 1, 2}), 3))},
      {"every goose restricted", GeeseAllRestricted()},
      {"no fox", FoxCall(MakeBoard(-1, {1, 2, 3}), 3)},
      {"two foxes", FoxCall(TwoFoxes(), 3)},
  };
  // The forked child has its own copy of the parent's memory, so capturing the cases by reference
  // works. All the cases share one load.
  const json results = InFreshLoad([&](const Entries& e) {
    json all = json::array();
    for (const auto& c : cases)
      all.push_back(ToJson(Invoke(e, c.call)));
    return all;
  });
  ASSERT_EQ(results.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(results[i], json({-7, 99, -12345, true})) << cases[i].name;
}

struct YieldCounter {
  int calls = 0;
  // Static, because the hook is a plain function pointer; the counter comes back through the
  // context argument.
  static void Count(void* context) { ++static_cast<YieldCounter*>(context)->calls; }
};

TEST(YieldHook, RunsOnceForEveryRecordedRootMove) {
  const json counts = InFreshLoad([](const Entries& e) {
    // The fox on 16 has eight steps: one pass records 8, two 8 + 7, three 8 + 7 + 3.
    const Board board = MakeBoard(16, {27, 28, 29, 30, 31, 32});
    YieldCounter counter;
    e.setYieldHook(&YieldCounter::Count, &counter);
    json all = json::array();
    for (const int level : {1, 4, 6}) {
      // Reset before each call, so each number belongs to one call alone.
      counter.calls = 0;
      Invoke(e, FoxCall(board, static_cast<std::int16_t>(level)));
      all.push_back(counter.calls);
    }
    // With the hook removed, the same level 6 request that counted 18 must leave the counter at 0.
    e.setYieldHook(nullptr, nullptr);
    counter.calls = 0;
    Invoke(e, FoxCall(board, 6));
    all.push_back(counter.calls);
    return all;
  });
  EXPECT_EQ(counts, json({8, 15, 18, 0}));
}

// ---------------------------------------------------------------------------------------------
// Replaying recorded requests on fresh loads

struct Expected {
  Call call;
  json outputs;  // piece, target, score
};

// Reads up to count sequences, each the moves between one "load" line and the next. Moves before
// the first load and other operations are passed over. A missing file gives an empty list, which
// the caller's size check catches.
std::vector<std::vector<Expected>> LoadSequences(std::size_t count) {
  std::ifstream in(std::string(TALVORN_TEST_DATA) + "/moves-quick.jsonl");
  EXPECT_TRUE(in) << "missing moves-quick.jsonl";
  std::vector<std::vector<Expected>> sequences;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const json op = json::parse(line);
    if (op["op"] == "load") {
      // Stops only at the load after the last wanted sequence, so that sequence is complete: for
      // 16, at the 17th load.
      if (sequences.size() == count) break;
      sequences.emplace_back();
      continue;
    }
    if (op["op"] != "move" || sequences.empty()) continue;
    Expected e;
    for (int k = 0; k < 33; ++k)
      e.call.board[k] = op["board"][k].get<std::int16_t>();
    e.call.side = op["side"];
    e.call.jumpsOnly = op["jumpsOnly"];
    e.call.level = op["level"];
    e.call.geeseEvalMode = op["geeseEvalMode"];
    e.call.barredGoose = op["barredGoose"];
    e.call.barredTarget = op["barredTarget"];
    e.call.heldGooseA = op["heldGooseA"];
    e.call.releaseA = op["releaseA"];
    e.call.heldGooseB = op["heldGooseB"];
    e.call.releaseB = op["releaseB"];
    e.call.spare = op["spare"];
    e.call.pieceIn = op["pieceIn"];
    e.call.targetIn = op["targetIn"];
    e.call.scoreIn = op["scoreIn"];
    const auto& expect = op["expect"];
    // The last value is not in the recording: it demands that the board is unchanged, to match
    // ToJson.
    e.outputs = {expect["piece"], expect["target"], expect["score"], true};
    sequences.back().push_back(e);
  }
  return sequences;
}

// Runs a whole sequence in order on one load, since a later answer may depend on the calls before
// it. The adjust function changes a copy, leaving the recorded request as it was.
json Replay(const std::vector<Expected>& sequence, const std::function<void(Call&)>& adjust) {
  return InFreshLoad([&](const Entries& e) {
    json all = json::array();
    for (const auto& step : sequence) {
      Call call = step.call;
      adjust(call);
      all.push_back(ToJson(Invoke(e, call)));
    }
    return all;
  });
}

void ExpectReplayMatches(std::size_t sequences, const std::function<void(Call&)>& adjust) {
  const auto loaded = LoadSequences(sequences);
  // Too few sequences in the file is a failure, not a shorter test.
  ASSERT_EQ(loaded.size(), sequences);
  for (std::size_t s = 0; s < loaded.size(); ++s) {
    const json actual = Replay(loaded[s], adjust);
    // A failed child gives a null value of size 0, so this check keeps the loop from indexing
    // results that are not there.
    ASSERT_EQ(actual.size(), loaded[s].size()) << "sequence " << s;
    for (std::size_t i = 0; i < loaded[s].size(); ++i)
      EXPECT_EQ(actual[i], loaded[s][i].outputs) << "sequence " << s << " request " << i;
  }
}

TEST(FreshLoad, ReplaysTheFirstRecordedSequences) {
  ExpectReplayMatches(16, [](Call&) {});
}

class Spare : public ::testing::TestWithParam<std::int16_t> {};

TEST_P(Spare, NeverChangesTheResult) {
  const std::int16_t spare = GetParam();
  // Overwrites the recorded spare value but still expects the recorded outputs, so an entry that
  // used the argument would show up as a mismatch.
  ExpectReplayMatches(6, [spare](Call& call) { call.spare = spare; });
}

// Includes both ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Values, Spare,
                         ::testing::Values(std::int16_t{0}, std::int16_t{1}, std::int16_t{-1},
                                           std::int16_t{32767}, std::int16_t{-32768}));

// ---------------------------------------------------------------------------------------------
// Exports

struct Symbols {
  std::set<std::string> text;
  std::set<std::string> other;
};

// Symbols the linker itself may define in any shared object.
bool LinkerDefined(const std::string& name) {
  return name == "_edata" || name == "_end" || name == "__bss_start" || name == "_init" ||
         name == "_fini";
}

TEST(Exports, OnlyTheCEntries) {
  // Without nm the exports cannot be listed, so the test is skipped and does not fail.
  if (std::system("nm --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "nm is not installed";
  const std::string command = std::string("nm -D --defined-only '") + TALVORN_LIBRARY + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  Symbols symbols;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Lines without all three fields are not symbol entries.
    if (!(fields >> address >> type >> name)) continue;
    const char kind = type[0];
    // nm prints global symbols with a capital letter; T is code and W a weak symbol, and both are
    // held to the list of entries.
    const bool global = kind >= 'A' && kind <= 'Z';
    if (!global || LinkerDefined(name)) continue;
    (kind == 'T' || kind == 'W' ? symbols.text : symbols.other).insert(name);
  }
  // pclose returns the exit status of nm, so a failed listing is reported as such and not as
  // missing entries.
  ASSERT_EQ(pclose(pipe), 0) << command;
  EXPECT_EQ(symbols.text,
            (std::set<std::string>{"LIBMAIN", "WEP", "WHERESHOULDMOVE", "talvorn_set_yield_hook"}));
  // The message is built only when the check fails, so begin() is read only when the set has an
  // element.
  EXPECT_TRUE(symbols.other.empty()) << "unexpected exported data: " << *symbols.other.begin();
}

}  // namespace
