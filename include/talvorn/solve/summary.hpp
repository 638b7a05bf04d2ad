// What a tables directory says about the games it was solved for: for each set of rules whose
// layers are there (found from the files' headers, not their names), the value of the start, and
// for the standard game the start with the fox on each square it could stand on, either side
// moving first. Every value is a lookup in a table that exists; a layer that is missing is named.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/game/rules.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::solve {

struct StartValue {
  game::Rules rules;  // the whole rules whose start this is
  game::Side toMove = game::Side::Geese;
  int foxSquare = -1;          // where the fox stands; when it chooses, the best placement
  bool foxChose = false;       // the fox's first turn placed it on foxSquare
  std::optional<Probe> value;  // for the side to move, before the fox places itself
  std::string missing;         // why there is no value: the layer that is not there
};

struct RulesSummary {
  game::Rules rules;        // those the tables are solved for (tableRules)
  std::vector<int> layers;  // the goose counts with a sound file
  std::vector<StartValue> starts;
  // The standard game only: the fox on each empty square of the start, the geese first and
  // then the fox first.
  std::vector<StartValue> foxStarts;
};

// The starts looked at for each rule set found: `asked` when its tables are those, and each
// preset that moves as the tables do (the standard start for rules no preset moves by).
std::vector<RulesSummary> summarizeTables(const std::filesystem::path& directory,
                                          const std::optional<game::Rules>& asked = {});

}  // namespace talvorn::solve
