// The rules as words: every rule's name, the values it takes and how each is written back, in one
// table, so that the command's flags, the JSON field, records and Python read them alike.
#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::game {

namespace {

// Gives one full set of rules a name. rulesPreset looks the name up, and rulesText measures how
// far other rules lie from each of these sets.
struct Preset {
  const char* name;
  Rules rules;
};

// The first preset is the one a text without a preset means, and the one rulesText prefers.
constexpr Preset kPresets[] = {
    {"standard", kStandardRules},
    {"fifteen", kFifteenRules},
    {"seventeen", kSeventeenRules},
};

// Ties one written form to one value. The same table serves both directions: chosen goes from text
// to value and textOf from value to text, so a value has to stand in its table to be written at
// all.
template <typename Value>
struct Choice {
  const char* text;
  Value value;
};

// The text is a count but the value is a set of squares. A flock is written as 15 only when its
// squares are exactly those of kFifteenGeese; fifteen geese standing elsewhere are written square
// by square.
constexpr Choice<SquareMask> kGeeseChoices[] = {
    {"13", kThirteenGeese}, {"15", kFifteenGeese}, {"17", kSeventeenGeese}};
constexpr Choice<GooseSteps> kGooseStepChoices[] = {{"any", GooseSteps::AnyDirection},
                                                    {"never-backward", GooseSteps::NeverBackward}};
constexpr Choice<BoardLines> kLineChoices[] = {{"drawn", BoardLines::AsDrawn},
                                               {"orthogonal", BoardLines::Orthogonal}};
constexpr Choice<Side> kFirstChoices[] = {{"geese", Side::Geese}, {"fox", Side::Fox}};
constexpr Choice<Captures> kCaptureChoices[] = {{"optional", Captures::Optional},
                                                {"compulsory", Captures::Compulsory},
                                                {"to-the-end", Captures::ToTheEnd}};

// The separator goes in only once the list has some text, so the callers need no special case for
// the first item.
void appendTo(std::string& list, std::string_view item, std::string_view separator = ", ") {
  if (!list.empty()) list.append(separator);
  list.append(item);
}

template <typename Value, std::size_t N>
std::string choiceList(const Choice<Value> (&choices)[N]) {
  std::string list;
  for (const Choice<Value>& choice : choices)
    appendTo(list, choice.text);
  return list;
}

// Being noreturn, it lets value-returning functions such as chosen and foxStartSquare end on this
// call without a return after it.
[[noreturn]] void badValue(std::string_view rule, std::string_view value,
                           const std::string& takes) {
  throw RulesError("rule " + std::string(rule) + ": unknown value " + quote(value) + "; it takes " +
                   takes);
}

// The match is exact, including case and spaces. A text that is not in the table ends in a
// RulesError listing the ones that are.
template <typename Value, std::size_t N>
Value chosen(std::string_view rule, std::string_view value, const Choice<Value> (&choices)[N]) {
  for (const Choice<Value>& choice : choices) {
    if (value == choice.text) return choice.value;
  }
  badValue(rule, value, choiceList(choices));
}

// An empty result means that no choice holds the value. geeseText depends on this to fall back to
// a list of squares.
template <typename Value, std::size_t N>
std::string textOf(Value value, const Choice<Value> (&choices)[N]) {
  for (const Choice<Value>& choice : choices) {
    if (value == choice.value) return choice.text;
  }
  return {};
}

// A start of geese other than the three flocks: its squares, comma-separated.
SquareMask geeseSquares(std::string_view rule, std::string_view value) {
  SquareMask mask = 0;
  std::size_t begin = 0;
  // The bound is inclusive so that the piece after a last comma is read too. For "c5," begin moves
  // to 3, which equals the size, and an empty piece goes to parseSquare; for "c5,d5" it moves to 6
  // and the loop ends.
  while (begin <= value.size()) {
    // Without a further comma find gives npos, the largest size_t, and min turns that into the end
    // of the text.
    const std::size_t comma = std::min(value.find(',', begin), value.size());
    try {
      // A square named twice sets the same bit again, so "c5,c5" is one goose and counts once
      // against the limit below.
      mask |= squareBit(parseSquare(value.substr(begin, comma - begin)));
    } catch (const NotationError&) {
      // Turned into a RulesError, because rulesFromJson, for one, catches that type and not
      // NotationError. The message shows the whole value, not just the piece that failed.
      badValue(rule, value, choiceList(kGeeseChoices) + " or squares such as c5,d5,e5");
    }
    begin = comma + 1;
  }
  // The limit is tested on the finished mask, so it applies to different squares and not to the
  // pieces of the text.
  if (std::popcount(mask) > kMostGeese)
    badValue(rule, value, "at most " + std::to_string(kMostGeese) + " squares");
  return mask;
}

// A count names one of the flocks; anything else is read as squares.
SquareMask startGeese(std::string_view rule, std::string_view value) {
  // The cast matters because isdigit is undefined for a negative char. The test for empty is
  // needed because all_of is true for an empty text.
  const bool count = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  // One or two digits are taken as a count: "13" finds its flock, while "14" is refused with the
  // list of counts and is never tried as a square. Three digits or more go to geeseSquares.
  return count && value.size() <= 2 ? chosen(rule, value, kGeeseChoices)
                                    : geeseSquares(rule, value);
}

std::string geeseText(SquareMask mask) {
  // The flocks come first, so a start typed as squares is written back as "13" when it covers just
  // that flock.
  if (std::string text = textOf(mask, kGeeseChoices); !text.empty()) return text;
  std::string text;
  // Walking the board instead of the input makes the text the same for the same geese: "e5,c5" and
  // "c5,e5" give one mask and so one text. The comma takes no space, since parseRulesText splits
  // its words at spaces.
  for (int s = 0; s < kSquareCount; ++s) {
    if ((mask & squareBit(s)) != 0) appendTo(text, squareName(s), ",");
  }
  return text;
}

// "choose" is tested before parsing because it stands for kFoxChooses and not for a square. Text
// that parseSquare refuses becomes a RulesError that mentions both forms.
int foxStartSquare(std::string_view rule, std::string_view value) {
  if (value == "choose") return kFoxChooses;
  try {
    return parseSquare(value);
  } catch (const NotationError&) {
    badValue(rule, value, "a square such as d2, or choose");
  }
}

int threshold(std::string_view rule, std::string_view value) {
  int number = 0;
  // from_chars takes no leading space or plus sign and stops at the first character that does not
  // fit. For "7x" it reads 7 without an error, so only the comparison of end with the end of the
  // text refuses it.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size() || number < 1 ||
      number > kMostGeese)
    badValue(rule, value, "a number of geese from 1 to " + std::to_string(kMostGeese));
  return number;
}

