// The lines a person types at a prompt: with line editing and history (libedit's readline) when
// standard input is a terminal and the command was built with it, else read plainly, prompt
// printed first, as a script's input is.
#pragma once

#include <string>

#include "talvorn/game/record.hpp"

namespace talvorn::cli {

class PromptReader {
 public:
  PromptReader();
  bool editing() const { return editing_; }
  // Shows `prompt` and reads one line into `line`, bounded as every line the command reads.
  game::LineRead read(const std::string& prompt, std::string& line);

 private:
  bool editing_;
};

}  // namespace talvorn::cli
