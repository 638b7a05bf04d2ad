// The talvorn command run as its own process, with stdin from a file and its output captured.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"

namespace talvorn {
namespace {

namespace fs = std::filesystem;

// What one finished run of the command left behind. Both streams are kept as whole texts, so a
// test can search them and also print them as the message of a failed assertion.
struct ProcessResult {
  // Stays -1 when there is no exit status to report. WEXITSTATUS gives 0 to 255, so -1 cannot be
  // mistaken for a status the command chose.
  int status = -1;
  std::string out;
  std::string err;
};

// Makes a word the shell passes on unchanged: inside single quotes nothing is special but the
// single quote itself. An empty word becomes '' and so still arrives as an argument, which the
// grade tests need for the empty value after --svg.
std::string quoted(const std::string& word) {
  std::string q = "'";
  for (const char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s',
      // which the shell joins into one word.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// Returns a whole file as text. A file that does not exist gives an empty string and no error, so
// a test can poll for output before the command has created the file, and runRedirected() can ask
// for a stdout file that was never made.
std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture of nearly the whole suite: it gives a test its own directory and ways to run the
// command in it. run() feeds the input from a file and collects the output through
// runRedirected(), which does the work; tests that need signals, deadlines or a terminal use
// Child, runBounded() or onATerminal() instead.
class Command : public testing::Test {
 protected:
  // Must run before anything uses file() or dir(), since dir_ is empty until then. A fixture that
  // overrides it has to call Command::SetUp() first, as Perfect and Review do.
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The names of parameterized tests hold slashes, which would turn into nested directories.
    // Suite Cases/CommandErrors with test OneClearLineAndStatusTwo/0 becomes
    // Cases_CommandErrors_OneClearLineAndStatusTwo_0, so each parameter has a directory of its
    // own.
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // The process id keeps two runs of the suite on one machine out of each other's files.
    dir_ = fs::path(testing::TempDir()) / ("talvorn_" + name + "_" + std::to_string(getpid()));
    // A run that was killed leaves its directory behind, and process ids come round again.
    // Removing it first means that a test starts with no file it did not write itself.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Tables a user keeps in the default place must not change what the tests see.
    setenv("TALVORN_TABLES", (dir_ / "no-tables").c_str(), 1);
  }
  // The directory goes whether the test passed or not, so whatever is needed to understand a
  // failure has to be streamed into the assertion.
  void TearDown() override { fs::remove_all(dir_); }

  // Only builds the path; nothing is created. The names stdin, stdout and stderr are taken: run()
  // and runRedirected() overwrite them at each call, so a test must not keep its own data under
  // them.
  fs::path file(const std::string& name) const { return dir_ / name; }
  const fs::path& dir() const { return dir_; }

  // Runs the command to its end and returns what it left. The input comes from a file, so the
  // command meets the end of input after the last byte, or at once when none is given. There is no
  // time limit: a command that hangs holds the test up, which is why the pipe tests go through
  // runBounded().
  ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    {
      // The inner block closes the stream, and so flushes it, before the shell opens the file;
      // otherwise the command could read an empty or shortened input.
      std::ofstream in(file("stdin"));
      in << input;
    }
    // Standard output is a regular file here, not a terminal, so tests through run() see what the
    // command prints when nobody is at a screen: no colours and no line editing.
    return runRedirected(args, "<" + quoted(file("stdin")), ">" + quoted(file("stdout")));
  }

  // With standard input and output redirected as the shell words say ("< /dev/zero", ">&-").
  ProcessResult runRedirected(const std::vector<std::string>& args, const std::string& in,
                              const std::string& out) const {
    // TALVORN_COMMAND is a macro holding the path of the command under test. It is quoted like the
    // arguments, as the path may hold spaces.
    std::string command = quoted(TALVORN_COMMAND);
    // Each argument is quoted by itself and so arrives as exactly one, even a position with a
    // space before its side letter or an argument with escape bytes in it.
    for (const std::string& arg : args) {
      command += ' ';
      command += quoted(arg);
    }
    // The two redirections go in unquoted because they are shell syntax; a caller that puts a file
    // name into one must quote the name itself. Standard error is collected in every case, since
    // the tests of lost output read their message there.
    command += " " + in + " " + out + " 2>" + quoted(file("stderr"));
    // When standard output is sent elsewhere, as with ">/dev/full" or ">&-", the shell does not
    // touch this file. Without the removal, slurp() below would return the output of an earlier
    // run.
    fs::remove(file("stdout"));
    const int raw = std::system(command.c_str());
    ProcessResult result;
    // system() reports on the shell, whose exit status is that of the command it ran. A shell that
    // did not exit normally gives -1.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(file("stdout"));
    result.err = slurp(file("stderr"));
    return result;
  }

 private:
  // Set by SetUp() and unchanged until TearDown() removes the directory it names.
  fs::path dir_;
};

// An empty part is found in any text, so an expectation built from a computed string proves
// something only if that string cannot come out empty.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Help text with its line breaks and indents as single spaces, to find words wherever they wrap.
std::string flattened(const std::string& text) {
  // A run of white space becomes one space: the first character of the run adds it and the others
  // see it at the end of flat. Leading space is dropped and trailing space stays as one, so "  a\n
  // b\n" gives "a b ".
  std::string flat;
  for (const char c : text) {
    // The cast is required: isspace() is undefined for a negative value, which a plain char may be
    // for bytes above 0x7f.
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (!space) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      flat += ' ';
    }
  }
  return flat;
}

// The command as a child process that can be sent signals: its standard input a pipe held open
// until closeInput(), its output and errors in files.
class Child {
 public:
  // Starts the command directly, with no shell between, so that the process id is that of the
  // command and a signal reaches it. The parent keeps the writing end of the pipe, and the child
  // gets the reading end as its standard input.
  Child(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
    int input[2];
    if (pipe(input) != 0) throw std::runtime_error("pipe");
    // Filled before the fork, so that the child has its own copy. The first word serves as the
    // program to start and as its argv[0].
    std::vector<std::string> words = {TALVORN_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    // From here two processes run the same code: pid_ is 0 in the child and the child's id in the
    // parent.
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      close(input[0]);
      // The child must give up its copy of the writing end. If it kept one, its own standard input
      // would still have a writer after closeInput(), and it would wait without ever seeing the
      // end of input.
      close(input[1]);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, STDOUT_FILENO);
      dup2(e, STDERR_FILENO);
      // The pointers refer to the strings in words, which must stay alive and unchanged until
      // execv() has copied them.
      std::vector<char*> argv;
      for (std::string& w : words)
        argv.push_back(w.data());
      // execv() finds the end of the list by this null pointer.
      argv.push_back(nullptr);
      // Returns only if the program could not be started; on success the new program replaces
      // everything after this line.
      execv(argv[0], argv.data());
      // Leaves without running the exit handlers or flushing the buffers copied from the test
      // process, which would print its pending output twice. Status 127 is what shells use for a
      // command they cannot run, so wait() shows such a failure as 127.
      _exit(127);
    }
    // The parent only writes. With its reading end closed, the child holds the last one, and the
    // pipe has no reader once the child is gone.
    close(input[0]);
    input_ = input[1];
  }
  // Ends a child nobody waited for. A failed ASSERT leaves the test early, and a match of 100000
  // games would otherwise run on after it. waitpid() after the kill also keeps a dead child from
  // lingering as a zombie.
  ~Child() {
    closeInput();
    // Once wait() has collected the child, its id may belong to another process, so it must not be
    // sent a signal any more.
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Writes the text in one piece and expects all of it to be taken, which holds for the few bytes
  // the tests send. The text must bring its own line break, as the command reads whole lines. The
  // pipe stays open afterwards, so the command goes on waiting for more.
  void send(const std::string& text) const {
    EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Gives the child the end of its input. A second call does nothing, because input_ is -1 after
  // the first; the destructor relies on that.
  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // To be used before wait(): afterwards pid_ no longer names this child.
  void signal(int number) const { kill(pid_, number); }
  // The exit status; -1 if a signal ended the process instead.
  int wait() {
    // Blocks until the child has ended, with no deadline, so the caller must already have done
    // what ends it, such as sending a signal or the line "quit". It may be called once, since the
    // first call collects the process.
    int raw = 0;
    waitpid(pid_, &raw, 0);
    waited_ = true;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

 private:
  pid_t pid_ = -1;
  // The writing end of the pipe to the child's standard input; -1 once it is closed.
  int input_ = -1;
  // Set by wait() and read by the destructor, which must neither kill nor collect the child a
  // second time.
  bool waited_ = false;
};

// Waits up to a minute for `ready`.
bool eventually(const std::function<bool()>& ready) {
  // The steady clock does not jump when the system time is set. The condition is tried before the
  // first sleep, so one that already holds costs no delay, and then about every 10 ms; the time is
  // looked at only between two tries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// True for a byte below 0x20 other than the line break, and for any byte from 0x7f up. That covers
// DEL and also every byte of a character outside ASCII, so an error line that passes is plain
// printable ASCII.
bool hasControlCharacters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte >= 0x7f;
  });
}

// Counts line breaks, not pieces of text: "a\n" has one line and "a" has none. An expectation of 1
// therefore also requires that the message ends its line.
int lineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The counterpart of ProcessResult for runBounded(). It has no field for standard output, which
// goes to /dev/null there.
struct BoundedResult {
  int status = -1;  // -1: ended by a signal, or killed at the deadline
  // Tells the two meanings of status -1 apart: true if the deadline passed, false if something
  // else ended the process by a signal.
  bool timedOut = false;
  std::string err;
};

// The command as a child that is killed if it runs past `deadline`, its output thrown away and
// its errors read through a pipe, so that a file size limit (`fileSizeLimit` bytes, when given)
// holds for the files it writes and not for what it says.
BoundedResult runBounded(const std::vector<std::string>& args, std::chrono::seconds deadline,
                         std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  // The pipe carries standard error from the child to the loop below. RLIMIT_FSIZE does not count
  // bytes written to a pipe, so the message about a full file still gets out.
  int errors[2];
  if (pipe(errors) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> words = {TALVORN_COMMAND};
  words.insert(words.end(), args.begin(), args.end());
  const pid_t pid = fork();
  if (pid == 0) {
    if (fileSizeLimit) {
      // Set in the child after the fork, so that the files of the test process itself are not
      // limited; the limit stays in force across execv(). Soft and hard limit are equal, so the
      // soft one cannot simply be raised again. A write past it raises SIGXFSZ, or fails with
      // EFBIG where that signal is ignored or caught.
      const rlimit limit{*fileSizeLimit, *fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Standard input gives the end of input at once, and standard output is swallowed, so neither
    // can block the command.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(errors[1], STDERR_FILENO);
    // Descriptor 2 is now the child's end of the pipe. The two originals are closed so that the
    // program started below does not inherit spare copies.
    close(errors[0]);
    close(errors[1]);
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its writing end, or read() below would wait for a writer that is the
  // parent itself and never report the end of the stream.
  close(errors[1]);
  BoundedResult result;
  // One deadline for the whole run. The loop works out the time left on each round, so a command
  // that keeps printing does not gain time by it.
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    // Whole milliseconds, cut off downwards: with less than one left the result is 0, and the run
    // counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd ready{errors[0], POLLIN, 0};
    // The test for no time left has to come first, because poll() takes a negative timeout as a
    // wait without end. A result of 0 from poll() means that the time ran out with nothing to
    // read.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) {
      result.timedOut = true;
      // The break leads to the waitpid() below, which collects the killed process.
      kill(pid, SIGKILL);
      break;
    }
    char buffer[4096];
    const ssize_t n = read(errors[0], buffer, sizeof buffer);
    // 0 is the end of the stream: the last holder of the writing end has closed it, which happens
    // at the latest when the command ends. A read error leaves the loop in the same way.
    if (n <= 0) break;
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(errors[0]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  // A timed-out run reports -1 even if the command managed to exit by itself just before the kill
  // arrived.
  result.status = !result.timedOut && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

// ---- malformed input: one line on stderr, exit status 2

struct BadInvocation {
  // The words after the program name. There must be at least one, since the test looks at the
  // first to find the name of the command.
  std::vector<std::string> args;
  // A part that must occur in the error line, long enough to tell the fault from others; not the
  // whole line.
  std::string message;
};

// Command already derives from testing::Test, so the parameters come in through
// WithParamInterface; TestWithParam would bring in that base a second time.
class CommandErrors : public Command, public testing::WithParamInterface<BadInvocation> {};

// The contract for all wrong input: status 2, a single line on standard error and nothing on
// standard output. A script can thus tell a bad call from a run that failed, which ends with 1
// elsewhere in this suite.
TEST_P(CommandErrors, OneClearLineAndStatusTwo) {
  const ProcessResult r = run(GetParam().args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_TRUE(contains(r.err, GetParam().message)) << r.err;
  // Several cases pass escape sequences as arguments. Echoed raw, they could clear the reader's
  // screen or change its title, so the message has to show them as text such as \x1b.
  EXPECT_FALSE(hasControlCharacters(r.err)) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  // Every command words its errors alike, whoever found the fault.
  const std::string command = r.err.substr(0, r.err.find(": "));
  // A fault found inside a subcommand is reported under its name, as "talvorn move"; one found
  // before any subcommand is known, as with "frobnicate", under "talvorn" alone.
  EXPECT_TRUE(command == "talvorn" || command == "talvorn " + GetParam().args.front()) << r.err;
  // ": error: " is 9 characters long and must follow the command name directly. In "talvorn move:
  // error: position: ..." the name ends at the first ": ", so the rest of the message may hold
  // colons of its own.
  EXPECT_EQ(r.err.substr(command.size(), 9), ": error: ") << r.err;
}

// The standard start with the geese to move. The rows run from 1 at the top to 7, parted by
// slashes; F is the fox, G a goose and a dot an empty square, and the last letter names the side
// to move. Here the fox stands on d2 and 7 + 3 + 3 = 13 geese fill rows 5 to 7.
const std::string kStart = ".../.F./......./......./GGGGGGG/GGG/GGG g";
// The fox takes d3 and then e4; nine geese, so the second capture wins.
const std::string kTwoCaptures = ".../.F./...G.../....G../G....../GGG/GGG f";

// Each case breaks one rule of the command line. The positions with 14 geese put one on a3, or an
// eighth to fourteenth in a second full row, just over the 13 of the standard game. The paths
// under /nonexistent must not exist on the machine, or the expected message changes. The system's
// reason, such as "No such file or directory", is part of some texts.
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
        BadInvocation{{"replay", "/nonexistent/record.txt"},
                      "cannot read /nonexistent/record.txt: No such file or directory"},
        BadInvocation{
            {"grade", "--seed", "-1"},
            "talvorn grade: error: --seed: '-1' is not a whole number from 0 to 2^64 - 1"},
        BadInvocation{{"grade", "--fox-wins-below", "14"},
                      "--fox-wins-below: Value 14 not in range"},
        BadInvocation{{"replay"}, "file is required"},
        BadInvocation{{"bench", "--runs", "0"}, "--runs"},
        BadInvocation{{"move", ".../.F./G....../......./GGGGGGG/GGG/GGG g"},
                      "position: the position has 14 geese; a game has at most 13, and the "
                      "engine is not asked about more"},
        BadInvocation{{"eval", "F../.../GGGGGGG/GGGGGGG/......./.../... g"},
                      "the position has 14 geese; a game has at most 13"},
        BadInvocation{{"play", "--position", ".../.F./G....../......./GGGGGGG/GGG/GGG g"},
                      "talvorn play: error: position: the position has 14 geese"},
        BadInvocation{{"replay", "/dev/zero"},
                      "talvorn replay: error: /dev/zero: line 1: the line is longer than 4096 "
                      "characters"},
        BadInvocation{{"replay", "/"},
                      "talvorn replay: error: / is a directory, not a record file"},
        BadInvocation{{"play", "--record", "/nonexistent/game.txt"},
                      "--record: cannot write /nonexistent/game.txt: No such file or directory"},
        BadInvocation{{"match", "--record", "/"}, "--record: / is a directory"},
        BadInvocation{{"move", "--side", "\x1b[2J\x1b]0;owned\x07"},
                      "--side: '\\x1b[2J\\x1b]0;owned\\x07' is not a side"},
        BadInvocation{{"move", ".../.F./\x1b....../......./GGGGGGG/GGG/GGG g"},
                      "unexpected character '\\x1b' for square a3"},
        BadInvocation{{"match", "--seed", "\x1b[2J"}, "--seed: '\\x1b[2J' is not a whole number"},
        BadInvocation{{"match", "--games", "\x1b[2J"}, "--games: Value \\x1b[2J not in range"},
        BadInvocation{{"match", "--pairs", "--games", "5"},
                      "--pairs: --games must be even, each opening being played twice"},
        BadInvocation{{"match", "--json", "--csv"}, "--json excludes --csv"},
        BadInvocation{{"solve", "--max-memory", "0.01", "--tables", "/nonexistent/tables"},
                      "the 8-goose layer needs 0.06 GiB of memory even a share at a time and "
                      "0.01 GiB are allowed (--max-memory); solve fewer geese (--geese 7)"},
        BadInvocation{{"solve", "--max-memory", "0.25", "--distances", "7", "--tables",
                       "/nonexistent/tables"},
                      "the 8-goose layer needs 0.31 GiB of memory and 0.25 GiB are allowed "
                      "(--max-memory); solve fewer geese (--geese 7) or keep distances in it "
                      "(--distances), so that it can be solved a share at a time"},
        BadInvocation{{"solve", "--verify", "--geese", "8", "--max-memory", "0.01", "--tables",
                       "/nonexistent/tables"},
                      "checking the 8-goose layer needs 0.06 GiB of memory and 0.01 GiB are "
                      "allowed (--max-memory); check fewer geese (--geese 7)"},
        BadInvocation{{"solve", "--geese", "8", "--fox-wins-below", "9"},
                      "--fox-wins-below 9 leaves no layer up to --geese 8"},
        BadInvocation{{"solve", "--from-geese", "9"}, "--from-geese goes with --verify"},
        BadInvocation{{"solve", "--verify", "--figures", "/nonexistent/figures.txt", "--tables",
                       "/nonexistent/tables"},
                      "cannot read the figures /nonexistent/figures.txt: no such file"},
        BadInvocation{{"grade", "--levels", "6-2"}, "--levels: the range '6-2' runs backwards"},
        BadInvocation{{"grade", "--levels", "1,x"},
                      "--levels: '1,x' is not a list of levels 1-99 such as 1-6 or 2,4"},
        BadInvocation{{"move", "--perfect", "--level", "3"}, "--level excludes --perfect"},
        BadInvocation{{"move", "--tables", "/nonexistent"}, "--tables requires --perfect"},
        BadInvocation{{"play", "--perfect", "--level", "3"},
                      "--perfect and --level cannot go together"},
        BadInvocation{{"play", "--fox-wins-below", "3", "--record", "/nonexistent/game.txt"},
                      "no table for 13 geese in "},
        BadInvocation{{"match", "--rules", "sixteen"},
                      "--rules: unknown rules 'sixteen'; the presets are standard, fifteen, "
                      "seventeen"},
        BadInvocation{{"play", "--rule", "captures=maybe"},
                      "--rule: rule captures: unknown value 'maybe'; it takes optional, "
                      "compulsory, to-the-end"},
        BadInvocation{{"match", "--rule", "capture=compulsory"}, "--rule: unknown rule 'capture'"},
        BadInvocation{{"play", "--rules", "fifteen", "--perfect"}, "no table for 15 geese in"},
        BadInvocation{{"play", "--rules", "fifteen", "--resume", "/nonexistent/game.txt"},
                      "--resume: cannot read /nonexistent/game.txt"},
        BadInvocation{{"frobnicate"}, "talvorn: error: The following argument was not expected"}));

// A fault inside a record file is reported with the file, the line and the move, so that it can be
// found in a long record.
TEST_F(Command, AMalformedRecordNamesItsLine) {
  // The stream is a temporary: it is closed at the end of this statement, and so the file is
  // complete before the command reads it.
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
  // The arguments and the position go to the command line, while the fields after them put the
  // same question to the engine directly. Nothing derives one half from the other: a case whose
  // halves disagree fails although the command is right.
  std::vector<std::string> args;
  std::string position;
  game::Side side;
  std::int16_t level;
  std::int16_t jumpsOnly;
  std::int16_t geeseEvalMode;
  // Pairs of a MoveRequest member's name and its value. The test knows the names barredGoose,
  // barredTarget, heldGooseA and heldGooseB and passes over any other without a word, so a
  // misspelt name would drop the restriction.
  std::vector<std::pair<std::string, std::int16_t>> restrictions;
};

class MoveJson : public Command, public testing::WithParamInterface<JsonCase> {};

// Asks one question twice, through the process with --json and through Engine in this process, and
// compares the answers field by field. It catches options that are read wrongly on their way to
// the request as well as values that are changed on their way out.
TEST_P(MoveJson, MatchesTheEngineAskedDirectly) {
  const JsonCase& c = GetParam();
  std::vector<std::string> args = {"move", c.position, "--json"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const ProcessResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);

  // Only the pieces are taken from the text. The side comes from the case, since a position may
  // leave its side letter out and have --side given instead.
  const game::Position position = game::parsePosition(c.position).position;
  MoveRequest request;
  request.board = game::engineBoard(position);
  // The engine's own numbers for the two sides: 0 is the fox and 2 the geese.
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

  // Fatal, because the lines below read the first ranked move, which means nothing when no move
  // was found.
  ASSERT_TRUE(expected.found());
  EXPECT_EQ(json["score"], expected.score);
  EXPECT_EQ(json["evaluations"], expected.evaluations);
  EXPECT_EQ(json["passes"], expected.passCount);
  // The start square is compared with the first ranked move and the target with the result's own
  // field, so the move shown has to be the one at the head of the ranking.
  EXPECT_EQ(json["move"]["from"], expected.ranked.moves[0].from);
  EXPECT_EQ(json["move"]["to"], expected.target);
  const auto ranked = expected.rankedMoves();
  // Fatal as well: the loop indexes the JSON array by the engine's count, and reading past the end
  // of a constant array is undefined.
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
      // A plain step has the key with the value null. Leaving the key out would not do, since a
      // constant JSON object may not be indexed by a key it lacks.
      EXPECT_TRUE(m["captured"].is_null());
    }
  }
}

// A position from the middle of a game: the fox on c4 and all thirteen geese still there, 1 + 2 +
// 5 + 3 + 2 from row 3 down, with the geese to move.
const std::string kMiddle = ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g";
constexpr game::Side kFox = game::Side::Fox;
constexpr game::Side kGeese = game::Side::Geese;

// The first case gives no options and so also fixes the default level, 5. The others change the
// side, the level, the evaluation mode, the captures-only search and the restrictions. Squares are
// numbered from 0 at c1 along the rows: rows 1 and 2 take 0 to 5 and row 3 takes 6 to 12, so g3 is
// 12; row 5 starts at 20, so d5 is 23.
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
                    JsonCase{{"--level", "3", "--jumps-only"}, kTwoCaptures, kFox, 3, 1, 0, {}},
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

// The output without --json is meant for reading: the board with its column letters and the
// ranking. No position is given, so the command has to supply one itself.
TEST_F(Command, MoveShowsTheRankingToPeople) {
  const ProcessResult r = run({"move", "--level", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "a   b   c   d   e   f   g")) << r.out;
  EXPECT_TRUE(contains(r.out, "ranked moves of the last pass:")) << r.out;
  EXPECT_FALSE(contains(r.out, "\x1b[")) << "no colour into a file";
}

// Checks that the printed evaluation is exactly the float the engine computed. Comparing the bit
// pattern as well as the number leaves no room for a last digit lost in printing.
TEST_F(Command, EvalJsonGivesTheEnginesValueToTheBit) {
  const std::string position = kMiddle;
  const ProcessResult r = run({"eval", position, "--level", "0", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  Engine engine;
  const EvaluationDetail d = engine.explainEvaluation(
      game::engineBoard(game::parsePosition(position).position), false, 0, 0);
  // Eight hexadecimal digits and the terminating zero.
  char bits[9];
  // bit_cast reads the float's 32 bits as an integer without converting the value; 1.0f, for
  // example, would print as 3f800000.
  std::snprintf(bits, sizeof bits, "%08x", std::bit_cast<std::uint32_t>(d.value));
  EXPECT_EQ(json["bits"], bits);
  // JSON numbers are read back as float, the type of the engine's value, so equality is exact and
  // not a matter of tolerance.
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
  // Three lines of input make one move: c2-b2 is refused because the board has no b2, the hint
  // only advises, and c2-c1 is played. On d1 the fox then has geese on c1, e1 and d2, and behind
  // d2 another on d3, so it can neither step nor jump.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "The engine (fox) plays c1-d1")) << r.out;
  EXPECT_TRUE(contains(r.out, "Not understood: 'b2' is not on the board")) << r.out;
  EXPECT_TRUE(contains(r.out, "Hint: c2-c1")) << r.out;
  EXPECT_TRUE(contains(r.out, "The geese win: the fox cannot move. You win.")) << r.out;
  // The position has the fox to move, so the fox's move comes first in the numbered pair, before
  // the reply of the geese.
  EXPECT_TRUE(contains(slurp(file("game.txt")), "1. c1-d1 c2-c1\nresult geese-win fox-trapped\n"));
}

// A person plays the fox here. The first try, d2-d5, is refused; d2xd4 opens a sequence, undo
// takes it back, and d2xd4 opens it again. Inside a sequence a bare square is enough: d6 is
// refused as occupied, and f4 makes the second capture. Nine geese less two are seven, which is
// below eight.
TEST_F(Command, ScriptedGameTheFoxWinsWithACaptureSequence) {
  // Nine geese: d2xd4 and then d4xf4 leave seven. The first try is taken back with undo.
  const ProcessResult r = run({"play", "--human", "fox", "--position", kTwoCaptures},
                              "d2-d5\nd2xd4\nundo\nd2xd4\nd6\nf4\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "The fox may capture again from d4 (to f4), or stop:")) << r.out;
  EXPECT_TRUE(contains(r.out, "Illegal move: d5 is neither next to d2")) << r.out;
  EXPECT_TRUE(contains(r.out, "The capture sequence is taken back.")) << r.out;
  EXPECT_TRUE(contains(r.out, "Illegal move: d6 is not empty.")) << r.out;
  EXPECT_TRUE(contains(r.out, "The fox wins: fewer than 8 geese remain. You win.")) << r.out;
}

// One line of input is enough: after a5-a4 the engine's fox jumps over d3 and e4 in one turn, and
// the game ends with seven geese left. The record keeps the double capture as a single move.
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

// Running out of input is an ordinary way to stop: status 0 and a note that the game is
// unfinished. No --human is given, and the moves offered are those of the geese.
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
  // Drops each line that contains "time" or ".txt" anywhere and keeps the others, each with a line
  // break. Whatever the table says on such a line is therefore not compared, so a figure that must
  // be reproducible should not share a line with either.
  std::istringstream in(table);
  std::string line;
  std::string kept;
  while (std::getline(in, line)) {
    if (!contains(line, "time") && !contains(line, ".txt")) kept += line + "\n";
  }
  return kept;
}

// The same seed must give the same match whether it runs on one thread or on three; a seed would
// otherwise not be enough to repeat a result. The records are compared byte for byte, the tables
// without their times.
TEST_F(Command, MatchesAreReproducibleAndIndependentOfJobs) {
  const std::vector<std::string> base = {"match", "--fox-level", "2", "--geese-level",
                                         "2",     "--games",     "6", "--seed",
                                         "11",    "--max-moves", "80"};
  // Runs the base match with its own number of jobs and its own record file, so that the three
  // records can be compared afterwards.
  const auto match = [&](const std::string& jobs, const std::string& record) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--jobs", jobs, "--record", file(record).string()});
    ProcessResult r = run(args);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a lambda that returns a
    // result does not allow.
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  };
  // The run the other two are measured against: "again" repeats it as it is, and "parallel"
  // changes only the number of threads.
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
  // One string a game: its start line and its first pair of moves. Games that began alike would
  // fall together in the set and leave fewer than six.
  std::set<std::string> openings;
  std::string start;
  std::string line;
  while (std::getline(record, line)) {
    // rfind(text, 0) looks at position 0 only, so it asks whether the line begins with the text.
    // The start line is remembered until the first moves of the same game come.
    if (line.rfind("start ", 0) == 0) start = line;
    if (line.rfind("1. ", 0) == 0) openings.insert(start + " " + line);
  }
  EXPECT_EQ(openings.size(), 6u);
  std::vector<std::string> other = base;
  // Index 8 of base is the value after --seed, "11". A change in the order of base must be carried
  // over here, or the test alters another option.
  other[8] = "12";
  other.insert(other.end(), {"--record", file("d.txt").string()});
  ASSERT_EQ(run(other).status, 0);
  EXPECT_NE(slurp(file("a.txt")), slurp(file("d.txt")));
}

// Checks one match in three forms: the record file, the JSON and the CSV. The scores are worked
// out again here from the outcomes in the record, so the command's own sums are not taken for
// granted.
TEST_F(Command, MatchJsonAndCsvGiveEveryGameAndTheScore) {
  const std::vector<std::string> base = {"match",         "--games", "6",       "--fox-level", "3",
                                         "--geese-level", "2",       "--pairs", "--record"};
  // base ends with --record, so the first word appended has to be the name of the file.
  auto args = base;
  args.insert(args.end(), {file("j.txt").string(), "--json"});
  const ProcessResult j = run(args);
  ASSERT_EQ(j.status, 0) << j.err;
  const nlohmann::json match = nlohmann::json::parse(j.out);
  std::ifstream in(file("j.txt"));
  const std::vector<game::GameRecord> records = game::readRecords(in);
  ASSERT_EQ(records.size(), 6u);
  ASSERT_EQ(match["games"].size(), 6u);
  double points = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& g = match["games"][i];
    const game::GameRecord& r = records[i];
    // With --pairs each opening is played twice, the second time with the levels exchanged. For i
    // = 2 and i = 3 the opening is 2; the level 3 engine has the fox in the first of the two games
    // and the geese in the second.
    const bool swapped = i % 2 == 1;
    EXPECT_EQ(g["game"], r.number);
    EXPECT_EQ(g["opening"], i / 2 + 1);
    EXPECT_EQ(g["fox_level"], swapped ? 2 : 3);
    EXPECT_EQ(r.fox.level, swapped ? 2 : 3);
    EXPECT_EQ(r.geese.level, swapped ? 3 : 2);
    EXPECT_EQ(g["result"], game::resultText(r.outcome));
    EXPECT_EQ(g["moves"], r.turns.size());
    // The score belongs to the engine at level 3, whichever side it has: the fox in games of even
    // index, the geese in the others.
    const game::Winner firstSide = swapped ? game::Winner::Geese : game::Winner::Fox;
    // The usual points from that engine's view: 1 for a win, a half for a draw and 0 for a loss.
    const double expected = r.outcome.winner == game::Winner::Draw ? 0.5
                            : r.outcome.winner == firstSide        ? 1.0
                                                                   : 0.0;
    EXPECT_EQ(g["score"], expected);
    points += expected;
  }
  // A pair starts alike: the same start and the same random opening moves.
  for (std::size_t i = 0; i < records.size(); i += 2) {
    // Only the start and the first four turns have to agree, since after the random opening the
    // exchanged levels may choose different moves. The comparison needs games of at least four
    // turns.
    EXPECT_EQ(records[i].start, records[i + 1].start);
    EXPECT_TRUE(std::equal(records[i].turns.begin(), records[i].turns.begin() + 4,
                           records[i + 1].turns.begin()));
  }
  const nlohmann::json& summary = match["summary"];
  EXPECT_EQ(summary["complete"], true);
  EXPECT_EQ(summary["played"], 6);
  const nlohmann::json& score = summary["score"];
  EXPECT_EQ(score["wins"].get<int>() + score["draws"].get<int>() + score["losses"].get<int>(), 6);
  // Two wins, a draw and three losses, for example, would be 2.5 of 6 points.
  EXPECT_DOUBLE_EQ(score["fraction"].get<double>(), points / 6);

  // Back to the common arguments for a second run, this time with --csv. Neither run names a seed,
  // and the equal records below show that both played the same games.
  args = base;
  args.insert(args.end(), {file("c.txt").string(), "--csv"});
  const ProcessResult c = run(args);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(slurp(file("c.txt")), slurp(file("j.txt")));
  std::istringstream rows(c.out);
  std::string row;
  std::getline(rows, row);
  // The names and the order of the columns are part of what other programs read, so the header is
  // compared whole.
  EXPECT_EQ(row, "game,opening,fox_level,geese_level,result,moves,score,fox_seconds,geese_seconds");
  for (const nlohmann::json& g : match["games"]) {
    ASSERT_TRUE(std::getline(rows, row));
    // The first six columns are the ones rebuilt from the JSON. The row goes on with the score and
    // the seconds used, and the seconds differ from run to run, so the comparison is of the
    // beginning only.
    const std::string start =
        std::to_string(g["game"].get<int>()) + "," + std::to_string(g["opening"].get<int>()) + "," +
        std::to_string(g["fox_level"].get<int>()) + "," +
        std::to_string(g["geese_level"].get<int>()) + "," + g["result"].get<std::string>() + ",";
    EXPECT_EQ(row.rfind(start, 0), 0u) << row;
  }
  // One row a game and nothing after the last, neither a total nor an empty line.
  EXPECT_FALSE(std::getline(rows, row));
}

// Two games of four at a time are no concern here, only the text: the second search spans a line
// break, so the Elo difference must stand directly under the score, and the third wants the 95%
// interval at the end of a line.
TEST_F(Command, MatchTableGivesTheScoreAndTheEloDifference) {
  const ProcessResult r =
      run({"match", "--games", "20", "--fox-level", "3", "--geese-level", "3", "--jobs", "4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "  score                ")) << r.out;
  EXPECT_TRUE(contains(r.out, "for the fox\n  Elo difference       ")) << r.out;
  EXPECT_TRUE(contains(r.out, " (95%)\n")) << r.out;
}

TEST_F(Command, AVariantGameIsPlayedRecordedAndResumedByItsRules) {
  // The person's fox chooses d4; the resumed game goes on from there by the recorded rules.
  const ProcessResult r =
      run({"play", "--human", "fox", "--level", "1", "--rule", "fox-start=choose", "--rule",
           "first=fox", "--rule", "captures=compulsory", "--record", file("variant.txt").string()},
          "d4\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // The rules line lists the preset and then each changed rule in the order given. The start has
  // no F because the fox is not on the board yet, and its first turn, d4, is a placement without a
  // start square.
  const std::string record = slurp(file("variant.txt"));
  EXPECT_TRUE(contains(record, "\nrules standard fox-start=choose first=fox captures=compulsory\n"))
      << record;
  EXPECT_TRUE(contains(record, "start .../.../......./......./GGGGGGG/GGG/GGG f\n1. d4 "))
      << record;
  // No rules on the command line: the legal moves start from d4 and belong to the fox, which shows
  // that the person's side and the position were both taken from the record.
  const ProcessResult resumed =
      run({"play", "--resume", file("variant.txt").string(), "--level", "1"}, "moves\nquit\n");
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(contains(resumed.out, "Your legal moves: d4-c4")) << resumed.out;
  const ProcessResult replay = run({"replay", file("variant.txt").string()});
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_TRUE(
      contains(replay.out, ", rules standard fox-start=choose first=fox captures=compulsory"))
      << replay.out;
}

// The record decides the rules of a resumed game. Rules on the command line may repeat the
// record's in full; anything that differs is an error and not a silent change in the middle of a
// game.
TEST_F(Command, AResumedGameTakesItsRecordsRulesAndRefusesOthers) {
  const std::string record = file("seventeen.txt").string();
  ASSERT_EQ(run({"play", "--rules", "seventeen", "--rule", "lines=orthogonal", "--level", "1",
                 "--record", record},
                "c5-c4\nquit\n")
                .status,
            0);
  ASSERT_TRUE(contains(slurp(record), "\nrules seventeen lines=orthogonal\n")) << slurp(record);
  // Without rules, or with the same ones, the game goes on by the record's.
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{}, {"--rules", "seventeen", "--rule", "lines=orthogonal"}}) {
    std::vector<std::string> args = {"play", "--resume", record};
    args.insert(args.end(), given.begin(), given.end());
    const ProcessResult r = run(args, "board\nquit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "geese 17 (the fox wins below 8)")) << r.out;
    // In the drawing a backslash appears only as a diagonal line, and orthogonal rules have none.
    EXPECT_FALSE(contains(r.out, "\\")) << "no diagonals: " << r.out;
  }
  // The given options are taken as a complete set of rules and compared with the record's. That is
  // why "seventeen" alone is refused, as it lacks the orthogonal lines, and why a single --rule
  // counts as a change to the standard rules.
  const std::pair<std::vector<std::string>, std::string> conflicts[] = {
      {{"--rules", "fifteen"},
       "--resume: game 1 of " + record +
           " is played by the rules 'seventeen lines=orthogonal', and the command line gives "
           "'fifteen' (--rules); leave that out to go on by the record's rules"},
      {{"--rules", "seventeen"}, "the command line gives 'seventeen' (--rules)"},
      {{"--rule", "lines=orthogonal"}, "gives 'standard lines=orthogonal' (--rule)"},
      {{"--fox-wins-below", "5"}, "gives 'standard fox-wins-below=5' (--fox-wins-below)"},
  };
  for (const auto& [given, message] : conflicts) {
    std::vector<std::string> args = {"play", "--resume", record};
    args.insert(args.end(), given.begin(), given.end());
    const ProcessResult r = run(args, "quit\n");
    // A conflict is a fault in the call, so it ends with 2 and one line, before any game is
    // resumed.
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(contains(r.err, message)) << r.err;
  }
}

// Runs the match twice with equal settings, once to write a record and once for the JSON, and
// holds the two against each other. That works because a match without --seed repeats itself; the
// replay text below shows it as seed 1.
TEST_F(Command, AMatchRecordOfSeventeenReplaysEveryGame) {
  const std::string record = file("m17.txt").string();
  ASSERT_EQ(run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "4", "--max-moves",
                 "40", "--rules", "seventeen", "--json", "--record", record})
                .status,
            0);
  const ProcessResult json = run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "4",
                                  "--max-moves", "40", "--rules", "seventeen", "--json"});
  const nlohmann::json games = nlohmann::json::parse(json.out)["games"];
  std::ifstream in(record);
  const std::vector<game::GameRecord> records = game::readRecords(in);
  ASSERT_EQ(records.size(), games.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].rules, game::kSeventeenRules);
    // Plays the turns of the record again by its rules, instead of believing its result line: the
    // outcome and the number of moves must come out of the play itself.
    const game::Game replayed = game::replayGame(records[i], records[i].turns.size());
    EXPECT_EQ(game::resultText(replayed.outcome()), games[i]["result"]) << i;
    EXPECT_EQ(replayed.movesPlayed(), games[i]["moves"]) << i;
  }
  const ProcessResult replay = run({"replay", record, "--no-color"});
  ASSERT_EQ(replay.status, 0) << replay.err;
  for (const nlohmann::json& g : games) {
    // Each game is announced with the levels, the seed and the rules, all taken from the record
    // file, since replay is given nothing else.
    EXPECT_TRUE(contains(replay.out, "game " + std::to_string(g["game"].get<int>()) +
                                         ": the fox is the engine at level 1, the geese are the "
                                         "engine at level 1, seed 1, rules seventeen\n"))
        << replay.out;
  }
}

