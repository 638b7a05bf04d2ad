/*
 * Builds the help text by overriding parts of CLI11's formatter. An option's notes are gathered
 * from its CLI11 properties and appended in parentheses to its description, and `entry` then sets
 * the result beside the option's name. Subcommands go through the same `entry`, so both kinds line
 * up in one column. A command's own description and footer come from the base class and are
 * wrapped from the left edge. The width is fixed at construction, so a formatter does not follow a
 * terminal resized later.
 */
#include "help_format.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <set>
#include <vector>

namespace talvorn::cli {

namespace {

constexpr std::size_t kNameColumn = 26;

// Returns views into `line`, so the text must outlive them. A run of spaces counts as one break; a
// tab stays inside its word.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

// What CLI11 says of an option besides its description: its type (with the range a check adds),
// its default, and the options it needs or excludes.
std::string optionNotes(const CLI::Option& option) {
  std::vector<std::string> notes;
  // A type size of 0 marks a flag, which takes no value, so it gets none of these notes.
  if (option.get_type_size() != 0) {
    // In "INT:INT in [0 - 99]" the colon is at 3 and the three characters after it repeat the
    // first three, so four are erased, leaving "INT in [0 - 99]".
    std::string type = option.get_type_name();
    // "INT:INT in [0 - 99]": a check's description follows the type it repeats.
    if (const std::size_t colon = type.find(':');
        colon != std::string::npos && type.compare(colon + 1, colon, type, 0, colon) == 0)
      type.erase(0, colon + 1);
    if (!type.empty()) notes.push_back(type);
    if (!option.get_default_str().empty()) notes.push_back("default " + option.get_default_str());
    if (option.get_expected_max() == CLI::detail::expected_max_vector_size)
      notes.emplace_back("repeatable");
    if (option.get_required()) notes.emplace_back("required");
  }
  const auto relation = [&](const char* word, const std::set<CLI::Option*>& others) {
    if (others.empty()) return;
    std::string text = word;
    for (const CLI::Option* other : others)
      text += " " + other->get_name();
    notes.push_back(text);
  };
  relation("needs", option.get_needs());
  relation("excludes", option.get_excludes());
  std::string joined;
  for (const std::string& note : notes)
    joined += (joined.empty() ? "" : "; ") + note;
  return joined;
}

}  // namespace

std::string wrapText(std::string_view text, std::size_t width, std::size_t indent,
                     std::size_t firstColumn) {
  std::string out;
  std::size_t lineStart = 0;
  // With `<=`, a text that ends in a line break still gets its last, empty line.
  while (lineStart <= text.size()) {
    const std::size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
    if (lineStart > 0) out += '\n' + std::string(indent, ' ');
    std::size_t column = lineStart == 0 ? firstColumn : indent;
    bool first = true;
    for (const std::string_view word : wordsOf(text.substr(lineStart, lineEnd - lineStart))) {
      // The 1 is the space before the word: at width 80 and column 70 a nine-letter word still
      // fits, a ten-letter one starts a new line.
      if (!first && column + 1 + word.size() > width) {
        out += '\n' + std::string(indent, ' ');
        column = indent;
      } else if (!first) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      first = false;
    }
    lineStart = lineEnd + 1;
  }
  return out;
}

// At least 40, so that 14 characters remain for descriptions beside the name column.
HelpFormatter::HelpFormatter(std::size_t width) : width_(std::max<std::size_t>(width, 40)) {
  column_width(kNameColumn);
}

std::string HelpFormatter::entry(const std::string& name, const std::string& description) const {
  const std::string named = "  " + name;
  if (description.empty()) return named + "\n";
  // Wrapped for kNameColumn whichever layout follows. A name of 22 characters still has its
  // description beside it (2 + 22 + 2 = 26); one of 23 does not.
  const std::string wrapped = wrapText(description, width_, kNameColumn, kNameColumn);
  // A name too long for its column has its description start on the next line.
  if (named.size() + 2 > kNameColumn)
    return fmt::format("{}\n{:{}}{}\n", named, "", kNameColumn, wrapped);
  return fmt::format("{:<{}}{}\n", named, kNameColumn, wrapped);
}

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
  std::string description = make_option_desc(option);
  const std::string notes = optionNotes(*option);
  if (!notes.empty()) description += (description.empty() ? "(" : " (") + notes + ")";
  return entry(make_option_name(option, isPositional), description);
}

std::string HelpFormatter::make_subcommand(const CLI::App* command) const {
  return entry(command->get_display_name(true), command->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string text = CLI::Formatter::make_description(app);
  return text.empty() ? text : wrapText(text, width_, 0);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string text = CLI::Formatter::make_footer(app);
  return text.empty() ? text : wrapText(text, width_, 0);
}

}  // namespace talvorn::cli
