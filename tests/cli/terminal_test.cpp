// What the command does for the terminal it writes to: colour as no-color.org has it, help text
// wrapped to the width.
#include <gtest/gtest.h>

#include "front_end.hpp"
#include "help_format.hpp"
#include "progress_line.hpp"

namespace talvorn {
namespace {

TEST(Terminal, ColourIsOffOnlyWhenNoColourSaysSomethingOrTheTerminalIsDumb) {
  struct Case {
    const char* noColour;
    const char* term;
    bool colour;
  };
  // An empty value counts as unset, but "0" turns colour off just as "1" does. The "dumber" row
  // shows that the terminal name is compared whole, not by its beginning.
  const Case cases[] = {
      {nullptr, "xterm-256color", true},
      {"", "xterm", true},
      {"1", "xterm", false},
      {"0", "xterm", false},
      {nullptr, "dumb", false},
      {"", "dumb", false},
      {nullptr, nullptr, true},
      {nullptr, "dumber", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("NO_COLOR=") + (c.noColour ? c.noColour : "(unset)") +
                 " TERM=" + (c.term ? c.term : "(unset)"));
    EXPECT_EQ(front::colourAllowed(c.noColour, c.term), c.colour);
  }
}

TEST(Terminal, TextWrapsBetweenWordsWithinTheWidth) {
  struct Case {
    const char* text;
    std::size_t width, indent, first;
    const char* wrapped;
  };
  // Only the lines after the first carry the indent, and it counts towards the width: "three four"
  // behind 4 spaces would take 14 columns of 12, so it is split. A word longer than the width gets
  // a line of its own, uncut. Line breaks in the text stay, while runs of spaces shrink to one.
  const Case cases[] = {
      {"one two three four", 9, 0, 0, "one two\nthree\nfour"},
      {"one two three four", 12, 4, 4, "one two\n    three\n    four"},
      {"a verylongwordindeed b", 8, 2, 0, "a\n  verylongwordindeed\n  b"},
      {"kept\nbreaks  and   spaces", 40, 0, 0, "kept\nbreaks and spaces"},
      {"", 10, 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::wrapText(c.text, c.width, c.indent, c.first), c.wrapped);
  }
}

TEST(Terminal, AProgressBarFillsItsWidthByTheFractionDone) {
  EXPECT_EQ(front::ProgressLine::bar(0, 4), "[----]");
  EXPECT_EQ(front::ProgressLine::bar(0.5, 4), "[##--]");
  // 0.99 of 4 cells is 3.96 and shows 3: the count rounds down, so a nearly finished bar never
  // looks full. Fractions above 1 are held at the full width.
  EXPECT_EQ(front::ProgressLine::bar(0.99, 4), "[###-]");
  EXPECT_EQ(front::ProgressLine::bar(1, 4), "[####]");
  EXPECT_EQ(front::ProgressLine::bar(1.5, 4), "[####]");
}

}  // namespace
}  // namespace talvorn