// The step d2-d1 would be legal under the standard rules. Here d2xd4 is open, so it is refused and
// the list holds captures only; the line break after the second one shows that no step follows.
// Stopping after the first capture is still allowed, as "compulsory" is a different value from
// "to-the-end".
TEST_F(Command, APersonsFoxMustCaptureWhenTheRulesSaySo) {
  const ProcessResult r = run({"play", "--position", kTwoCaptures, "--human", "fox", "--level", "1",
                               "--rule", "captures=compulsory"},
                              "d2-d1\nmoves\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "a capture is open, and under these rules the fox must capture"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "Your legal moves: d2xd4 d2xd4xf4\n")) << r.out;
}

TEST_F(Command, APositionOfSeventeenGeeseIsPlayedUnderTheRulesThatStartWithThem) {
  // Four geese in row 4 and thirteen below make 17, which is too many under the standard rules and
  // the full number under the preset.
  const std::string seventeen = ".../.F./......./GG...GG/GGGGGGG/GGG/GGG f";
  const ProcessResult standard = run({"play", "--position", seventeen}, "quit\n");
  EXPECT_EQ(standard.status, 2);
  EXPECT_TRUE(contains(standard.err, "the position has 17 geese")) << standard.err;
  const ProcessResult r =
      run({"play", "--rules", "seventeen", "--position", seventeen, "--level", "1"}, "quit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "geese 17")) << r.out;
}

// The preset goes into the record and the JSON by name. Under the standard rules the JSON does not
// contain the word "rules" at all, so its form is the same as that of a match without variants.
TEST_F(Command, AMatchUnderAPresetKeepsItInItsRecordAndSettings) {
  ASSERT_EQ(run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "2", "--max-moves",
                 "30", "--rules", "seventeen", "--record", file("m17.txt").string()})
                .status,
            0);
  const std::string record = slurp(file("m17.txt"));
  EXPECT_TRUE(contains(record, "\nrules seventeen\nmax-moves 30\n")) << record;
  EXPECT_TRUE(contains(record, "GG...GG/GGGGGGG/GGG/GGG g\n")) << record;
  const ProcessResult json = run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "1",
                                  "--rules", "fifteen", "--json"});
  EXPECT_TRUE(contains(json.out, "\"rules\":\"fifteen\"")) << json.out;
  const ProcessResult standard =
      run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "1", "--json"});
  EXPECT_FALSE(contains(standard.out, "rules")) << standard.out;
}