template <typename Value, std::size_t N>
std::vector<std::string> choiceTexts(const Choice<Value> (&choices)[N]) {
  std::vector<std::string> texts;
  for (const Choice<Value>& choice : choices)
    texts.emplace_back(choice.text);
  return texts;
}

// Every square a fox may be put on, in the board's order, then the fox's own choice.
std::vector<std::string> foxStartTexts() {
  std::vector<std::string> texts;
  for (int s = 0; s < kSquareCount; ++s)
    texts.push_back(squareName(s));
  texts.emplace_back("choose");
  return texts;
}

// Covers the same range that threshold accepts, 1 to kMostGeese, so each value offered here can be
// read back.
std::vector<std::string> thresholdTexts() {
  std::vector<std::string> texts;
  for (int geese = 1; geese <= kMostGeese; ++geese)
    texts.push_back(std::to_string(geese));
  return texts;
}

// One row holds everything the other functions need to know about a rule. change and text have to
// be inverses: differences writes with text what changeRule later reads with change.
struct RuleEntry {
  const char* name;
  const char* about;   // what the rule decides, as a label
  const char* values;  // for help texts
  // Gets the rule's name as well, for use in error messages. The rows read the value before they
  // assign it, so a refused value leaves the rules as they were.
  void (*change)(Rules&, std::string_view name, std::string_view value);
  std::string (*text)(const Rules&);
  std::vector<std::string> (*named)();  // the values a client may offer as a list
};

