// What every front end shares: the exit statuses of an engine tool, and whether a stream is a
// terminal (progress and colour only there).
#pragma once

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
// Colour only on a terminal, and never when NO_COLOR is set.
bool colourWanted(bool disabled);

}  // namespace talvorn::front
