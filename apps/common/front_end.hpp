// What every front end shares: the exit statuses of an engine tool, and whether a stream is a
// terminal (progress and colour only there), and the form of an error line.
#pragma once

#include <cstddef>

namespace talvorn::front {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoResult = 1;
inline constexpr int kExitUsage = 2;
// Engine tools keep to three statuses; a failed write or an internal fault is a run without its
// result, as for the other tools a script chains.
inline constexpr int kExitFailure = kExitNoResult;

bool stdinIsTerminal();
bool stdoutIsTerminal();
bool stderrIsTerminal();
// The width to lay text out in: the terminal's, else $COLUMNS, else 80.
std::size_t terminalColumns();
// Colour only on a terminal that shows it: never when NO_COLOR holds anything (an empty NO_COLOR
// asks for nothing, as no-color.org has it) or on a dumb terminal (TERM=dumb). Null: unset.
bool colourAllowed(const char* noColour, const char* term);
bool colourWanted(bool disabled);

// The one form of every error line: "talvorn move: error: MESSAGE" (`command` names the program
// or its command). Plain stdio, which cannot throw: when standard error is a file on a disk that
// filled up, the line is lost but the exit status still says what happened.
void printError(const char* command, const char* message);

}  // namespace talvorn::front