// The order of the rows is the order in help lines, descriptions and the changes rulesText writes.
// A new rule needs one row here and no change in the functions that loop over the table.
// repetitionsForDraw and moveLimit have no row, so name=value cannot set them and rulesText does
// not mention them.
const RuleEntry kRuleEntries[] = {
    {"geese", "the geese at the start",
     "13, 15, 17 or squares such as c5,d5,e5 (the geese at the start)",
     [](Rules& r, std::string_view n, std::string_view v) { r.startGeese = startGeese(n, v); },
     [](const Rules& r) { return geeseText(r.startGeese); },
     [] { return choiceTexts(kGeeseChoices); }},
    {"goose-steps", "how the geese step",
     "any, never-backward (forward is towards row 1, the fox's side)",
     [](Rules& r, std::string_view n, std::string_view v) {
       r.gooseSteps = chosen(n, v, kGooseStepChoices);
     },
     [](const Rules& r) { return textOf(r.gooseSteps, kGooseStepChoices); },
     [] { return choiceTexts(kGooseStepChoices); }},
    {"lines", "the lines pieces move along", "drawn, orthogonal (no diagonals for fox and geese)",
     [](Rules& r, std::string_view n, std::string_view v) { r.lines = chosen(n, v, kLineChoices); },
     [](const Rules& r) { return textOf(r.lines, kLineChoices); },
     [] { return choiceTexts(kLineChoices); }},
    {"fox-start", "where the fox starts",
     "a square such as d2, or choose (the fox's first turn places it)",
     [](Rules& r, std::string_view n, std::string_view v) { r.foxStart = foxStartSquare(n, v); },
     [](const Rules& r) {
       // kFoxChooses is no square to be named, so it is caught before squareName is called.
       return r.foxStart == kFoxChooses ? std::string("choose") : squareName(r.foxStart);
     },
     foxStartTexts},
    {"first", "who moves first", "geese, fox (the side that moves first)",
     [](Rules& r, std::string_view n, std::string_view v) {
       r.firstToMove = chosen(n, v, kFirstChoices);
     },
     [](const Rules& r) { return textOf(r.firstToMove, kFirstChoices); },
     [] { return choiceTexts(kFirstChoices); }},
    {"captures", "how the fox captures", "optional, compulsory, to-the-end",
     [](Rules& r, std::string_view n, std::string_view v) {
       r.captures = chosen(n, v, kCaptureChoices);
     },
     [](const Rules& r) { return textOf(r.captures, kCaptureChoices); },
     [] { return choiceTexts(kCaptureChoices); }},
    {"fox-wins-below", "the fox wins below this many geese",
     "a number of geese (the fox wins once fewer are left)",
     [](Rules& r, std::string_view n, std::string_view v) { r.foxWinsBelow = threshold(n, v); },
     [](const Rules& r) { return std::to_string(r.foxWinsBelow); }, thresholdTexts},
};

std::string ruleNameList() {
  std::string list;
  for (const RuleEntry& entry : kRuleEntries)
    appendTo(list, entry.name);
  return list;
}

std::string presetNameList() {
  std::string list;
  for (const Preset& preset : kPresets)
    appendTo(list, preset.name);
  return list;
}

// The changes that take `base` to `rules`, in the table's order.
std::vector<std::string> differences(const Rules& base, const Rules& rules) {
  std::vector<std::string> out;
  for (const RuleEntry& entry : kRuleEntries) {
    // Rules are compared by their written values, so two settings count as different exactly when
    // their texts differ.
    const std::string value = entry.text(rules);
    if (value != entry.text(base)) out.push_back(std::string(entry.name) + "=" + value);
  }
  return out;
}

}  // namespace

// Returns a copy, which the caller may go on changing without touching the table.
Rules rulesPreset(std::string_view name) {
  for (const Preset& preset : kPresets) {
    if (name == preset.name) return preset.rules;
  }
  throw RulesError("unknown rules " + quote(name) + "; the presets are " + presetNameList());
}

// Changes one rule in place and leaves the others alone. An unknown name throws before anything is
// written.
void changeRule(Rules& rules, std::string_view name, std::string_view value) {
  for (const RuleEntry& entry : kRuleEntries) {
    if (name == entry.name) {
      entry.change(rules, name, value);
      return;
    }
  }
  throw RulesError("unknown rule " + quote(name) + "; the rules are " + ruleNameList());
}

// The changes are applied in order on top of the preset, so of "captures=optional" followed by
// "captures=compulsory" the later one holds.
Rules parseRules(std::string_view preset, const std::vector<std::string>& changes) {
  Rules rules = rulesPreset(preset);
  for (const std::string& change : changes) {
    // Only the first equals sign splits the change: "geese=" passes on an empty value, and
    // "captures=a=b" the value "a=b". Both are left to the rule's own reader to judge.
    const std::size_t equals = change.find('=');
    if (equals == std::string::npos)
      throw RulesError("a rule is changed as name=value, such as captures=compulsory, not " +
                       quote(change));
    changeRule(rules, std::string_view(change).substr(0, equals),
               std::string_view(change).substr(equals + 1));
  }
  return rules;
}

