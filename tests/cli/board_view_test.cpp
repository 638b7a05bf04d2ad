// The terminal's board: the lines drawn are the lines the rules let the pieces move along.
#include "board_view.hpp"

#include <gtest/gtest.h>

namespace talvorn::cli {
namespace {

// The standard board after c5-c4, as every command has always drawn it.
constexpr const char* kDrawnLines = R"(      a   b   c   d   e   f   g
  1           .---.---.
              | \ | / |
  2           .---F---.
              | / | \ |
  3   .---.---.---.---.---.---.
      | \ | / | \ | / | \ | / |
  4   .---.---G---.---.---.---.
      | / | \ | / | \ | / | \ |
  5   G---G---.---G---G---G---G
              | \ | / |
  6           G---G---G
              | / | \ |
  7           G---G---G
)";

constexpr const char* kOrthogonalLines = R"(      a   b   c   d   e   f   g
  1           .---.---.
              |   |   |
  2           .---F---.
              |   |   |
  3   .---.---.---.---.---.---.
      |   |   |   |   |   |   |
  4   .---.---G---.---.---.---.
      |   |   |   |   |   |   |
  5   G---G---.---G---G---G---G
              |   |   |
  6           G---G---G
              |   |   |
  7           G---G---G
)";

struct Drawing {
  game::BoardLines lines;
  const char* expected;
};

class BoardDrawing : public testing::TestWithParam<Drawing> {};

TEST_P(BoardDrawing, HasTheLinesOfTheRules) {
  game::Position position = game::startPosition();
  position.squares[22] = game::Piece::Empty;  // c5
  position.squares[15] = game::Piece::Goose;  // c4
  BoardView view;
  view.lines = GetParam().lines;
  EXPECT_EQ(drawBoard(position, view), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, BoardDrawing,
                         testing::Values(Drawing{game::BoardLines::AsDrawn, kDrawnLines},
                                         Drawing{game::BoardLines::Orthogonal, kOrthogonalLines}));

}  // namespace
}  // namespace talvorn::cli
