// The static evaluation told term by term, with the reason each term counted or did not.
#pragma once

#include "core/types.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

EvaluationDetail explainEvaluation(const Position& position, const Settings& settings);

}  // namespace talvorn
