/*
 * Checks how move requests given as JSON are refused or accepted, and how the refusal reads. Each
 * request goes through moveQueryFromJson and then buildMoveRequest, and either step may throw the
 * RequestError under test. One test renders that error under two namings and compares whole
 * messages; the other follows a barred goose from its JSON value to the square in the built
 * request.
 */
#include "talvorn/requests/queries.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "talvorn/game/notation.hpp"
#include "talvorn/requests/json_queries.hpp"

namespace talvorn::requests {
namespace {

using nlohmann::json;

// Renders one caught error twice, so both texts come from the same fault. An accepted request
// gives two empty strings, which match no expected message and so fail the case.
std::pair<std::string, std::string> bothNamings(const json& request) {
  try {
    buildMoveRequest(moveQueryFromJson(request));
  } catch (const RequestError& e) {
    return {e.render(Naming::Flags), e.render(Naming::Fields)};
  }
  return {"", ""};
}

// One check for every front end: the same fault, named as each front end names the option.
TEST(Requests, OneValidatorNamesTheOptionAsEachFrontEndDoes) {
  const char* fox = ".../.F./...G.../....G../G.....G/GGG/GGG f";
  struct Case {
    json request;
    const char* flags;
    const char* fields;
  };
  // Requests without a position rely on the default one, where the engine plays the geese: that is
  // why jumps_only alone is refused.
  const Case cases[] = {
      {{{"position", fox}, {"held_geese", "c5"}},
       "--barred-goose and --held-goose apply only when the engine plays the geese",
       "barred_goose and held_geese apply only when the engine plays the geese"},
      {{{"jumps_only", true}},
       "--jumps-only applies only when the engine plays the fox",
       "jumps_only applies only when the engine plays the fox"},
      {{{"barred_goose", "c5"}},
       "--barred-goose and --barred-target go together",
       "barred_goose and barred_target go together"},
      {{{"held_geese", {"c5", "d5", "e5"}}},
       "--held-goose: at most two geese can be held",
       "held_geese: at most two geese can be held"},
      {{{"held_geese", "c3"}},
       "--held-goose: there is no goose on c3",
       "held_geese: there is no goose on c3"},
      {{{"position", fox}, {"side", "geese"}},
       "the position has the fox to move but --side says geese",
       "the position has the fox to move but side says geese"},
      {{{"position", ".../.F./......./......./GGGGGGG/GGG/GGG"}},
       "position: it does not say which side is to move; end it with f or g, or give --side",
       "position: it does not say which side is to move; end it with f or g, or give side"},
      {{{"level", 100}},
       "--level: expected a whole number from 0 to 99",
       "level: expected a whole number from 0 to 99"},
  };
  for (const Case& c : cases) {
    const auto [flags, fields] = bothNamings(c.request);
    EXPECT_EQ(flags, c.flags) << c.request.dump();
    EXPECT_EQ(fields, c.fields) << c.request.dump();
  }
}

// A square given as a number is that square; as text it is read by the notation.
TEST(Requests, SquaresAreReadAsGiven) {
  // The numbers accepted run up to 32, with 0 and 33 refused just outside. The largest 64-bit
  // value must be refused too, not wrapped to -1 or cut to a smaller number.
  const struct {
    json value;
    int square;  // -1: refused
  } cases[] = {{22, 22},  {"c5", 22}, {"22", 22}, {0, -1},
               {32, 32},  {33, -1},   {-1, -1},   {18446744073709551615ull, -1},
               {"z9", -1}};
  for (const auto& c : cases) {
    // The target is there because a barred goose without one is refused for that reason, which
    // would hide the fault in the square.
    json request = {{"barred_goose", c.value}, {"barred_target", "all"}};
    try {
      const MoveRequest built = buildMoveRequest(moveQueryFromJson(request));
      // The request stores a code, not a square, so it is turned back before comparing.
      EXPECT_EQ(game::squareOfCode(built.barredGoose), c.square) << c.value.dump();
    } catch (const RequestError& e) {
      EXPECT_EQ(c.square, -1) << c.value.dump() << ": " << e.what();
      // Searching backwards from position 0 can match only at the start, so a result of 0 means
      // the message begins with the field's name.
      EXPECT_EQ(std::string(e.what()).rfind("barred_goose: ", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace talvorn::requests
