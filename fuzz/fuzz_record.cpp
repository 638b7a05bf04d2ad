// The record reader with any bytes: it reads games or throws RecordError, never more than the
// bounds allow, and every game it reads writes back to a record that reads to the same games.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "talvorn/game/record.hpp"

using namespace talvorn::game;
using talvorn::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<GameRecord> games;
  try {
    games = readRecords(in);
  } catch (const RecordError&) {
    return 0;
  }
  Check(!games.empty(), "a record of no games was accepted");
  std::ostringstream out;
  writeRecords(out, games);
  std::istringstream back(out.str());
  std::vector<GameRecord> again;
  try {
    again = readRecords(back);
  } catch (const RecordError& e) {
    talvorn::fuzz::Fail(e.what());
  }
  Check(again == games, "a written record reads back differently");
  for (const auto& game : games)
    Check(game.turns.size() <= static_cast<std::size_t>(kMostRecordedMoves), "too many moves");
  return 0;
}
