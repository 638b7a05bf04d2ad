/*
 * Builds a readable account of one static evaluation: its value, plus the terms the evaluator
 * reports, each with its points and a phrase saying why it counted or did not. The evaluator for
 * the engine's side is handed a recorder and calls it term by term; the recorder appends to the
 * detail's list and copies counted terms into named fields. The phrases are put together from the
 * term, the reason and a count whose meaning depends on both. Numbers in them use the shortest
 * text that reads back unchanged, made by hand when building for Emscripten.
 */
#include "eval/explain.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "eval/evaluation.hpp"

namespace talvorn {

// Raises the precision in scientific form until the text reads back as the same double, then lays
// those digits out both ways and keeps the shorter. For 1234.5 the first such text is 1.2345e+03,
// so the digits are 12345 and the exponent is 3; the fixed form 1234.5 beats the ten characters of
// the other. The value must be finite, because the parsing relies on finding an e.
std::string shortestText(double value) {
  char text[320];  // room for every digit of the largest double in fixed form
  int precision = 0;
  // Precision counts the digits after the point, so the last try, 16, gives 17 significant digits,
  // enough for any finite double to read back unchanged.
  for (; precision < 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  const std::string e(text);
  const std::size_t mark = e.find('e');
  // Taking the sign from the text instead of testing value < 0 keeps negative zero, which comes
  // out as -0.
  const bool negative = e.front() == '-';
  std::string digits = e.substr(negative ? 1 : 0, mark - (negative ? 1 : 0));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  const int exponent = std::atoi(e.c_str() + mark + 1);
  const int count = static_cast<int>(digits.size());
  std::string fixed;
  if (exponent < 0) {
    // 0.05 has the digit 5 and exponent -2, so one zero goes between the point and the digits.
    fixed.assign("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
  } else if (exponent + 1 >= count) {
    // Padding the digits with zeros would not give the exact value: 2^60 has the digits
    // 1152921504606847 and exponent 18, but its full text is 1152921504606846976. The buffer can
    // be reused because e holds its own copy.
    std::snprintf(text, sizeof text, "%.0f", std::abs(value));  // a whole number: every digit
    fixed = text;
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    fixed.assign(digits, 0, point).append(".").append(digits, point);
  }
  std::string scientific = digits.substr(0, 1);
  if (count > 1) scientific.append(".").append(digits, 1);
  // snprintf, not std::to_string, whose digit table would be a unique symbol that keeps the
  // shared library loaded after its last dlclose
  std::snprintf(text, sizeof text, "e%c%02d", exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  scientific += text;
  std::string written = negative ? "-" : "";
  // The sign would lengthen both forms alike, so it is left out of the comparison. 100000 loses to
  // 1e+05, while 0.001 ties with 1e-03 and stays fixed.
  return written.append(scientific.size() < fixed.size() ? scientific : fixed);
}

namespace {

struct TermName {
  const char* key;
  const char* name;
};

TermName nameOf(Term term) {
  switch (term) {
    case Term::FoxTrap:
      return {"fox_trap", "fox trap"};
    case Term::Captures:
      return {"captures", "captures"};
    case Term::FoxPlace:
      return {"fox_place", "fox place"};
    case Term::Formation:
      return {"formation", "formation"};
    case Term::Shape:
      return {"shape", "shape"};
    case Term::BottomTip:
      return {"bottom_tip", "bottom tip"};
    case Term::OpenCaptures:
      return {"open_captures", "open captures"};
    case Term::Reach:
      return {"reach", "reach"};
    case Term::GooseNeighbours:
      return {"goose_neighbours", "goose neighbours"};
    case Term::Distances:
      return {"distances", "distances"};
  }
  return {"", ""};
}

std::string number(double value) {
#if defined(__EMSCRIPTEN__)
  return shortestText(value);
#else
  // The shortest text of a double needs at most 24 characters, so the conversion cannot run out of
  // room. It writes no terminating zero, which is why the string is built from a pointer range.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return {text, end};
#endif
}

// What a counted term measures.
std::string measure(Term term, const Settings& settings, int count) {
  using namespace weights;
  const bool fox = settings.enginePlaysFox;
  switch (term) {
    // A fitted trap row or formation is worded by its own reason in reasonText, so there is
    // nothing to add here.
    case Term::FoxTrap:
      return {};
    case Term::Captures:
      return fox ? "geese taken so far" : "geese lost so far";
    case Term::FoxPlace:
      return "the fox's square";
    case Term::Formation:
      return {};
    case Term::Shape:
      return "geese holding the outer squares of the wide rows";
    case Term::BottomTip:
      return number(kBottomTipPoints) + " when c7, d7 and e7 are all empty";
    case Term::OpenCaptures:
      // The weight is shown as it stands for the fox and negated for the geese, whose weight also
      // depends on the eval mode.
      if (fox) return number(kFoxOpenCapturePoints) + " for each capture open now";
      return number(settings.geeseEvalMode == 0 ? -kGeeseOpenCapturePoints
                                                : -kGeeseOpenCapturePointsOtherModes) +
             " for each capture open to the fox";
    case Term::Reach:
      return number(count) + " squares within the fox's reach";
    case Term::GooseNeighbours:
      return number(kGooseNeighbourPoints) + " for each goose next to the first goose";
    case Term::Distances:
      return number(kDistanceBase) + " less the fox's distances to every goose";
  }
  return {};
}

// How count is read depends on the reason: a trap table row, a formation number, or, for Counted,
// whatever measure makes of it. The other reasons ignore it.
std::string reasonText(Term term, TermReason reason, const Settings& settings, int count) {
  switch (reason) {
    case TermReason::Counted:
      return measure(term, settings, count);
    case TermReason::RowFitted:
      return "row " + number(count) + " of the trap table fitted";
    case TermReason::NoRowFitted:
      return "no row fitted";
    case TermReason::FoxInCentreBlock:
      return "not tried: the fox is in the centre block";
    case TermReason::TrapDecides:
      return "not counted: the fox trap decides";
    case TermReason::FormationFitted:
      return "formation " + number(count) + " fitted";
    case TermReason::NoFormationFitted:
      return "no formation fitted";
    case TermReason::FormationNotTried:
      return "tried only at search depth 0, with the fox off the bottom arm";
    case TermReason::FoxOnBottomArm:
      return "not counted with the fox on the bottom arm";
    case TermReason::AfterFormation:
      return "not counted after a fitting formation";
    case TermReason::ModeZeroOnly:
      return "counted only in geese eval mode 0";
    case TermReason::OtherModesOnly:
      return "counted only in geese eval modes other than 0";
  }
  return {};
}

// Keeps every term in the detail's list, and the counted ones in its named fields as well.
class DetailRecorder {
 public:
  static constexpr bool kRecords = true;

  DetailRecorder(EvaluationDetail& detail, const Settings& settings)
      : detail_(detail), settings_(settings) {}

  // Appends one list entry per call, so the list keeps the order in which the evaluator reports.
  // The trap flag is set outside the counted test because its reason belongs to terms that were
  // left out.
  void operator()(Term term, bool counted, float value, TermReason reason, int count) {
    const TermName name = nameOf(term);
    detail_.terms.push_back(
        {name.key, name.name, counted, value, reasonText(term, reason, settings_, count)});
    if (reason == TermReason::TrapDecides) detail_.decidedByTrap = true;
    if (counted) keep(term, value, count);
  }

 private:
  // Only counted terms get here, so the fields of an uncounted term keep their initial values.
  // count is stored for three terms, as the trap row, the formation number or the number of
  // reachable squares, and dropped for the rest.
  void keep(Term term, float value, int count) {
    EvaluationDetail& d = detail_;
    switch (term) {
      case Term::FoxTrap:
        d.foxTrapTried = true;
        d.foxTrap = value;
        d.foxTrapRow = count;
        break;
      case Term::Captures:
        d.captures = value;
        break;
      case Term::FoxPlace:
        d.foxPlace = value;
        break;
      case Term::Formation:
        d.formationTried = true;
        d.formationScore = value;
        d.formation = count;
        break;
      case Term::Shape:
        d.shapeTried = true;
        d.shape = value;
        break;
      case Term::BottomTip:
        d.bottomTip = value;
        break;
      case Term::OpenCaptures:
        d.openCaptures = value;
        break;
      case Term::Reach:
        d.reach = value;
        d.reachableSquares = count;
        break;
      case Term::GooseNeighbours:
        d.gooseNeighbours = value;
        break;
      case Term::Distances:
        d.distances = value;
        break;
    }
  }

  // Both are references, so the detail and the settings must outlive the recorder.
  EvaluationDetail& detail_;
  const Settings& settings_;
};

}  // namespace

EvaluationDetail explainEvaluation(const Position& position, const Settings& settings) {
  EvaluationDetail detail;
  DetailRecorder record(detail, settings);
  FreshReach reach;
  detail.foxSide = settings.enginePlaysFox;
  // One run supplies everything: the call fills detail.terms through the recorder, and its return
  // value becomes detail.value.
  detail.value = settings.enginePlaysFox
                     ? evaluateForFox(position, kExact, record, reach)
                     : evaluateForGeese(position, settings, kExact, record, reach);
  return detail;
}

}  // namespace talvorn
