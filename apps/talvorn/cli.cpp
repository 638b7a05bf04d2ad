/*
 * Turns command-line words into sides, squares and positions, and settles what the commands may
 * print: whether colour fits, how a result reads, whether the output was really written. Text that
 * does not parse leaves the game library as a NotationError and is rethrown here as a UsageError
 * that names the option at fault. The functions keep no state of their own.
 */
#include "cli.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "talvorn/game/notation.hpp"

namespace talvorn::cli {

bool stdinIsTerminal() {
  return isatty(STDIN_FILENO) != 0;
}
bool stdoutIsTerminal() {
  return isatty(STDOUT_FILENO) != 0;
}
bool stderrIsTerminal() {
  return isatty(STDERR_FILENO) != 0;
}

// The mere presence of NO_COLOR turns colour off, whatever its value.
bool colourWanted(bool disabled) {
  return !disabled && stdoutIsTerminal() && std::getenv("NO_COLOR") == nullptr;
}

void checkOutput() {
  // Flushing comes first because buffered text can still fail to reach its target; the stream's
  // error flag then also catches a write that failed earlier. Only a failed flush has a fresh
  // errno, so only that message gives the system's reason.
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return;
  throw WriteError(flushed ? std::string("cannot write the output")
                           : std::string("cannot write the output: ") + std::strerror(errno));
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

std::string outcomeSentence(const game::Outcome& outcome, int moves, int foxWinsBelow) {
  std::string text =
      game::describeOutcome(outcome, game::kStandardRules.withFoxWinsBelow(foxWinsBelow));
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ", after " + movesText(moves) + ".";
}

std::string movesText(int moves) {
  return std::to_string(moves) + (moves == 1 ? " move" : " moves");
}

game::Side sideOption(const std::string& option, const std::string& text) {
  try {
    return game::parseSide(text);
  } catch (const game::NotationError& e) {
    throw UsageError(option + ": " + e.what());
  }
}

int squareOption(const std::string& option, const std::string& text) {
  try {
    return game::parseSquare(text);
  } catch (const game::NotationError& e) {
    throw UsageError(option + ": " + e.what());
  }
}

game::Position positionArgument(const std::vector<std::string>& words, const std::string& side,
                                bool sideOptionExists) {
  const bool sideGiven = !side.empty();
  // An empty side means the option was not given. It is parsed before the position, so a bad
  // --side is reported first.
  const game::Side wanted = sideGiven ? sideOption("--side", side) : game::Side::Geese;
  if (words.empty()) {
    game::Position start = game::startPosition();
    if (sideGiven) start.toMove = wanted;
    return start;
  }
  game::ParsedPosition parsed;
  try {
    parsed = game::parsePosition(joined(words));
  } catch (const game::NotationError& e) {
    throw UsageError(std::string("position: ") + e.what());
  }
  if (!parsed.sideGiven) {
    if (!sideGiven) {
      throw UsageError(
          std::string("position: it does not say which side is to move; end it with ") +
          (sideOptionExists ? "f or g, or give --side" : "f or g"));
    }
    // Reached only when the position text names no side; a side named in both places must agree,
    // or the call throws.
    parsed.position.toMove = wanted;
  } else if (sideGiven && wanted != parsed.position.toMove) {
    throw UsageError(std::string("the position has the ") + game::sideName(parsed.position.toMove) +
                     " to move but --side says " + game::sideName(wanted));
  }
  return parsed.position;
}

}  // namespace talvorn::cli
