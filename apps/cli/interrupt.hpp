// Ctrl-C and SIGTERM during a long command. The handler only notes the signal; the command looks
// at it between moves and games, keeps what it has finished (the games in its record, the table so
// far) and exits with 128 + the signal's number, as a shell reports a process ended by it.
#pragma once

namespace talvorn::cli {

// From here on SIGINT and SIGTERM are noted instead of ending the process. A read from a
// terminal that is waiting when one arrives returns, so that a prompt does not hold the command.
void catchInterrupts();
bool interrupted();
// 130 after SIGINT, 143 after SIGTERM.
int interruptedStatus();

}  // namespace talvorn::cli
