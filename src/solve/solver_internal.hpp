// What the solver and the checker agree on besides the rules: which layers keep distances, and
// the symmetries a layer is stored under.
#pragma once

#include "table_file.hpp"
#include "talvorn/solve/solver.hpp"

namespace talvorn::solve {

Encoding encodingFor(const SolveSettings& settings, int geese);
// The layer as the solver stores it: its encoding and the symmetries its classes are under.
LayerShape shapeFor(const SolveSettings& settings, int geese);

}  // namespace talvorn::solve
