// The static evaluation told term by term, with the reason each term counted or did not.
#pragma once

#include <string>

#include "core/types.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

EvaluationDetail explainEvaluation(const Position& position, const Settings& settings);

// std::to_chars's text of a double, for a standard library that lacks it for floating point
// (emscripten's): the fewest digits that read back as the value, fixed or scientific, whichever
// is shorter (fixed when both are as long), a whole number in fixed form written in full.
std::string shortestText(double value);

}  // namespace talvorn
