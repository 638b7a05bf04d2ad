// What the C entry records about each call of the calling thread, with the entries linked in.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

#include "engine/c_entry_status.hpp"
#include "talvorn/talvorn.h"

namespace {

using talvorn::EntryOutcome;
using talvorn::LastEntryOutcome;

// The fox on 16 with six geese on the bottom arm: eight steps, so the hook runs eight times a pass.
std::array<std::int16_t, 33> EightSteps() {
  std::array<std::int16_t, 33> board;
  board.fill(-5);
  board[16] = 13;
  // Squares 27 to 32 get geese 0 to 5.
  for (int s = 27; s <= 32; ++s)
    board[s] = static_cast<std::int16_t>(s - 27);
  return board;
}

// Starting values that no answer in these tests has, so an unwritten output can be recognised.
struct Outputs {
  std::int16_t piece = -7, target = 99, score = -12345;
};

// Asks for side 0 at level 1, which makes a single pass.
Outputs Ask(const std::int16_t* board) {
  Outputs out;
  WHERESHOULDMOVE(board, 0, 0, &out.piece, &out.target, 1, 0, -1, -1, -1, 0, -1, 0, &out.score, 0);
  return out;
}

struct Probe {
  std::array<std::int16_t, 33> board = EightSteps();
  std::vector<EntryOutcome> inner;
  std::vector<std::int16_t> innerPieces;
  static void OnYield(void* context) {
    auto& self = *static_cast<Probe*>(context);
    self.innerPieces.push_back(Ask(self.board.data()).piece);
    // Read straight after the inner call, before the running call can record its own outcome.
    self.inner.push_back(LastEntryOutcome());
  }
};

TEST(EntryOutcome, EachCallOfTheThreadIsRecorded) {
  // The record belongs to the thread, so a new thread is needed to see None whatever the test's
  // own thread called before.
  std::thread([] {
    EXPECT_EQ(LastEntryOutcome(), EntryOutcome::None);
    const auto board = EightSteps();
    EXPECT_EQ(Ask(board.data()).piece, 13);
    EXPECT_EQ(LastEntryOutcome(), EntryOutcome::Served);
    EXPECT_EQ(Ask(nullptr).piece, -7);
    EXPECT_EQ(LastEntryOutcome(), EntryOutcome::NoBoard);
  }).join();
}

TEST(EntryOutcome, ACallFromInsideTheHookIsRecordedAsRefused) {
  Probe probe;
  talvorn_set_yield_hook(&Probe::OnYield, &probe);
  const auto board = EightSteps();
  const Outputs outer = Ask(board.data());
  // The hook is removed while the probe still exists; left in place, it would point at a dead
  // object.
  talvorn_set_yield_hook(nullptr, nullptr);
  EXPECT_EQ(outer.piece, 13);
  // Eight refusals were recorded during the call, yet the outer outcome is the one that stands at
  // the end.
  EXPECT_EQ(LastEntryOutcome(), EntryOutcome::Served) << "the running call's own outcome";
  // One pass over eight steps gives eight inner calls, each refused with its piece still -7.
  ASSERT_EQ(probe.inner.size(), 8u);
  for (std::size_t i = 0; i < probe.inner.size(); ++i) {
    EXPECT_EQ(probe.inner[i], EntryOutcome::Reentered) << i;
    EXPECT_EQ(probe.innerPieces[i], -7) << i;
  }
}

}  // namespace