// A start with geese in the top rows, where a match draws the fox's square: every game starts
// with all of them, the fox on an empty square.
TEST_F(Command, AMatchFoxNeverLandsOnAGooseOfTheStart) {
  // The seven geese fill row 3. The threshold has to come down with them: with the standard 8, a
  // game of seven geese would be over before it began. No random opening moves are played and the
  // games are cut at two moves, as only the starts matter.
  ASSERT_EQ(run({"match", "--fox-level", "1", "--geese-level", "1", "--games", "12", "--opening",
                 "0", "--max-moves", "2", "--rule", "geese=a3,b3,c3,d3,e3,f3,g3", "--rule",
                 "fox-wins-below=3", "--record", file("top.txt").string()})
                .status,
            0);
  // A fox placed on row 3 would replace one G and break the run of seven, and a fox lost
  // altogether would leave no F; the two checks in the loop cover both.
  std::istringstream lines(slurp(file("top.txt")));
  int starts = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("start ")) continue;
    ++starts;
    EXPECT_TRUE(contains(line, "/GGGGGGG/")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), 'F'), 1) << line;
  }
  // Without this count a record with no start lines would pass, because the loop would check
  // nothing.
  EXPECT_EQ(starts, 12);
}

// The games stop at 30 moves at the latest, so the replay is short. Asking for game 2 must leave
// game 1 out, and asking for a third game out of two is wrong input, status 2.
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

