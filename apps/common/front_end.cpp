#include "front_end.hpp"

#include <unistd.h>

#include <cstdlib>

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

bool colourWanted(bool disabled) {
  return !disabled && stdoutIsTerminal() && std::getenv("NO_COLOR") == nullptr;
}

}  // namespace talvorn::front
