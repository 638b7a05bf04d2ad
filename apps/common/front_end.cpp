/*
 * Tells a command-line front end which standard streams are terminals, how wide the output may be
 * and whether to colour it, and prints errors in one form.
 */
#include "front_end.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvorn::front {

bool stdinIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}
bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}
bool stderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

std::size_t terminalColumns() {
  constexpr std::size_t kDefault = 80;
  winsize size{};
  // A terminal may report zero columns when its size is unset; that falls through to COLUMNS, as
  // piped output does.
  if (stdoutIsTerminal() && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  if (columns == nullptr) return kDefault;
  char* end = nullptr;
  const unsigned long value = std::strtoul(columns, &end, 10);
  // The whole value must be a number from 1 to 9999: "120" gives 120, while "120x", "0" and "-5",
  // which wraps to a huge value, give 80.
  return end != columns && *end == '\0' && value > 0 && value < 10000 ? value : kDefault;
}

bool colourAllowed(const char* noColour, const char* term) {
  // A variable that is set but empty does not turn colour off.
  const bool noColourAsked = noColour != nullptr && *noColour != '\0';
  const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
  return !noColourAsked && !dumb;
}

bool colourWanted(bool disabled) {
  return !disabled && stdoutIsTerminal() &&
         colourAllowed(std::getenv("NO_COLOR"), std::getenv("TERM"));
}

void printError(const char* command, const char* message) {
  std::fprintf(stderr, "%s: error: %s\n", command, message);
}

}  // namespace talvorn::front