// --plan solves nothing and says, within the memory allowed, which layers go whole and which a
// share at a time; a variant solved within a bound that forces shares says so and keeps it.
TEST_F(Command, PlansAndSolvesLayersAShareAtATimeWithinTheMemoryAllowed) {
  const fs::path tables = dir() / "tables";
  // Standard rules: the fox wins below 8 geese, so the layers up to 9 are those of 8 and 9 geese.
  const ProcessResult plan =
      run({"solve", "--plan", "--geese", "9", "--max-memory", "0.5", "--tables", tables, "--json"});
  ASSERT_EQ(plan.status, 0) << plan.err;
  // Planning must leave nothing on the disk, not even the directory.
  EXPECT_FALSE(fs::exists(tables));
  const nlohmann::json layers = nlohmann::json::parse(plan.out)["layers"];
  ASSERT_EQ(layers.size(), 2u) << plan.out;
  // 1u << 30 is one GiB, so 0.5 gives 536870912 bytes, the same figure as --max-memory 0.5.
  const auto limit = static_cast<std::uint64_t>(0.5 * (1u << 30));
  for (const nlohmann::json& layer : layers) {
    EXPECT_TRUE(layer["fits"] && layer["by_shares"]) << layer;
    // Too big to be solved whole, yet within the limit a share at a time: together with the next
    // line this shows that the shares are needed and that they are enough.
    EXPECT_GT(layer["whole_bytes"].get<std::uint64_t>(), limit) << layer;
    EXPECT_LE(layer["memory_bytes"].get<std::uint64_t>(), limit) << layer;
    EXPECT_EQ(layer["shares"], 7) << layer;
  }
  EXPECT_EQ(layers[0]["resident"], 7);  // every share of the 8-goose layer in memory
  EXPECT_EQ(layers[0]["disk_bytes"], 0);
  // The larger layer cannot keep all seven shares in memory, so some of it has to go to the disk;
  // the smaller one needs no disk at all.
  EXPECT_LT(layers[1]["resident"].get<int>(), 7);
  EXPECT_GT(layers[1]["disk_bytes"].get<std::uint64_t>(), 0u);

  // A real solve under a bound small enough to force shares. The fox wins below 3, so it covers
  // the layers of 3 to 6 geese, and the last one in the list is the largest. Its longest win is
  // compared with a fixed figure, so a slip in the handling of shares shows in the result.
  const ProcessResult solved =
      run({"solve", "--geese", "6", "--fox-wins-below", "3", "--max-memory", "0.03", "--jobs", "2",
           "--tables", tables, "--json"});
  ASSERT_EQ(solved.status, 0) << solved.err;
  const nlohmann::json top = nlohmann::json::parse(solved.out)["layers"].back();
  EXPECT_EQ(top["by_shares"], true) << top;
  EXPECT_GT(top["spilled_bytes"].get<std::uint64_t>(), 0u) << top;
  EXPECT_EQ(top["longest_win"], 19) << top;
  // The same tables again, now without a memory bound and as text: finished layers are found on
  // the disk and reported as kept.
  const ProcessResult text =
      run({"solve", "--geese", "6", "--fox-wins-below", "3", "--tables", tables});
  EXPECT_TRUE(contains(text.out, "kept")) << text.out;
}

// Three geese with the fox winning below two give two small layers, of 2 and 3 geese. The test
// takes them through solving, reuse, checking and a missing file.
TEST_F(Command, SolvesAVariantChecksItAndKeepsItsLayers) {
  const std::vector<std::string> variant = {
      "--geese", "3", "--fox-wins-below", "2", "--jobs", "2", "--tables", dir().string(), "--json"};
  std::vector<std::string> args = {"solve"};
  args.insert(args.end(), variant.begin(), variant.end());
  // The first round solves the layers and the second finds them, so "reused" has to equal the loop
  // variable.
  for (const bool again : {false, true}) {
    const ProcessResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    ASSERT_EQ(json["layers"].size(), 2u) << r.out;
    for (const nlohmann::json& layer : json["layers"]) {
      EXPECT_EQ(layer["reused"], again) << r.out;
      // Every position is a win, a loss or a draw, so the three counts must add up to the
      // positions.
      EXPECT_EQ(layer["wins"].get<std::uint64_t>() + layer["losses"].get<std::uint64_t>() +
                    layer["draws"].get<std::uint64_t>(),
                layer["positions"].get<std::uint64_t>());
      // One entry a class: the fox's 33 squares make 7 orbits under the board's symmetries.
      EXPECT_EQ(33 * layer["entries"].get<std::uint64_t>(),
                7 * layer["positions"].get<std::uint64_t>());
    }
  }
  // args keeps the option from here on: the later runs in this test only check the files and do
  // not solve.
  args.push_back("--verify");
  const ProcessResult checked = run(args);
  ASSERT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(nlohmann::json::parse(checked.out)["sound"], true) << checked.out;
  // Checks the upper layer alone. The list then holds just the layer of 3 geese, although two
  // layers are on the disk.
  std::vector<std::string> upper = args;
  upper.insert(upper.end(), {"--from-geese", "3"});
  const ProcessResult one = run(upper);
  ASSERT_EQ(one.status, 0) << one.err;
  const nlohmann::json layers = nlohmann::json::parse(one.out)["layers"];
  ASSERT_EQ(layers.size(), 1u) << one.out;
  EXPECT_EQ(layers[0]["geese"], 3);
  // With the lower layer gone the check cannot succeed. It ends with 1 and "sound" false rather
  // than with 2, as the call itself was correct; the JSON is written all the same.
  fs::remove(dir() / "fox-below-02-geese-02.tbl");
  const ProcessResult missing = run(args);
  EXPECT_EQ(missing.status, 1) << missing.out;
  EXPECT_EQ(nlohmann::json::parse(missing.out)["sound"], false) << missing.out;
}

// Under geese that never step backward a layer keeps a class under the two symmetries that keep
// the rows: the fox's 33 squares make 20 orbits. The summary finds the rules from the headers.
TEST_F(Command, SolvesUnderOtherRulesAndSummarizesTheDirectory) {
  const std::string figures = (dir() / "figures.txt").string();
  // The preset "fifteen" brings a rule for the steps of the geese and a start of fifteen; the
  // tables here go only up to three geese.
  const std::vector<std::string> args = {"solve",
                                         "--rules",
                                         "fifteen",
                                         "--geese",
                                         "3",
                                         "--fox-wins-below",
                                         "2",
                                         "--jobs",
                                         "2",
                                         "--tables",
                                         dir().string(),
                                         "--figures",
                                         figures,
                                         "--json"};
  const ProcessResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  // The tables are named by the rules that shape the play. The preset's name has gone, and what is
  // left is the step rule and the lowered threshold, written as changes to the standard rules.
  EXPECT_EQ(json["rules"], "standard goose-steps=never-backward fox-wins-below=2");
  ASSERT_EQ(json["layers"].size(), 2u) << r.out;
  for (const nlohmann::json& layer : json["layers"])
    EXPECT_EQ(33 * layer["entries"].get<std::uint64_t>(),
              20 * layer["positions"].get<std::uint64_t>());
  // The file name carries the step rule in front, so layers of different rules can lie in one
  // directory without overwriting each other.
  EXPECT_TRUE(fs::exists(dir() / "goose-steps-never-backward-fox-below-02-geese-03.tbl"));
  std::ifstream written(figures);
  std::string line;
  // Two reads into the same string: the first line of the file is passed over, and the second
  // names the command that makes the figures. It spells out the default of --distances and leaves
  // out --jobs and --tables.
  std::getline(written, line);
  std::getline(written, line);
  EXPECT_EQ(line,
            "# made by: talvorn solve --geese 3 --rule goose-steps=never-backward "
            "--fox-wins-below 2 --distances 13 --figures FILE");

  // No rules are given here; the summary has to learn them from the files it finds.
  const ProcessResult summary = run({"solve", "--summary", "--tables", dir().string(), "--json"});
  ASSERT_EQ(summary.status, 0) << summary.err;
  const nlohmann::json sets = nlohmann::json::parse(summary.out)["rule_sets"];
  ASSERT_EQ(sets.size(), 1u) << summary.out;
  EXPECT_EQ(sets[0]["rules"], "standard goose-steps=never-backward fox-wins-below=2");
  EXPECT_EQ(sets[0]["layers"], nlohmann::json::parse("[2, 3]"));
  ASSERT_EQ(sets[0]["starts"].size(), 2u) << summary.out;
  // The first start needs fifteen geese and the directory holds layers 2 and 3, so its value is
  // null and the reason stands beside it.
  EXPECT_TRUE(sets[0]["starts"][0]["value"].is_null());
  EXPECT_TRUE(contains(sets[0]["starts"][0]["missing"].get<std::string>(), "no table for 15 geese"))
      << summary.out;

  const ProcessResult text = run({"solve", "--summary", "--tables", dir().string()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out,
                       "standard goose-steps=never-backward fox-wins-below=2: layers "
                       "2 to 3\n"))
      << text.out;

  // The preset's name must lead to the same files that the solve above wrote, and the check must
  // find them consistent.
  const ProcessResult verify =
      run({"solve", "--rules", "fifteen", "--geese", "3", "--fox-wins-below", "2", "--verify",
           "--tables", dir().string()});
  ASSERT_EQ(verify.status, 0) << verify.err;
  EXPECT_TRUE(contains(verify.out, "every stored value follows from its moves")) << verify.out;
}

TEST_F(Command, SolveSaysWhenALayerHasNoLosses) {
  // With the fox winning below two geese, the two-goose layer has losses and the three-goose
  // layer none: three geese cannot trap the fox.
  const std::vector<std::string> args = {"solve",  "--geese", "3",        "--fox-wins-below", "2",
                                         "--jobs", "2",       "--tables", dir().string()};
  // This run solves the layers and prints them as text. The one with --json below finds them
  // finished, so the two forms must give the same figures for the same layers.
  const ProcessResult text = run(args);
  ASSERT_EQ(text.status, 0) << text.err;
  std::vector<std::string> withJson = args;
  withJson.push_back("--json");
  const ProcessResult r = run(withJson);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  std::set<bool> kinds;  // layers without losses and with them
  for (const nlohmann::json& layer : json["layers"]) {
    const bool none = layer["losses"] == 0;
    kinds.insert(none);
    // The length of the longest loss is null exactly when a layer has no losses; a number there
    // would suggest that one exists.
    EXPECT_EQ(layer["longest_loss"].is_null(), none) << layer.dump();
    // Builds the text line from the JSON values, with dump() giving the plain digits. A layer
    // without losses must read "no losses" in place of a length.
    const std::string line = "longest win " + layer["longest_win"].dump() + " moves, " +
                             (none ? std::string("no losses")
                                   : "longest loss " + layer["longest_loss"].dump() + " moves");
    EXPECT_TRUE(contains(text.out, line + "\n")) << line << "\n" << text.out;
  }
  // Both kinds of layer have to turn up, or one of the two wordings would have gone untested.
  EXPECT_EQ(kinds, (std::set<bool>{false, true})) << r.out;
  EXPECT_FALSE(contains(text.out, "-1")) << text.out;
}

// Having nothing to grade against is a failure of the run and not of the call, so the status is 1,
// still with one line of explanation.
TEST_F(Command, GradeWithoutTablesSaysSo) {
  const ProcessResult r = run({"grade", "--tables", dir().string(), "--svg", ""});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_TRUE(contains(r.err, "talvorn grade: error: no tables to grade against")) << r.err;
}

// A variant's tables are solved in a second, so grading can be tried on them; the playouts are
// spread over threads, and the same seed gives the same figures however many there are.
TEST_F(Command, GradeAgainstAVariantGivesTheSameFiguresForTheSameSeed) {
  const std::string tables = dir().string();
  // The fox wins below 3, so this builds the layers of 3 and 4 geese, the two that the heading of
  // the grades names.
  ASSERT_EQ(run({"solve", "--geese", "4", "--fox-wins-below", "3", "--tables", tables}).status, 0);
  // Few positions and two levels keep the grading short. Only the seed and the number of threads
  // vary.
  const auto grade = [&](const std::string& jobs, const std::string& seed) {
    return run({"grade", "--fox-wins-below", "3", "--tables", tables, "--levels", "1-2",
                "--positions", "4", "--svg", "", "--seed", seed, "--jobs", jobs});
  };
  const ProcessResult one = grade("1", "5");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(contains(one.out,
                       "from the 3, 4-goose layers under the rules standard "
                       "fox-wins-below=3, seed 5"))
      << one.out;
  // The whole output is compared, so nothing in it may depend on the order in which threads finish
  // or on the clock.
  EXPECT_EQ(grade("4", "5").out, one.out);
}

// The suite's signature is compared inside the command, which reports the verdict in the text, so
// it is enough to look for "ok". The speed itself is not checked, since it depends on the machine.
TEST_F(Command, BenchRunsTheSuiteAndChecksItsSignature) {
  const ProcessResult r = run({"bench"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, ": ok)")) << r.out;
  EXPECT_TRUE(contains(r.out, "evaluations per second")) << r.out;
}