// Writes the rules as the preset that needs the fewest changes, followed by those changes. If
// standard needs two changes and fifteen only one, the text starts with fifteen and adds that one;
// rules with no differences give the bare name.
std::string rulesText(const Rules& rules) {
  const Preset* nearest = &kPresets[0];
  std::vector<std::string> changes = differences(nearest->rules, rules);
  for (const Preset& preset : kPresets) {
    std::vector<std::string> mine = differences(preset.rules, rules);
    // The strict comparison keeps the earlier preset on a tie, which is how standard comes to be
    // preferred.
    if (mine.size() < changes.size()) {
      nearest = &preset;
      changes = std::move(mine);
    }
  }
  std::string text = nearest->name;
  // One space before each change is what parseRulesText splits on, so the text can be read back.
  for (const std::string& change : changes)
    text += " " + change;
  return text;
}

// The first word has to be a preset: "captures=compulsory" alone is looked up as a preset's name
// and refused. Any run of white space separates words, and a text of nothing else counts as empty.
Rules parseRulesText(std::string_view text) {
  // The braces keep this a variable; with parentheses the line would declare a function.
  std::istringstream words{std::string(text)};
  std::string preset;
  if (!(words >> preset)) throw RulesError("the rules are empty; give a preset such as standard");
  std::vector<std::string> changes;
  for (std::string word; words >> word;)
    changes.push_back(word);
  return parseRules(preset, changes);
}

std::vector<std::string> rulePresetNames() {
  std::vector<std::string> names;
  for (const Preset& preset : kPresets)
    names.emplace_back(preset.name);
  return names;
}

std::vector<RuleDescription> ruleDescriptions() {
  std::vector<RuleDescription> out;
  for (const RuleEntry& entry : kRuleEntries)
    out.push_back({entry.name, entry.about, entry.values, entry.named()});
  return out;
}

// Lists each rule of the table with its value, whether or not it differs from a preset.
std::vector<std::pair<std::string, std::string>> ruleValues(const Rules& rules) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const RuleEntry& entry : kRuleEntries)
    out.emplace_back(entry.name, entry.text(rules));
  return out;
}

// Builds one paragraph from fragments that carry their own leading punctuation, so a fragment left
// out leaves no stray comma. The short form from rulesText stands in the brackets.
std::string rulesInWords(const Rules& rules) {
  std::string text =
      "Rules (" + rulesText(rules) + "): a piece steps along a line to the next empty square";
  text += rules.lines == BoardLines::Orthogonal ? ", along the orthogonal lines only (no diagonals)"
                                                : "";
  text += rules.gooseSteps == GooseSteps::NeverBackward
              ? "; the geese never step backward, only sideways or towards row 1"
              : "; the geese step in every direction";
  text += ". The fox captures by jumping over a goose onto the empty square behind it";
  switch (rules.captures) {
    case Captures::Optional:
      text += ", and may go on capturing";
      break;
    case Captures::Compulsory:
      text += "; a fox that can capture must, and may stop after any jump";
      break;
    case Captures::ToTheEnd:
      text += "; a fox that can capture must, and must go on while a capture is open";
      break;
  }
  // Three repetitions are written "third" and other numbers as digits with "th", so 5 gives "5th".
  text += ". The geese win when the fox cannot move; the fox wins when fewer than " +
          std::to_string(rules.foxWinsBelow) +
          " geese remain or the geese cannot move; a position seen for the " +
          (rules.repetitionsForDraw == 3 ? std::string("third")
                                         : std::to_string(rules.repetitionsForDraw) + "th") +
          " time";
  // A limit of 0 means that no limit is mentioned. With 100 the sentence ends ", or 100 moves
  // played, is a draw."
  text += rules.moveLimit > 0 ? ", or " + std::to_string(rules.moveLimit) + " moves played," : "";
  return text + " is a draw.";
}

std::vector<std::string> ruleHelpLines() {
  std::vector<std::string> lines;
  for (const RuleEntry& entry : kRuleEntries)
    lines.push_back(std::string(entry.name) + ": " + entry.values);
  return lines;
}

}  // namespace talvorn::game
