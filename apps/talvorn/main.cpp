#include <cstdio>

#include "talvorn/engine.hpp"

int main() {
  talvorn::Engine engine;
  const talvorn::Tables tables = engine.buildTables();
  std::printf("square order:");
  for (const auto s : tables.squareOrder)
    std::printf(" %d", s);
  std::printf("\n");
  return 0;
}