// No arguments at all. Standard input is an empty file, so the command must not wait for a person
// but play a game by itself and end with status 0.
TEST_F(Command, WithoutATerminalTheCommandPlaysOneEngineGame) {
  const ProcessResult r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "one engine game")) << r.out;
  EXPECT_TRUE(contains(r.out, "   1. geese")) << r.out;
  EXPECT_TRUE(contains(r.out, "after ")) << r.out;
}

// ---- what a score means, and a side without a move

struct ScoreCase {
  // A position, the engine's number for it and the sentence a person is shown. The number is seen
  // from the side to move: positive if that side wins, negative if it loses.
  std::string position;
  int score;
  std::string meaning;
};

class ScoreMeaning : public Command, public testing::WithParamInterface<ScoreCase> {};

// Asks the same question with and without --json, so that the sentence in the text and the one in
// the JSON cannot drift apart.
TEST_P(ScoreMeaning, IsSpelledOutForADecidedGame) {
  const ScoreCase& c = GetParam();
  const ProcessResult json = run({"move", c.position, "--level", "3", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json answer = nlohmann::json::parse(json.out);
  EXPECT_EQ(answer["score"], c.score);
  EXPECT_EQ(answer["score_meaning"], c.meaning);
  const ProcessResult text = run({"move", c.position, "--level", "3"});
  EXPECT_TRUE(contains(text.out, "score     " + c.meaning + "\n")) << text.out;
}

// Level 3 looks far enough to see each of these endings. In the second and fifth cases there are
// eight geese, so a single capture brings the fox to the seven it needs. In the fourth and fifth
// the side to move loses, which makes the score negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScoreMeaning,
    testing::Values(
        // The fox takes d3 and then e4: seven geese are left.
        ScoreCase{kTwoCaptures, 999,
                  "decided: the fox wins with this move, fewer than 8 geese are left"},
        // The same win with a capture that ends off the centre block, which scores one less.
        ScoreCase{".../.F./..G..../......./G....../GGG/GGG f", 998,
                  "decided: the fox wins with this move, fewer than 8 geese are left"},
        // c4-b4 shuts the fox on a3 in; the search sees it when the fox is to move.
        ScoreCase{".../.../FGG..../G.G..../G.G..../.../GGG g", 998,
                  "decided: the geese win with this move, the fox is trapped"},
        // The fox's one move is c1-d1, and c2-c1 then shuts it in.
        ScoreCase{"F.G/GG./..GGGG./G....../......./.../... f", -998,
                  "decided: the geese win in 2 moves (this one counted), the fox is trapped"},
        // The fox on d4 can take d3 or d5; no goose move covers both, and one capture leaves 7.
        ScoreCase{".../.../...G..G/...F.../...G.../G.G/GGG g", -998,
                  "decided: the fox wins in 2 moves (this one counted), fewer than 8 geese are "
                  "left"}));

// In the starting position level 3 finds no forced end, so the score is only an estimate, and a
// bare number would not say for whom a high one is good. The sentence names the side asked about.
TEST_F(Command, AnUndecidedScoreSaysWhoseViewItTakes) {
  for (const auto& [side, meaning] :
       {std::pair{"geese", "an estimate from the geese's view: higher is better for the geese"},
        std::pair{"fox", "an estimate from the fox's view: higher is better for the fox"}}) {
    const ProcessResult r = run({"move", "--side", side, "--level", "3", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out)["score_meaning"], meaning);
  }
}

// The fox on c1 is blocked on all three lines: d1, c2 and d2 hold geese, and so do the squares
// behind them, e1, c3 and e3. There is no move to give, so the status is 1, and the reason goes to
// standard output, as the question was a proper one.
TEST_F(Command, ATrappedFoxIsCalledTrapped) {
  const ProcessResult r = run({"move", "FGG/GG./..G.G../......./......./GGG/... f"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(
      r.out, "no move: the fox is trapped: it can neither step nor capture, so the geese have won"))
      << r.out;
}

TEST_F(Command, LevelsAboveSixSearchAsSix) {
  const auto answer = [&](const std::string& level) {
    const ProcessResult r = run({"move", kMiddle, "--level", level, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    nlohmann::json json = nlohmann::json::parse(r.out);
    // The answer repeats the level that was asked for, which is the one thing allowed to differ.
    json.erase("level");
    return json;
  };
  const nlohmann::json six = answer("6");
  EXPECT_EQ(answer("7"), six);
  EXPECT_EQ(answer("99"), six);
  // Level 5 must answer differently here; otherwise the position would be too simple to show that
  // 7 and 99 really search as 6 does.
  EXPECT_NE(answer("5"), six);
  const ProcessResult help = run({"move", "--help"});
  EXPECT_TRUE(contains(flattened(help.out), "levels 7 to 99 search exactly as 6")) << help.out;
}

TEST_F(Command, EveryHelpNamesTheSeedAsANumber) {
  for (const char* command : {"match", "grade"}) {
    const ProcessResult r = run({command, "--help"});
    // Cuts the text from the option to the end. Should the option be missing, find() gives npos
    // and substr() throws, which also fails the test.
    const std::string seed = r.out.substr(r.out.find("  --seed "));
    // The entry ends where the next option begins on a new line. Flattening then joins its wrapped
    // lines, so the words are found at any width.
    const std::string entry = flattened(seed.substr(0, seed.find("\n  --")));
    EXPECT_TRUE(contains(entry, "(UINT; default 1)")) << entry;
    EXPECT_TRUE(contains(entry, "a whole number from 0 to 2^64 - 1")) << entry;
  }
}

// Help laid out for the width it is read in: each option's words first, then its type and
// default, every line within the width unless one word is longer, under the program's name.
TEST_F(Command, HelpWrapsToTheWidthAndPutsTheWordsFirst) {
  for (const char* columns : {"50", "100"}) {
    // The command inherits the variable through the shell. Two widths are tried so that a layout
    // made for one fixed width cannot pass.
    setenv("COLUMNS", columns, 1);
    for (const char* command : {"move", "play", "match", "grade", "serve", "protocol"}) {
      SCOPED_TRACE(std::string(command) + " in " + columns + " columns");
      const ProcessResult r = run({command, "--help"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(contains(r.out, std::string("Usage: talvorn ") + command + " ")) << r.out;
      std::istringstream lines(r.out);
      for (std::string line; std::getline(lines, line);) {
        // True for a line with no space after its first word, which cannot be wrapped any further
        // and may stick out; an empty line counts as well, as both searches then end in npos.
        const bool oneWord = line.find(' ', line.find_first_not_of(' ')) == std::string::npos;
        EXPECT_TRUE(line.size() <= std::stoul(columns) || oneWord) << line;
      }
    }
  }
  // The variable belongs to the whole test process, so it is removed before the checks below,
  // which are about the default width, and before later tests.
  unsetenv("COLUMNS");
  const ProcessResult r = run({"move", "--help"});
  EXPECT_TRUE(contains(r.out, "  --level                 the engine's level")) << r.out;
  EXPECT_TRUE(
      contains(flattened(r.out), "exactly as 6 (INT in [0 - 99]; default 5; excludes --perfect)"))
      << r.out;
}

// A negative zero is equal to zero in every comparison but is printed with its sign, so this test
// looks at the text. The two patterns are the forms with and without decimals.
TEST_F(Command, EvalJsonWritesNoNegativeZero) {
  for (const std::string& position : {kStart, kMiddle}) {
    const ProcessResult r = run({"eval", position, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "-0.0")) << r.out;
    EXPECT_FALSE(contains(r.out, "-0,")) << r.out;
  }
}

// ---- play: help, moves, resuming

#if TALVORN_COMMAND_EDITS_LINES
// Everything the command writes to a terminal (a pseudo-terminal) while it is given `keys`, until
// it ends or the time is up.
std::string onATerminal(const std::vector<std::string>& args, const std::string& keys) {
  int terminal = -1;
  // The child gets the other end of a new pseudo-terminal as its standard input, output and error,
  // so the command finds a real terminal and turns its line editing on.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    // A fixed terminal type keeps the escape codes independent of the machine that runs the tests.
    setenv("TERM", "vt100", 1);
    std::vector<std::string> words = {TALVORN_COMMAND};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string out;
  std::size_t sent = 0;
  // One limit for the whole session. When it passes, the loop ends and what was read so far is
  // returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    // Output has priority: a line of keys goes out only after 100 ms without any, when the command
    // is taken to be waiting for input. Sending everything at once could hand keys over before the
    // prompt is ready for them.
    if (poll(&ready, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(terminal, buffer, sizeof buffer);
      // When the command has ended and its side of the terminal is closed, the read gives 0 or, on
      // Linux, fails with EIO. Either way there is nothing more to come.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (sent < keys.size()) {
      // One line at a time, once the command has gone quiet at its prompt.
      const std::size_t end = keys.find('\n', sent) + 1;
      // Sends from the last position up to and including the next line break. The keys must
      // therefore end with a line break: without one, find() gives npos, and npos + 1 is 0.
      if (write(terminal, keys.data() + sent, end - sent) < 0) break;
      sent = end;
    }
  }
  // The child has not been collected yet, so the id is still its own even if it ended long ago;
  // for a dead process the signal has no effect, and waitpid() then removes it.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(terminal);
  return out;
}

// Moves on by one character after each find, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// At a terminal the prompt keeps a history: the up arrow brings back the line typed before.
TEST_F(Command, PlaysPromptRecallsTheLineBefore) {
  // The second line is the escape sequence of the up arrow and then Enter. If the history works,
  // it brings back "help" and runs it again, so the help text appears twice; without a history the
  // sequence would not be a command, and the text would appear once.
  const std::string out =
      onATerminal({"play", "--level", "1", "--no-color"}, "help\n\x1b[A\nquit\n");
  EXPECT_EQ(occurrences(out, "Type a move or a command."), 2U) << out;
  EXPECT_TRUE(contains(out, "You leave the game.")) << out;
}
#endif

// Keeps the examples in the help honest: each word there that has the shape of a move must name
// squares the board has. The scan goes from the heading to the line that begins with "Rules:".
TEST_F(Command, TheHelpsExamplesAreMovesOnTheBoard) {
  const ProcessResult r = run({"play", "--level", "1"}, "help\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream help(r.out.substr(r.out.find("Type a move or a command.")));
  int examples = 0;
  for (std::string line; std::getline(help, line) && line.rfind("Rules:", 0) != 0;) {
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      // In a list of examples the comma sticks to the word before it and would spoil the parsing.
      if (!word.empty() && word.back() == ',') word.pop_back();
      // A letter from a to g, a digit, then - or x, and at least five characters: "c5-c4" and
      // "d2xd4xf4" fit, "undo" does not. Whether the square exists is left open, as that is what
      // the parser is to find out.
      const bool looksLikeAMove = word.size() >= 5 && word[0] >= 'a' && word[0] <= 'g' &&
                                  std::isdigit(static_cast<unsigned char>(word[1])) != 0 &&
                                  (word[2] == '-' || word[2] == 'x');
      if (!looksLikeAMove) continue;
      ++examples;
      EXPECT_NO_THROW(game::parseSquareList(word)) << word;
    }
  }
  // Guards against a help text in which no example is recognized, where the loop would pass
  // without testing anything.
  EXPECT_GE(examples, 4);
}

// Before the first move the list has the single capture, the double one and the steps from d2.
// After d2xd4 the fox is in the middle of a sequence, so the list shrinks to the next capture, or
// stopping.
TEST_F(Command, MovesListsWholeCaptureSequences) {
  const ProcessResult r =
      run({"play", "--human", "fox", "--position", kTwoCaptures}, "moves\nd2xd4\nmoves\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Your legal moves: d2xd4 d2xd4xf4 d2-")) << r.out;
  EXPECT_TRUE(contains(r.out, "Your legal moves: d4xf4, or stop\n")) << r.out;
}

// In the first case the hint is the full sequence and not just its first jump, and the score 999
// is put into words. In the second the game is open, so only the point of view is added to the
// number.
TEST_F(Command, AHintIsAWholeMoveWithWhatItsScoreMeans) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"play", "--human", "fox", "--position", kTwoCaptures},
       "Hint: d2xd4xf4   score 999 (decided: the fox wins with this move, fewer than 8 geese are "
       "left)\n"},
      {{"play", "--level", "1"}, " (the geese's view)\n"},
  };
  for (const auto& [args, hint] : cases) {
    const ProcessResult r = run(args, "hint\nquit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, hint)) << r.out;
  }
}

// No input is needed: the engine's fox moves first and wins at once with its double capture. The
// word after 1 has to be in the singular.
TEST_F(Command, AGameOfOneMoveSaysSo) {
  const ProcessResult r = run({"play", "--position", kTwoCaptures});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Game over after 1 move. The fox wins")) << r.out;
}

// Plays one pair of moves, resumes it into a second file and checks that this file holds the old
// turns followed by the new ones.
TEST_F(Command, PlayResumesAnUnfinishedGame) {
  const std::string first = file("first.txt").string();
  const std::string second = file("second.txt").string();
  ASSERT_EQ(run({"play", "--level", "2", "--record", first}, "c5-c4\n").status, 0);
  // The lambda runs at once, so that the stream is closed again and the record can be constant.
  // at(0) throws if the file has no game, where [0] would be undefined.
  const game::GameRecord recorded = [&] {
    std::ifstream in(first);
    return game::readRecords(in).at(0);
  }();
  // The person's c5-c4 and the engine's answer, after which the input ended.
  ASSERT_EQ(recorded.turns.size(), 2u);

  // No level is given, yet the text below names level 2: it comes from the record. The pair of
  // moves made here brings the turns from two to four.
  const ProcessResult r = run({"play", "--resume", first, "--record", second}, "e5-e4\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out,
                       "the engine plays the fox at level 2.\nThe game goes on after 2 "
                       "moves.\n"))
      << r.out;
  std::ifstream in(second);
  const game::GameRecord resumed = game::readRecords(in).at(0);
  ASSERT_EQ(resumed.turns.size(), 4u);
  EXPECT_TRUE(std::equal(recorded.turns.begin(), recorded.turns.end(), resumed.turns.begin()));
  // Turns are counted from 0, so index 2 is the first one after the resumed part.
  EXPECT_EQ(game::formatTurn(resumed.turns[2]), "e5-e4");
  EXPECT_EQ(resumed.geese, recorded.geese);
  EXPECT_EQ(resumed.fox, recorded.fox);
}

TEST_F(Command, OnlyAGameNotYetOverCanBeResumed) {
  const std::string record = file("m.txt").string();
  // Both games of this match are played to their end, so that game 2 can serve as one that is
  // already over.
  ASSERT_EQ(
      run({"match", "--games", "2", "--fox-level", "1", "--geese-level", "1", "--record", record})
          .status,
      0);
  // A finished game, a game that is not there, a directory in place of a file, and two wrong
  // combinations of options.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"play", "--resume", record, "--game", "2"}, "--resume: game 2 of "},
      {{"play", "--resume", record, "--game", "3"}, "--game: " + record + " holds no game 3"},
      {{"play", "--resume", "/"}, "--resume: / is a directory"},
      {{"play", "--game", "2"}, "--game goes with --resume"},
      {{"play", "--resume", record, "--position", kStart}, "--position excludes --resume"},
  };
  for (const auto& [args, message] : cases) {
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(contains(r.err, message)) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// ---- input without line breaks, output that cannot be written

TEST_F(Command, PlayStopsAtAnEndlessInputLine) {
  // /dev/zero supplies bytes without end and without a line break. The command has to give up at
  // its limit of 4096 characters instead of collecting input until the memory is gone.
  const ProcessResult r =
      runRedirected({"play", "--level", "1"}, "</dev/zero", ">" + quoted(file("stdout")));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "talvorn play: error: input line 1 is longer than 4096 characters\n");
}

// A command and a place for its output that cannot take it. The reason is the system's own text
// for the error, so it is expected in English.
struct LostOutput {
  std::vector<std::string> args;
  std::string out;  // where standard output goes
  std::string reason;
};

class OutputErrors : public Command, public testing::WithParamInterface<LostOutput> {};

// Output that was lost must not look like success. The status is 1, since the call was right and
// the surroundings failed, and the message goes to standard error, which still works.
TEST_P(OutputErrors, AreReportedInOneLine) {
  const ProcessResult r = runRedirected(GetParam().args, "</dev/null", GetParam().out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  EXPECT_TRUE(contains(r.err, ": error: cannot write the output: " + GetParam().reason)) << r.err;
}

// Three games at level 1, enough output to fill the table and short to play.
const std::vector<std::string> kQuickMatch = {"match", "--games",       "3", "--fox-level",
                                              "1",     "--geese-level", "1"};

// /dev/full can be opened, but a write to it fails as on a full disk. ">&-" starts the command
// with no standard output at all, so the very descriptor is invalid. The first kind of failure may
// show only when buffered output is flushed at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputErrors,
    testing::Values(LostOutput{{"move", "--level", "1"}, ">/dev/full", "No space left on device"},
                    LostOutput{{"eval"}, ">/dev/full", "No space left on device"},
                    LostOutput{kQuickMatch, ">/dev/full", "No space left on device"},
                    LostOutput{{"move", "--level", "1"}, ">&-", "Bad file descriptor"},
                    LostOutput{{"play", "--level", "1"}, ">&-", "Bad file descriptor"},
                    LostOutput{{"play", "--level", "1"}, ">/dev/full", "No space left on device"}));

// ---- records written as games finish; interrupts

int gamesIn(const std::string& record) {
  // Counts the lines that begin with "game ", the first line of each recorded game. It works on a
  // file that is still being written, which the polling in the interrupt tests needs.
  int games = 0;
  std::istringstream in(record);
  for (std::string line; std::getline(in, line);)
    games += line.rfind("game ", 0) == 0 ? 1 : 0;
  return games;
}

// A signal and the exit status the command must end with. The command has to catch the signal and
// exit by itself: Child::wait() would give -1 if the signal had ended it.
struct Interrupt {
  int signal;
  int status;
};

class Interrupted : public Command, public testing::WithParamInterface<Interrupt> {};

// The match is far too long to finish, so it is certain to be running when the signal comes. What
// was finished by then must be in the record, and the table must be printed.
TEST_P(Interrupted, MatchKeepsEveryFinishedGameAndPrintsTheTable) {
  const fs::path record = file("games.txt");
  Child match({"match", "--fox-level", "3", "--geese-level", "3", "--games", "100000", "--jobs",
               "2", "--record", record.string()},
              file("out"), file("err"));
  // Each game is in the file as soon as it is finished.
  ASSERT_TRUE(eventually([&] { return gamesIn(slurp(record)) >= 2; }));
  // Sent only after two games are in the file, so that there is something to keep.
  match.signal(GetParam().signal);
  EXPECT_EQ(match.wait(), GetParam().status) << slurp(file("err"));
  const std::string out = slurp(file("out"));
  // Counted after the process has ended, as more games may have finished since the poll. The table
  // must name exactly the number that the record holds.
  const int games = gamesIn(slurp(record));
  EXPECT_TRUE(contains(
      out, "interrupted: the table counts the " + std::to_string(games) + " games finished"))
      << out;
  EXPECT_TRUE(contains(out, "draws")) << out;
  // Replaying the record shows that it ends with a whole game and not in the middle of one.
  const ProcessResult replay = run({"replay", record.string()});
  EXPECT_EQ(replay.status, 0) << replay.err;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir()))
    EXPECT_FALSE(contains(entry.path().filename().string(), "partial")) << entry.path();
}

