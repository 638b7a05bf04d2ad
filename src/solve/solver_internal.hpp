// What the solver and the checker agree on besides the rules: which layers keep distances.
#pragma once

#include "table_file.hpp"
#include "talvorn/solve/solver.hpp"

namespace talvorn::solve {

Encoding encodingFor(const SolveSettings& settings, int geese);

}  // namespace talvorn::solve
