// A played game judged move by move against perfect play: for each move the value its side had
// before it, the value it left, the best move and a mark saying what the move kept or threw away.
// `talvorn review`, the review request of the server and the protocol, and Python all answer
// from here.
//
// Every value is for the side that moved. `before` is the position's value with that side to move;
// `after` is the value of the position the move leaves, negated (the opponent's win is the mover's
// loss), with its moves counted from that position: a best move in a position won in 33 leaves a
// win in 32. `best` is the move perfect play makes there, with its value counted before the move
// (33), as `move --perfect` gives it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "talvorn/game/record.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/solve/tables.hpp"

namespace talvorn::requests {

enum class ReviewMark : std::uint8_t {
  Best,           // no move keeps more
  KeepsWin,       // still a win, slower by `slowerBy` moves than the fastest
  KeepsLoss,      // still a loss, sooner by `slowerBy` moves than the slowest
  WinToDraw,      // value thrown away
  WinToLoss,      // value thrown away
  DrawToLoss,     // value thrown away
  Forced,         // the only legal move
  OutsideTables,  // a position the tables do not cover: not judged
};
// "best", "keeps_win", "keeps_loss", "win_to_draw", "win_to_loss", "draw_to_loss", "forced",
// "outside_tables".
const char* reviewMarkName(ReviewMark mark);
// The move kept its side's value (win, draw or loss), however fast.
bool keptValue(ReviewMark mark);
// The move turned a win into a draw or loss, or a draw into a loss.
bool lostValue(ReviewMark mark);

struct ReviewedMove {
  int number = 0;           // the move's place in the game, 1 for the first
  game::Position position;  // before the move, its side to move
  game::Turn turn;
  ReviewMark mark = ReviewMark::OutsideTables;
  // Where distances are kept: moves given away against the best move (a win that takes k moves
  // longer, a loss that comes k moves sooner); 0 otherwise.
  int slowerBy = 0;
  // None outside the tables.
  std::optional<solve::Probe> before;
  std::optional<solve::Probe> after;
  std::optional<solve::PerfectMove> best;
  std::string outsideReason;  // why the tables do not judge the move; empty when they do
};

struct SideSummary {
  int moves = 0;
  int best = 0;  // best moves, forced ones included
  int kept = 0;  // moves that kept the value (best, forced, a slower win or a sooner loss)
  int lostValue = 0;
  int forced = 0;
  int outsideTables = 0;
  // kept / the moves inside the tables; none when no move was inside.
  std::optional<double> accuracy() const;
};

struct Review {
  game::Position start;
  game::Rules rules;
  std::vector<ReviewedMove> moves;
  SideSummary fox;
  SideSummary geese;
  int outsideTables() const { return fox.outsideTables + geese.outsideTables; }
};

// A game to review: where it started, its rules and its whole turns.
struct ReviewGame {
  game::Position start;
  game::Rules rules;
  std::vector<game::Turn> turns;
};

// A record's game under its rules, or with the fox winning below `foxWinsBelow` geese when that is
// given.
ReviewGame reviewGameOf(const game::GameRecord& record, std::optional<int> foxWinsBelow);
// Game `number` of a record's text (0: its first), under the record's rules, or with the fox
// winning below `foxWinsBelow` geese when that is given. A malformed record is a RequestError
// naming `record`.
ReviewGame reviewGameFromRecord(std::string_view text, std::optional<int> foxWinsBelow,
                                int number = 0);
// The moves in notation ("e5-e4", "d2xd4xf4") played from `start` under `rules`; an illegal move,
// or one after the game is over, is a RequestError naming `moves` and the move.
ReviewGame reviewGameFromMoves(const game::Position& start, const std::vector<std::string>& moves,
                               const game::Rules& rules);
// A review request in JSON: {"record": TEXT} or {"position": ..., "side": ..., "moves": [...]},
// with "fox_wins_below" for the rules.
ReviewGame reviewGameFromJson(const nlohmann::json& request);

// Every move of `game` judged by `tables`, which must be made for the game's threshold. The game's
// turns are played again under its rules: a RequestError names the first that is not legal there.
Review reviewGame(const solve::Tables& tables, const ReviewGame& game);

// The object `talvorn review --json` prints, which the server, the protocol and Python answer.
nlohmann::json reviewJson(const Review& review);
// The value along the game from the geese's view, one point per move: a win above the line, a
// loss below, a draw on it, the moves to the end beside each point where the tables keep them.
std::string reviewSvg(const Review& review);

}  // namespace talvorn::requests