// The opposite case: a slow game at level 6 is stopped before it is over. As no game was finished,
// the earlier record must still be there, byte for byte.
TEST_P(Interrupted, MatchWithoutAFinishedGameLeavesAnOldRecordAsItWas) {
  const fs::path records = file("records");
  fs::create_directory(records);
  const fs::path record = records / "games.txt";
  std::ofstream(record) << "an earlier record\n";
  Child match({"match", "--fox-level", "6", "--geese-level", "6", "--opening", "0", "--games", "1",
               "--record", record.string()},
              file("out"), file("err"));
  // The games are written beside the record until the first one is in.
  ASSERT_TRUE(eventually([&] {
    // Two entries are the old record and the file being written beside it; a default-constructed
    // iterator marks the end. Waiting for the second makes sure that the match has begun when the
    // signal is sent.
    return std::distance(fs::directory_iterator(records), fs::directory_iterator()) == 2;
  }));
  match.signal(GetParam().signal);
  EXPECT_EQ(match.wait(), GetParam().status) << slurp(file("err"));
  EXPECT_EQ(slurp(record), "an earlier record\n");
  // Only the old record is left: the unfinished file beside it has been removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(records), fs::directory_iterator()), 1);
  EXPECT_TRUE(contains(slurp(file("out")), "interrupted: the table counts the 0 games finished"));
}

// The pipe stays open, so the command is waiting for a line when the signal comes and cannot take
// it for the end of input.
TEST_P(Interrupted, PlayAtThePromptRecordsTheGameSoFar) {
  const fs::path record = file("game.txt");
  Child play({"play", "--level", "1", "--record", record.string()}, file("out"), file("err"));
  play.send("c5-c4\n");
  ASSERT_TRUE(eventually([&] {
    // The prompt alone proves nothing, since it was already there before the first move. The fox's
    // answer shows that c5-c4 was played and has to be in the record.
    const std::string out = slurp(file("out"));
    return contains(out, "The engine (fox) plays") && contains(out, "Your move (geese): ");
  }));
  play.signal(GetParam().signal);
  EXPECT_EQ(play.wait(), GetParam().status) << slurp(file("err"));
  EXPECT_TRUE(contains(slurp(file("out")), "Interrupted: the game is left unfinished."))
      << slurp(file("out"));
  const std::string game = slurp(record);
  EXPECT_TRUE(contains(game, "1. c5-c4 ")) << game;
  EXPECT_TRUE(contains(game, "result unfinished\n")) << game;
}

// The games are printed as they finish, so an interrupted match has already written the beginning
// of an object. It has to close the list and add the summary before it ends, or the text could not
// be parsed.
TEST_F(Command, AnInterruptedJsonMatchIsStillOneObject) {
  Child match({"match", "--fox-level", "3", "--geese-level", "3", "--games", "100000", "--json"},
              file("out"), file("err"));
  ASSERT_TRUE(eventually([&] { return contains(slurp(file("out")), "\"game\":2,"); }));
  match.signal(SIGINT);
  EXPECT_EQ(match.wait(), 130) << slurp(file("err"));
  const nlohmann::json json = nlohmann::json::parse(slurp(file("out")));
  EXPECT_EQ(json["summary"]["complete"], false);
  // The summary counts exactly the games listed, with "complete" false to tell a reader that more
  // were asked for.
  EXPECT_EQ(json["summary"]["played"], json["games"].size());
}

// 128 plus the number of the signal, as shells report it: 128 + 2 for SIGINT and 128 + 15 for
// SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(Interrupt{SIGINT, 130}, Interrupt{SIGTERM, 143}));

TEST_F(Command, ARecordThatCannotBeWrittenAtTheEndIsReported) {
  const fs::path records = file("records");
  fs::create_directory(records);
  Child play({"play", "--level", "1", "--record", (records / "game.txt").string()}, file("out"),
             file("err"));
  // At the first prompt the command has accepted the record's path. Removing the directory any
  // earlier would test the check at the start instead.
  ASSERT_TRUE(eventually([&] { return contains(slurp(file("out")), "Your move"); }));
  // Takes the place away in which the record is to be written when the game ends.
  fs::remove_all(records);
  play.send("quit\n");
  EXPECT_EQ(play.wait(), 1);
  const std::string err = slurp(file("err"));
  EXPECT_EQ(lineCount(err), 1) << err;
  EXPECT_TRUE(contains(err, "talvorn play: error: cannot write the record")) << err;
}

// A link named as the record stays a link: the games go to the file it points to, there or not yet.
TEST_F(Command, ARecordThroughALinkKeepsTheLink) {
  // An existing target, for the first of the two links; the second points to a file that is not
  // there yet.
  const fs::path kept = file("kept.txt");
  std::ofstream(kept) << "an earlier record\n";
  for (const std::string target : {"kept.txt", "new.txt"}) {
    SCOPED_TRACE(target);
    const fs::path link = file("link-to-" + target);
    // The target is a relative name, which the system resolves from the directory of the link and
    // not from the working directory of the command.
    fs::create_symlink(target, link);
    const std::vector<std::string> args = {"match",       "--games",  "2",
                                           "--fox-level", "1",        "--geese-level",
                                           "1",           "--record", link.string()};
    ASSERT_EQ(run(args).status, 0);
    // Still a link: writing a new file over the name would have replaced it and left the target
    // untouched.
    EXPECT_TRUE(fs::is_symlink(link));
    std::ifstream in(file(target));
    EXPECT_EQ(game::readRecords(in).size(), 2u);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(dir()))
    EXPECT_FALSE(contains(entry.path().filename().string(), "partial")) << entry.path();
}

// The first finished game replaces the old record by a new file, and a new file would normally get
// its permissions from the umask. One that only its owner could read must not become readable by
// others in that way.
TEST_F(Command, AReplacedRecordKeepsWhoMayReadIt) {
  const fs::path record = file("private.txt");
  std::ofstream(record) << "an earlier record\n";
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(record, owner);
  ASSERT_EQ(run({"match", "--games", "1", "--fox-level", "1", "--geese-level", "1", "--record",
                 record.string()})
                .status,
            0);
  EXPECT_EQ(fs::status(record).permissions(), owner);
  // Shows that the record was in fact replaced; an untouched file would keep its permissions too.
  EXPECT_NE(slurp(record), "an earlier record\n");
}

