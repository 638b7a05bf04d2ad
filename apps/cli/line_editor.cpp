/*
 * Reads a line through libedit when it is compiled in and standard input is a terminal, and
 * otherwise prints the prompt and reads std::cin; the choice is made once, in the constructor.
 */
#include "line_editor.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli.hpp"

#if TALVORN_HAVE_EDITLINE
#include <editline/readline.h>
#endif

namespace talvorn::cli {

namespace {

#if TALVORN_HAVE_EDITLINE
game::LineRead readEdited(const std::string& prompt, std::string& line) {
  // Text still buffered must appear before libedit draws the prompt.
  std::fflush(stdout);
  char* typed = readline(prompt.c_str());
  if (typed == nullptr) return game::LineRead::End;
  // Copied before the free below: readline hands its buffer to the caller.
  line = typed;
  std::free(typed);
  if (line.size() > game::kLongestLine) return game::LineRead::TooLong;
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  return game::LineRead::Line;
}
#endif

}  // namespace

#if TALVORN_HAVE_EDITLINE
PromptReader::PromptReader() : editing_(stdinIsTerminal()) {}
#else
PromptReader::PromptReader() : editing_(false) {}
#endif

game::LineRead PromptReader::read(const std::string& prompt, std::string& line) {
#if TALVORN_HAVE_EDITLINE
  if (editing_) return readEdited(prompt, line);
#endif
  fmt::print("{}", prompt);
  checkOutput();
  return game::readLine(std::cin, line);
}

}  // namespace talvorn::cli
