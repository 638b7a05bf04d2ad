// What every subcommand shares: usage errors, the terminal, positions and squares from the
// command line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "front_end.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::cli {

// Malformed input on the command line: reported in one line, exit status 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The output or a record could not be written: reported in one line, exit status 1.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kTablesHelp =
    "the perfect-play tables' directory, as built by talvorn solve (default: $TALVORN_TABLES, "
    "else ~/.local/share/talvorn/tables)";
inline constexpr const char* kFoxWinsBelowHelp =
    "the rules the tables were solved for: the fox wins below this many geese (talvorn solve "
    "--fox-wins-below; smaller variants solve in seconds)";

using front::colourWanted;
using front::kExitFailure;
using front::kExitNoResult;
using front::kExitOk;
using front::kExitUsage;
using front::printError;
using front::stderrIsTerminal;
using front::stdinIsTerminal;
using front::stdoutIsTerminal;

// Flushes standard output and throws WriteError if anything written to it was lost.
void checkOutput();

// The position given as its words on the command line (the start position when there are none),
// with the side to move taken from the notation or from `side` ("" when not given). Faults are
// the request library's errors, named as the command's options.
// Under `rules`, their start when there are no words, and as many geese as they start with.
game::Position positionArgument(const std::vector<std::string>& words, const std::string& side,
                                bool sideOptionExists = true,
                                const game::Rules& rules = game::kStandardRules);

std::string joined(const std::vector<std::string>& words);

// The --rules preset with every --rule name=value change; the game layer's error, named by flag.
game::Rules rulesOption(const std::string& preset, const std::vector<std::string>& changes);
// The rules of the tables asked for by --rules/--rule, the threshold by --fox-wins-below unless
// the rules name one.
game::Rules tablesRules(const std::string& preset, const std::vector<std::string>& changes,
                        int foxWinsBelow);

// The --seed of match and grade: a whole number from 0 to 2^64 - 1, read in full.
std::uint64_t seedOption(const std::string& text);

}  // namespace talvorn::cli