// A pipe is written to, not replaced by a file its reader never sees.
TEST_F(Command, ARecordIntoAPipeReachesItsReader) {
  const fs::path pipe = file("games");
  // A named pipe that only its owner may use.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Opened without waiting, so that the command's open finds a reader; two games fit the pipe.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // run() returns after the command has ended, and nothing is read from the pipe before that, so
  // all of its output has to wait in the pipe.
  const ProcessResult r = run({"match", "--games", "2", "--fox-level", "1", "--geese-level", "1",
                               "--record", pipe.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string received;
  char buffer[4096];
  // Reads until 0, which a pipe gives once it is empty and its last writer has closed it.
  for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;)
    received.append(buffer, static_cast<std::size_t>(n));
  close(reader);
  EXPECT_TRUE(fs::is_fifo(pipe));
  std::istringstream in(received);
  EXPECT_EQ(game::readRecords(in).size(), 2u) << received;
}

// ---- perfect play, from a small variant solved here: four geese, the fox winning below three

constexpr const char* kFoxWinsBelow = "3";
// d2xd4xf4 leaves two geese: the fox wins at once. With the geese to move it is a draw.
const std::string kDoubleCapture = ".../.F./...G.../....G../G.....G/.../... f";
// The same four geese and fox, but the geese move first and can still hold the draw.
const std::string kDoubleCaptureGeese = ".../.F./...G.../....G../G.....G/.../... g";

// The tests of perfect play. Each solves the layers of 3 and 4 geese into its own directory, so a
// test may delete or damage the tables without harm to the others.
class Perfect : public Command {
 protected:
  // The base class must come first, as tables() lies in the directory it creates. If solving
  // fails, the fatal assertion here keeps the body of the test from running.
  void SetUp() override {
    Command::SetUp();
    const ProcessResult r = run({"solve", "--geese", "4", "--fox-wins-below", kFoxWinsBelow,
                                 "--jobs", "2", "--tables", tables()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string tables() const { return file("tables").string(); }
  // Asks for the perfect move with this fixture's tables and threshold. The result is returned
  // unchecked, since some tests expect it to fail.
  ProcessResult perfectMove(const std::string& position, bool json = true) const {
    std::vector<std::string> args = {"move",   "--perfect",        position,     "--tables",
                                     tables(), "--fox-wins-below", kFoxWinsBelow};
    if (json) args.push_back("--json");
    return run(args);
  }
};

TEST_F(Perfect, TheMoveKeepsThePositionsValueToTheMove) {
  // Whatever the tables call the position, the move they give keeps it: the fastest win, the
  // slowest loss, a draw kept; and every other move is no better.
  const std::vector<std::string> positions = {
      kDoubleCapture,
      kDoubleCaptureGeese,
      "FG./..G/G...G../......./......./.../... f",  // a win in 7
      ".../.../......./..GFG../...G.../.../... g",  // each goose can be taken
      ".../.../...G.../..GFG../...G.../.../... g",  // four round the fox
      "..G/.G./..F..../...G.../......./.../..G g",
  };
  // Puts the values into one order for the side to move: a win in 1 is 999, a win in 7 is 993, a
  // draw 0, a loss in 6 is -994 and a loss in 2 is -998. So a quicker win and a slower loss both
  // rank higher.
  const auto rank = [](const nlohmann::json& m) {
    const std::string v = m["value"];
    // A draw has no number of moves; the field is null there and must not be read as an integer.
    const int moves = m["moves"].is_null() ? 0 : m["moves"].get<int>();
    return v == "win" ? 1000 - moves : v == "draw" ? 0 : -1000 + moves;
  };
  std::set<std::string> seen;
  for (const std::string& position : positions) {
    const ProcessResult r = perfectMove(position);
    ASSERT_EQ(r.status, 0) << position << ": " << r.err;
    const nlohmann::json json = nlohmann::json::parse(r.out);
    seen.insert(json["value"].get<std::string>());
    // The move given must keep both the value and the distance of the position, and it must also
    // be the first of the ranking.
    EXPECT_EQ(json["move"]["value"], json["value"]) << position;
    EXPECT_EQ(json["move"]["moves"], json["moves"]) << position;
    EXPECT_EQ(json["ranked"][0], json["move"]) << position;
    for (const nlohmann::json& other : json["ranked"])
      EXPECT_LE(rank(other), rank(json["move"])) << position << " " << other.dump();
  }
  // The list of positions is only worth something if it includes all three values; this fails if a
  // change to it leaves one out.
  EXPECT_EQ(seen, (std::set<std::string>{"win", "draw", "loss"})) << "every value is covered";
}

// The double capture takes the geese on d3 and e4, squares 9 and 17 counting from c1 as 0. Two of
// four are left, below the threshold of 3, so it is a win in one move.
TEST_F(Perfect, TheFoxTakesBothGeeseAtOnce) {
  const nlohmann::json json = nlohmann::json::parse(perfectMove(kDoubleCapture).out);
  EXPECT_EQ(json["move"]["notation"], "d2xd4xf4");
  // The extra parentheses are needed: the preprocessor does not group by braces and would take the
  // comma for one between macro arguments.
  EXPECT_EQ(json["move"]["captured"], (nlohmann::json{9, 17}));
  EXPECT_EQ(json["value"], "win");
  EXPECT_EQ(json["moves"], 1);
  const ProcessResult text = perfectMove(kDoubleCapture, false);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "move      d2xd4xf4   a win in 1 move\n")) << text.out;
  // Stopping after the first jump leaves three geese, which is not yet a win, so the shorter
  // capture is worth only a draw and comes second.
  EXPECT_TRUE(contains(text.out, "   2. d2xd4          a draw\n")) << text.out;
}

// Two geese, on e4 and a5, are below the threshold of 3. The game is already decided, so there is
// no move to give, and the status is 1 with the reason on standard output.
TEST_F(Perfect, AGameThatIsOverHasNoMove) {
  const ProcessResult r = perfectMove(".../.F./......./....G../G....../.../... g", false);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "no move: fewer than 3 geese are left, so the fox has won")) << r.out;
}

TEST_F(Perfect, MissingTablesNameTheCommandThatBuildsThem) {
  // Only a path: the directory does not exist, which must be treated like one without tables.
  const fs::path empty = file("empty");
  const std::vector<std::vector<std::string>> asks = {
      {"move", "--perfect", kDoubleCapture},
      {"eval", kDoubleCapture},
      {"play", "--perfect", "--position", kDoubleCapture},
  };
  for (std::vector<std::string> args : asks) {
    // args is a copy made for this round, so the shared options can be added to it without
    // changing the list.
    args.insert(args.end(), {"--tables", empty.string(), "--fox-wins-below", kFoxWinsBelow});
    const ProcessResult r = run(args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(lineCount(r.err), 1) << r.err;
    EXPECT_TRUE(contains(r.err, "no table for 4 geese in " + empty.string())) << r.err;
    // The complete command, with the directory and the threshold of the call, so that it can be
    // copied as it stands. The lines after the loop run that command to show that it is enough.
    const std::string command = "talvorn solve --geese 4 --fox-wins-below 3 --tables " +
                                empty.string() + " builds what this position needs";
    EXPECT_TRUE(contains(r.err, command)) << r.err;
  }
  // The command named does build them.
  ASSERT_EQ(
      run({"solve", "--geese", "4", "--fox-wins-below", "3", "--tables", empty.string()}).status,
      0);
  EXPECT_EQ(run({"move", "--perfect", kDoubleCapture, "--tables", empty.string(),
                 "--fox-wins-below", kFoxWinsBelow})
                .status,
            0);
}

TEST_F(Perfect, ALayerBelowIsNeededToo) {
  // Captures lead into the three-goose layer, so a four-goose position needs it as well.
  for (const fs::directory_entry& entry : fs::directory_iterator(tables())) {
    // Picks the layer by the part of its file name that holds the number of geese, written with
    // two digits.
    if (contains(entry.path().filename().string(), "geese-03")) fs::remove(entry.path());
  }
  const ProcessResult r = perfectMove(kDoubleCapture);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(contains(r.err, "no table for 3 geese")) << r.err;
  // The missing layer is that of 3 geese, but the command offered is the one for 4, which builds
  // all the position needs.
  EXPECT_TRUE(contains(r.err, "talvorn solve --geese 4 --fox-wins-below 3")) << r.err;
}

// Here --tables is given, so the value from the tables must appear, and the evaluation must remain
// beside it.
TEST_F(Perfect, EvalShowsTheTablesValueBesideTheEvaluation) {
  const ProcessResult r = run(
      {"eval", kDoubleCapture, "--tables", tables(), "--fox-wins-below", kFoxWinsBelow, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["perfect"]["value"], "win");
  EXPECT_EQ(json["perfect"]["moves"], 1);
  EXPECT_EQ(json["perfect"]["fox_wins_below"], 3);
  EXPECT_TRUE(json.contains("terms")) << "the evaluation is still all there";

  // Unasked, only when the default directory exists; a position it does not hold gets a note.
  EXPECT_FALSE(nlohmann::json::parse(run({"eval", kStart, "--json"}).out).contains("perfect"));
  // SetUp() pointed the variable at a directory that does not exist; now the default place holds
  // tables. The SetUp() of the next test sets it again.
  setenv("TALVORN_TABLES", tables().c_str(), 1);
  // Nobody asked for the tables this time, so a position with too many geese for them is no error:
  // the evaluation is given, with a note.
  const ProcessResult unasked = run({"eval", kStart});
  EXPECT_EQ(unasked.status, 0) << unasked.err;
  EXPECT_TRUE(contains(unasked.out, "perfect play     not in the tables: no table for 13 geese"))
      << unasked.out;
  const ProcessResult variant = run({"eval", kDoubleCaptureGeese, "--fox-wins-below", "3"});
  EXPECT_TRUE(contains(variant.out, "perfect play     a draw, neither side can force a win"))
      << variant.out;
}

// The threshold is part of the rules and has to survive in the record; with the standard 8, a game
// of four geese would already be lost.
TEST_F(Perfect, AGameOfAnotherThresholdIsRecordedAndResumedByIt) {
  const std::string record = file("three.txt").string();
  const ProcessResult played =
      run({"play", "--perfect", "--position", kDoubleCaptureGeese, "--tables", tables(),
           "--fox-wins-below", kFoxWinsBelow, "--record", record},
          "e4-d4\nquit\n");
  ASSERT_EQ(played.status, 0) << played.err;
  const std::string text = slurp(record);
  // The player is recorded as "perfect", without a level, which is how the resumed game knows that
  // it needs tables.
  EXPECT_TRUE(contains(text, "\nfox perfect\ngeese human\nrules standard fox-wins-below=3\n"))
      << text;
  EXPECT_TRUE(contains(text, "\n1. e4-d4 ")) << text;
  // The record's threshold goes on: the tables of three are opened for the perfect fox.
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{}, {"--fox-wins-below", kFoxWinsBelow}}) {
    // The record does not say where the tables are, so --tables is given again. The threshold may
    // be left out or repeated, and both ways must lead to the same game.
    std::vector<std::string> args = {"play", "--resume", record, "--tables", tables()};
    args.insert(args.end(), given.begin(), given.end());
    const ProcessResult resumed = run(args, "quit\n");
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(contains(resumed.out, "perfect play from the tables in " + tables()))
        << resumed.out;
    EXPECT_TRUE(contains(resumed.out, "(the fox wins below 3)")) << resumed.out;
  }
}

// Two games: in the first the fox wins with its opening move, before the person is asked anything;
// in the second the person asks for a hint and then plays a losing move from it.
TEST_F(Perfect, ThePerfectFoxWinsAtOnceAndTheHintGivesEveryMovesValue) {
  const ProcessResult won = run({"play", "--perfect", "--position", kDoubleCapture, "--tables",
                                 tables(), "--fox-wins-below", kFoxWinsBelow});
  ASSERT_EQ(won.status, 0) << won.err;
  EXPECT_TRUE(contains(won.out, "perfect play from the tables in " + tables() + " plays the fox"))
      << won.out;
  EXPECT_TRUE(contains(won.out, "The tables (fox) play d2xd4xf4   a win in 1 move for the fox"))
      << won.out;
  EXPECT_TRUE(contains(won.out, "The fox wins: fewer than 3 geese remain. You lose.")) << won.out;

  const ProcessResult hinted = run({"play", "--perfect", "--position", kDoubleCaptureGeese,
                                    "--tables", tables(), "--fox-wins-below", kFoxWinsBelow},
                                   "hint\nd3-e3\n");
  ASSERT_EQ(hinted.status, 0) << hinted.err;
  EXPECT_TRUE(contains(hinted.out, "The tables: a draw, neither side can force a win.\n"))
      << hinted.out;
  EXPECT_TRUE(contains(hinted.out, "  a draw:            e4-d4 ")) << hinted.out;
  // Counted from the side to move: the goose's own move and then the fox's winning one make two.
  // With the goose on e3 the fox jumps from d2 over it to f4 and from there over e4 to d4.
  EXPECT_TRUE(contains(hinted.out, "  a loss in 2 moves: d3-e3 ")) << hinted.out;
  // d3-e3 throws the draw away, and the perfect fox takes the win: two geese in one move.
  EXPECT_TRUE(contains(hinted.out, "a win in 1 move for the fox")) << hinted.out;
  EXPECT_TRUE(contains(hinted.out, "The fox wins: fewer than 3 geese remain. You lose."))
      << hinted.out;
}

// Makes one line of the arguments for a trace message. There is no quoting, so it is for reading
// and not for running.
std::string joinedWords(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words)
    text += (text.empty() ? "" : " ") + w;
  return text;
}

// Reads a file byte by byte and without any translation, as tables are binary. A file that cannot
// be opened gives an empty string.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole content, so nothing of a longer earlier file is left behind the new bytes.
void putBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A table file of another variant, another layer or another format under the name of the
// four-goose layer: no command answers from it, each says in one line which file it is and what
// differs, with the command that builds the layer again.
TEST_F(Perfect, AForeignLayerFileIsRefusedByEveryCommand) {
  // A second set of tables, for the fox winning below 2. It supplies a real, complete layer that
  // differs from the expected one in its threshold only.
  const fs::path other = file("other");
  ASSERT_EQ(run({"solve", "--geese", "4", "--fox-wins-below", "2", "--jobs", "2", "--tables",
                 other.string()})
                .status,
            0);
  // The one file that the cases overwrite; its name goes on promising 4 geese and threshold 3,
  // whatever is inside.
  const fs::path layer = fs::path(tables()) / "fox-below-03-geese-04.tbl";
  const std::string sound = bytesOf(layer);
  std::string otherVersion = sound;
  otherVersion[8] = 7;  // the format version, the first field after the magic number
  struct Foreign {
    std::string what;
    std::string bytes;
    std::string difference;
  };
  // Each case takes bytes that disagree with the name in one point, and the message has to say
  // which one and show both values.
  const std::vector<Foreign> cases = {
      {"another threshold", bytesOf(other / "fox-below-02-geese-04.tbl"),
       "made for the fox winning below 2 geese, not 3"},
      {"another goose count", bytesOf(fs::path(tables()) / "fox-below-03-geese-03.tbl"),
       "a layer of 3 geese, not 4"},
      {"another format version", otherVersion, "written in format version 7, not 2"},
  };
  const std::vector<std::vector<std::string>> asks = {
      {"move", "--perfect", kDoubleCapture},
      {"move", "--perfect", kDoubleCapture, "--json"},
      {"eval", kDoubleCapture},
      {"play", "--perfect", "--position", kDoubleCapture},
  };
  for (const Foreign& c : cases) {
    // Replaces the file in full, so no case sees what the one before it left.
    putBytes(layer, c.bytes);
    for (std::vector<std::string> args : asks) {
      SCOPED_TRACE(c.what + ": " + joinedWords(args));
      args.insert(args.end(), {"--tables", tables(), "--fox-wins-below", kFoxWinsBelow});
      const ProcessResult r = run(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(lineCount(r.err), 1) << r.err;
      // The message begins with the path of the file, goes on with the difference and ends with
      // the command that builds the layer.
      EXPECT_TRUE(contains(r.err, layer.string() + " cannot be used: " + c.difference + "; "))
          << r.err;
      EXPECT_TRUE(contains(r.err, "talvorn solve --geese 4 --fox-wins-below 3 --tables " +
                                      tables() + " builds what this position needs"))
          << r.err;
    }
  }
  // The command named builds the layer again, and the answer is the sound one.
  ASSERT_EQ(run({"solve", "--geese", "4", "--fox-wins-below", "3", "--tables", tables()}).status,
            0);
  // The last case left a file with a foreign format in place. The solver must not keep it as
  // finished, and the file it builds must equal the first one byte for byte.
  EXPECT_EQ(bytesOf(layer), sound);
  EXPECT_EQ(nlohmann::json::parse(perfectMove(kDoubleCapture).out)["value"], "win");
}

// A pipe (or a link to one) under a layer's name would hold a reader up until something wrote to
// it: the commands answer at once instead, in one line.
TEST_F(Perfect, ALayerThatIsAPipeIsRefusedAtOnce) {
  // The name of the four-goose layer, which the pipe or the link to it will take.
  const fs::path layer = fs::path(tables()) / "fox-below-03-geese-04.tbl";
  const fs::path pipe = file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Two ways to put a pipe under that name: directly, and through a link, which a check of the
  // name alone would miss.
  const std::vector<std::function<void()>> makes = {
      [&] { ASSERT_EQ(mkfifo(layer.c_str(), 0600), 0); },
      [&] { fs::create_symlink(pipe, layer); },
  };
  for (const auto& make : makes) {
    // Removes the table the first time and the pipe the second. fs::remove() does not follow
    // links, so the separate pipe a link points to is not touched by it.
    fs::remove(layer);
    make();
    for (const std::string command : {"move", "eval"}) {
      SCOPED_TRACE(command + (fs::is_symlink(layer) ? " through a link" : ""));
      std::vector<std::string> args = {command,  kDoubleCapture,     "--tables",
                                       tables(), "--fox-wins-below", kFoxWinsBelow};
      if (command == "move") args.push_back("--perfect");
      // With a deadline, because the failure looked for here is a command that hangs; run() would
      // hang along with it.
      const BoundedResult r = runBounded(args, std::chrono::seconds(10));
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.status, 2);
      // The whole text is compared: the reason is the kind of file, and no command for building
      // tables is offered.
      EXPECT_EQ(r.err,
                "talvorn " + command + ": error: " + layer.string() + " is not a regular file\n");
    }
  }
}

// ---- a disk that fills up: the process's file size limit stands in for it

bool anyPartialFile(const fs::path& dir) {
  // Looks through the subdirectories too, as tables and records lie in directories of their own.
  // The directory itself must exist, or the iterator throws.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
    if (contains(entry.path().filename().string(), "partial")) return true;
  }
  return false;
}

// The layer that does not fit is named with the room it needs, nothing of it is left behind, and
// the layer finished before it is kept: the next run goes on from there.
TEST_F(Command, SolveOutOfRoomKeepsTheFinishedLayers) {
  const std::vector<std::string> solve = {"solve", "--geese", "4", "--fox-wins-below",
                                          "3",     "--jobs",  "2", "--tables"};
  std::vector<std::string> whole = solve;
  whole.push_back(file("whole").string());
  // An unlimited solve first: it gives the sizes from which the limit is worked out and the bytes
  // that the limited runs must reproduce.
  ASSERT_EQ(run(whole).status, 0);
  const std::string three = bytesOf(file("whole") / "fox-below-03-geese-03.tbl");
  const std::uintmax_t four = fs::file_size(file("whole") / "fox-below-03-geese-04.tbl");
  ASSERT_LT(three.size(), four);
  // Halfway between the two sizes: layers of 100 and 500 bytes would give 300. The layer of 3
  // geese then fits and the layer of 4 does not, whatever size the format gives them. The
  // assertion above makes sure that there is room between.
  const rlim_t limit = (three.size() + four) / 2;

  const fs::path cramped = file("cramped");
  std::vector<std::string> args = solve;
  args.push_back(cramped.string());
  const BoundedResult r = runBounded(args, std::chrono::seconds(120), limit);
  EXPECT_EQ(r.status, 1);
  // The message gives all that a person needs: the file, the limit, the size required and what has
  // been kept.
  EXPECT_EQ(r.err, "talvorn solve: error: cannot write " +
                       (cramped / "fox-below-03-geese-04.tbl").string() +
                       ": the file size limit of " + std::to_string(limit) +
                       " bytes (ulimit -f) is reached; the layer needs " + std::to_string(four) +
                       " bytes; the finished layer of 3 geese is kept\n");
  // The started file of the larger layer has to be gone, and its final name must not exist either,
  // while the smaller layer is complete.
  EXPECT_FALSE(anyPartialFile(cramped));
  EXPECT_EQ(bytesOf(cramped / "fox-below-03-geese-03.tbl"), three);
  EXPECT_FALSE(fs::exists(cramped / "fox-below-03-geese-04.tbl"));

  // The same arguments without the limit. The finished layer is kept, and only the missing one is
  // solved, with the same bytes as in the unlimited run.
  const ProcessResult resumed = run(args);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(contains(resumed.out, "kept")) << resumed.out;
  EXPECT_EQ(bytesOf(cramped / "fox-below-03-geese-04.tbl"),
            bytesOf(file("whole") / "fox-below-03-geese-04.tbl"));
}

// A game that does not fit is left out whole: the record holds exactly the games before it, and
// an earlier record that no game replaced stays as it was.
TEST_F(Command, AMatchRecordOutOfRoomKeepsTheFinishedGames) {
  const std::vector<std::string> match = {"match", "--games",       "2", "--fox-level",
                                          "1",     "--geese-level", "1", "--record"};
  std::vector<std::string> args = match;
  args.push_back(file("whole.txt").string());
  // The reference: the same two games recorded without a limit. The limited runs play them again,
  // so their records must be a beginning of this one.
  ASSERT_EQ(run(args).status, 0);
  const std::string whole = bytesOf(file("whole.txt"));
  ASSERT_EQ(gamesIn(whole), 2);

  // Room for the first game only.
  const fs::path record = file("records") / "games.txt";
  fs::create_directory(file("records"));
  args.back() = record.string();
  // One byte short of both games: the first fits for certain and the second just fails to.
  const rlim_t firstOnly = whole.size() - 1;
  const BoundedResult r = runBounded(args, std::chrono::seconds(120), firstOnly);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lineCount(r.err), 1) << r.err;
  const std::string head = "talvorn match: error: cannot write the record " + record.string() +
                           ": the file size limit of " + std::to_string(firstOnly) +
                           " bytes (ulimit -f) is reached; game 2 needs ";
  ASSERT_TRUE(r.err.starts_with(head)) << r.err;
  EXPECT_TRUE(r.err.ends_with(" bytes; the record keeps the 1 game before it\n")) << r.err;
  // The head ends right before the number, and stoul() stops at the space after it, which gives
  // the bytes of game 2.
  const std::size_t second = std::stoul(r.err.substr(head.size()));
  // Taking the size of the second game off the whole must leave exactly the first one, so not a
  // byte of the game that did not fit has been written.
  EXPECT_EQ(bytesOf(record), whole.substr(0, whole.size() - second));
  EXPECT_EQ(gamesIn(bytesOf(record)), 1);
  EXPECT_EQ(run({"replay", record.string()}).status, 0);
  EXPECT_FALSE(anyPartialFile(dir()));

  // Room for no game: the earlier record is left alone.
  putBytes(record, "an earlier record\n");
  // 100 bytes are too few even for the first game, so nothing has been recorded and the earlier
  // file must not be replaced.
  const BoundedResult none = runBounded(args, std::chrono::seconds(120), 100);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(lineCount(none.err), 1) << none.err;
  EXPECT_TRUE(contains(none.err, "(ulimit -f) is reached; game 1 needs ")) << none.err;
  EXPECT_TRUE(none.err.ends_with(" bytes; nothing was recorded\n")) << none.err;
  EXPECT_EQ(bytesOf(record), "an earlier record\n");
  EXPECT_FALSE(anyPartialFile(dir()));
}

// ---- a recorded game judged by the tables: five geese, the fox winning below three, the game
// starting from six so that its first moves lie outside the tables

// tests/data/review-game.rec
const fs::path kReviewedGame = fs::path(TALVORN_TEST_DATA) / "review-game.rec";

// Solves the layers of 3 to 5 geese and copies a recorded game beside them. The game starts with
// six geese, one more than the tables hold, so it has moves that can be judged and moves that
// cannot.
class Review : public Command {
 protected:
  void SetUp() override {
    Command::SetUp();
    const ProcessResult r = run(
        {"solve", "--geese", "5", "--fox-wins-below", "3", "--jobs", "2", "--tables", tables()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tests work on a copy, so the file among the test data is not written to.
    fs::copy_file(kReviewedGame, record());
  }
  std::string tables() const { return file("tables").string(); }
  std::string record() const { return file("game.rec").string(); }
  // Adds further options after the record and the tables; the result comes back unchecked.
  ProcessResult review(std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {"review", record(), "--tables", tables()};
    args.insert(args.end(), more.begin(), more.end());
    return run(args);
  }
};

// Compares chosen moves of one fixed game with values known beforehand, then the totals and the
// text and picture made from the same figures.
TEST_F(Review, EveryMoveWithItsValuesAndMark) {
  const ProcessResult r = review({"--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(r.out);
  ASSERT_EQ(json["moves"].size(), 40u);
  EXPECT_EQ(json["fox_wins_below"], 3);
  // Six of the twelve belong to the geese, as their summary below says; the tables have no value
  // for these moves.
  EXPECT_EQ(json["outside_tables"], 12);
  const nlohmann::json& first = json["moves"][0];
  EXPECT_EQ(first["mark"], "outside_tables");
  // A move outside the tables has null for its values, and the reason is given in words instead.
  EXPECT_TRUE(first["before"].is_null() && first["after"].is_null() && first["best"].is_null());
  EXPECT_TRUE(contains(first["outside_reason"], "no table for 6 geese")) << first;
  // The fox's capture e5xc3 wins in 7 where e5xc5xe3 wins in 1; the geese's reply loses in 2
  // where d3-e3 loses in 6.
  const nlohmann::json& slower = json["moves"][35];
  // Moves are numbered from 1 and the array from 0, so index 35 is move 36.
  EXPECT_EQ(slower["number"], 36);
  EXPECT_EQ(slower["side"], "fox");
  EXPECT_EQ(slower["move"], "e5xc3");
  EXPECT_EQ(slower["before"], (nlohmann::json{{"value", "win"}, {"moves", 1}}));
  // The value after a move does not count the move itself: six more moves and the one just made
  // are the win in 7.
  EXPECT_EQ(slower["after"], (nlohmann::json{{"value", "win"}, {"moves", 6}}));
  EXPECT_EQ(slower["best"], (nlohmann::json{{"move", "e5xc5xe3"}, {"value", "win"}, {"moves", 1}}));
  EXPECT_EQ(slower["mark"], "keeps_win");
  // A win in 7 instead of a win in 1 is 6 moves slower. The win is kept all the same, so the mark
  // names no loss of value.
  EXPECT_EQ(slower["slower_by"], 6);
  EXPECT_EQ(json["moves"][36]["mark"], "keeps_loss");
  // The other way round for a lost side: losing in 2 where 6 was possible gives away 4 moves.
  EXPECT_EQ(json["moves"][36]["slower_by"], 4);
  EXPECT_EQ(json["moves"][18]["mark"], "draw_to_loss");
  EXPECT_EQ(json["moves"][19]["mark"], "win_to_draw");
  // Of 20 moves 6 lie outside the tables, and the 14 judged ones split into 10 that kept the value
  // and 4 that lost it. The accuracy is the kept share, 10 / 14, shown as 71.4% in the text below.
  EXPECT_EQ(json["summary"]["geese"], (nlohmann::json{{"moves", 20},
                                                      {"best", 9},
                                                      {"kept", 10},
                                                      {"lost_value", 4},
                                                      {"forced", 0},
                                                      {"outside_tables", 6},
                                                      {"accuracy", 10.0 / 14}}));

  // Text and picture from one run. The searches include the spaces between the columns, so a
  // change to the layout shows up here.
  const ProcessResult text = review({"--svg", file("game.svg").string()});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out,
                       "    36  fox   e5xc3         win 1     win 6     e5xc5xe3 win 1"
                       "          keeps_win (+6)\n"))
      << text.out;
  EXPECT_TRUE(contains(text.out, "outside the tables from move 1: no table for 6 geese"));
  EXPECT_TRUE(contains(text.out,
                       "  geese      20     9    10           4       0        6     "
                       "71.4%\n"))
      << text.out;
  const std::string svg = bytesOf(file("game.svg"));
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\"")) << svg;
  std::size_t points = 0;
  // Each find starts one character after the last match, so each circle is counted once.
  for (std::size_t at = 0; (at = svg.find("<circle class=\"move ", at)) != std::string::npos; ++at)
    ++points;
  // One point for each of the 40 moves, those outside the tables included.
  EXPECT_EQ(points, 40u);
}

// Status 2 is for a call or a record that cannot be used, status 1 for a proper call that did not
// succeed, whether the picture could not be written or no move could be judged.
TEST_F(Review, ExitStatusesAndOneLineErrors) {
  // A directory that exists but holds no tables, for the last case.
  fs::create_directory(file("empty"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // the start of standard error's one line; "" for none
  };
  // The threshold matters to the record as well as to the tables: under 8 the six geese of the
  // start have already lost, so the first move is refused as played after the end.
  const std::vector<Case> cases = {
      {{"review", file("none.rec").string()}, 2, "talvorn review: error: cannot read "},
      {{"review", record(), "--fox-wins-below", "0"}, 2, "talvorn review: error: --fox-wins-below"},
      {{"review", record(), "--game", "2", "--tables", tables()}, 2, "talvorn review: error: "},
      // Under the standard rules six geese have already lost: the record's first move is refused.
      {{"review", record(), "--fox-wins-below", "8", "--tables", tables()},
       2,
       "talvorn review: error: move 1 (geese) 'g5-g4': the game is over"},
      {{"review", record(), "--tables", tables(), "--svg", file("no/such/dir.svg").string()},
       1,
       "talvorn review: error: --svg: cannot write "},
      // No move is inside the tables: each is named, and nothing is judged.
      {{"review", record(), "--tables", file("empty").string()}, 1, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
    // The case without an error line: standard error stays empty and the explanation is part of
    // the ordinary output, while the status still says that nothing was judged.
    if (c.error.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_TRUE(contains(r.out, "outside the tables from move 1")) << r.out;
    } else {
      EXPECT_TRUE(r.err.starts_with(c.error)) << r.err;
      EXPECT_EQ(lineCount(r.err), 1) << r.err;
    }
  }
}

}  // namespace
}  // namespace talvorn
