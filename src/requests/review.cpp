/*
 * Grades the moves of a played game against the tables and reports them as JSON or as an SVG
 * chart. A ReviewGame comes from a record, a list of moves or a JSON request; reviewGame replays
 * its turns, judge compares the values before and after each move, markOf names the difference,
 * and count adds it to the mover's summary. The tables value a position for the side to move, so a
 * value is negated to see it from the other side. A move the tables cannot judge stays in the
 * review with a reason and is left out of the accuracy.
 */
#include "talvorn/requests/review.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/requests/errors.hpp"
#include "talvorn/requests/json_queries.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/solve/play.hpp"

namespace talvorn::requests {

namespace {

using nlohmann::json;
using solve::Probe;
using solve::Value;

// The same result seen by the opponent: a win in 6 becomes a loss in 6, and a draw stays a draw.
// The count is not changed, so counting the move itself is left to markOf.
Probe negated(const Probe& probe) {
  const Value value = probe.value == Value::Win    ? Value::Loss
                      : probe.value == Value::Loss ? Value::Win
                                                   : Value::Draw;
  return {value, probe.moves};
}

// The starting square followed by each landing square, the form playWhole takes: a turn of two
// jumps gives three squares.
std::vector<int> squaresOf(const game::Turn& turn) {
  std::vector<int> squares = {turn.actions.front().from};
  for (const game::Action& action : turn.actions)
    squares.push_back(action.to);
  return squares;
}

// Plays one whole move given as the squares it visits, or says why it cannot be played.
std::optional<std::string> playWhole(game::Game& game, const std::vector<int>& squares) {
  if (game.over())
    return "the game is over: " + game::describeOutcome(game.outcome(), game.rules());
  if (auto error = game::playMove(game, squares)) return error;
  // A list of squares is a whole move, so a capture that could go on is ended here; otherwise the
  // next move would be taken as its continuation.
  if (game.inCaptureSequence()) game.stopCaptures();
  return std::nullopt;
}

std::string moveLabel(int number, game::Side side, std::string_view move) {
  return fmt::format("move {} ({}) {}", number, game::sideName(side), game::quote(move));
}

// The mark of a move whose before and after values the tables give.
ReviewMark markOf(const Probe& before, const Probe& after, const solve::PerfectMove& best,
                  int& slowerBy) {
  slowerBy = 0;
  if (after.value == before.value) {
    const bool distances = best.result.moves >= 0 && after.moves >= 0;
    // Without both distances the speed cannot be compared, and in a draw it does not matter, so
    // keeping the value is enough for Best.
    if (!distances || before.value == Value::Draw) return ReviewMark::Best;
    const int played = after.moves + 1;  // counted, as the best move's, from before the move
    // A win should come soon and a loss late, hence the two directions. Winning with a best of 5
    // when the reply stands at 6 gives 7 - 5 = 2 moves slower; losing with a best of 8 when the
    // reply stands at 5 gives 8 - 6 = 2 moves sooner lost.
    slowerBy = before.value == Value::Win ? played - best.result.moves : best.result.moves - played;
    if (slowerBy <= 0) {
      // A negative difference is set to zero, so slowerBy never leaves here below 0.
      slowerBy = 0;
      return ReviewMark::Best;
    }
    return before.value == Value::Win ? ReviewMark::KeepsWin : ReviewMark::KeepsLoss;
  }
  // The values differ from here on, so a won position has become a draw or a loss.
  if (before.value == Value::Win)
    return after.value == Value::Draw ? ReviewMark::WinToDraw : ReviewMark::WinToLoss;
  if (before.value == Value::Draw && after.value == Value::Loss) return ReviewMark::DrawToLoss;
  // No move can leave more than its position is worth: the tables would contradict themselves.
  throw std::logic_error(
      "the tables give a move a better value than its position, whose best "
      "move is " +
      game::formatTurn(best.turn));
}

// `seen`: the positions the game has stood at, this move's own last, so that the best move shown
// is the one perfect play makes in this game.
void judge(const solve::Tables& tables, const std::vector<game::Position>& seen,
           const game::Position& after, ReviewedMove& move) {
  const std::optional<PerfectAnswer> answer = tryPerfectAnswer(tables, move.position, seen);
  const std::optional<Probe> reply = tables.probe(after);
  // Judging needs the value before, a ranked move and the value after. If one is lacking, the
  // optional fields stay unset and the mark keeps its initial value.
  if (!answer || answer->ranked.empty() || !reply) {
    // The reasons are tried in order: missing tables for the position, then another gap at the
    // position, and last a gap at the position after the move.
    move.outsideReason = solve::missingTables(tables, move.position);
    if (move.outsideReason.empty()) move.outsideReason = tables.whyNotCovered(move.position);
    if (move.outsideReason.empty()) move.outsideReason = tables.whyNotCovered(after);
    return;
  }
  move.before = answer->value;
  // After the move the opponent is to move, so the tables' value is turned round to the mover's
  // view, the same view as before.
  move.after = negated(*reply);
  move.best = answer->ranked.front();
  move.mark = markOf(*move.before, *move.after, *move.best, move.slowerBy);
  // With a single ranked move there was no choice, so Forced replaces whatever mark was found. It
  // is set after markOf, which therefore still checks that the tables agree with themselves.
  if (answer->ranked.size() == 1) {
    move.mark = ReviewMark::Forced;
    move.slowerBy = 0;
  }
}

// The counts overlap: a forced move adds to moves, best, forced and kept. A move outside the
// tables adds to moves and outsideTables alone.
void count(SideSummary& side, const ReviewedMove& move) {
  ++side.moves;
  if (move.mark == ReviewMark::OutsideTables) ++side.outsideTables;
  if (move.mark == ReviewMark::Best || move.mark == ReviewMark::Forced) ++side.best;
  if (move.mark == ReviewMark::Forced) ++side.forced;
  if (keptValue(move.mark)) ++side.kept;
  if (lostValue(move.mark)) ++side.lostValue;
}

json summaryJson(const SideSummary& side) {
  const std::optional<double> accuracy = side.accuracy();
  return {{"moves", side.moves},
          {"best", side.best},
          {"kept", side.kept},
          {"lost_value", side.lostValue},
          {"forced", side.forced},
          {"outside_tables", side.outsideTables},
          {"accuracy", accuracy ? json(*accuracy) : json(nullptr)}};
}

// A missing probe becomes null, so the key is present in each move's JSON.
json optionalProbe(const std::optional<Probe>& probe) {
  return probe ? probeJson(*probe) : json(nullptr);
}

json movedJson(const ReviewedMove& move) {
  json best = nullptr;
  if (move.best) {
    best = probeJson(move.best->result);
    best["move"] = game::formatTurn(move.best->turn);
  }
  // Exactly one of slower_by and outside_reason can hold a value: the first for a judged move, the
  // second for one outside the tables.
  const bool judged = move.mark != ReviewMark::OutsideTables;
  return {{"number", move.number},
          {"side", game::sideName(move.turn.side)},
          {"move", game::formatTurn(move.turn)},
          {"position", game::formatPosition(move.position)},
          {"before", optionalProbe(move.before)},
          {"after", optionalProbe(move.after)},
          {"best", best},
          {"mark", reviewMarkName(move.mark)},
          {"slower_by", judged ? json(move.slowerBy) : json(nullptr)},
          {"outside_reason", judged ? json(nullptr) : json(move.outsideReason)}};
}

}  // namespace

// These names go into the JSON and also serve as class names in the SVG, so changing one affects
// readers of both.
const char* reviewMarkName(ReviewMark mark) {
  switch (mark) {
    case ReviewMark::Best:
      return "best";
    case ReviewMark::KeepsWin:
      return "keeps_win";
    case ReviewMark::KeepsLoss:
      return "keeps_loss";
    case ReviewMark::WinToDraw:
      return "win_to_draw";
    case ReviewMark::WinToLoss:
      return "win_to_loss";
    case ReviewMark::DrawToLoss:
      return "draw_to_loss";
    case ReviewMark::Forced:
      return "forced";
    // Shares the return after the switch, which gives any value outside the enumeration a name
    // too.
    case ReviewMark::OutsideTables:
      break;
  }
  return "outside_tables";
}

// Together with lostValue this divides the judged marks in two; OutsideTables belongs to neither,
// so a new mark has to be added to one of them to be counted.
bool keptValue(ReviewMark mark) {
  return mark == ReviewMark::Best || mark == ReviewMark::Forced || mark == ReviewMark::KeepsWin ||
         mark == ReviewMark::KeepsLoss;
}

bool lostValue(ReviewMark mark) {
  return mark == ReviewMark::WinToDraw || mark == ReviewMark::WinToLoss ||
         mark == ReviewMark::DrawToLoss;
}

// The share of judged moves that kept the position's value, from 0 to 1. With 20 moves, 4 of them
// outside the tables and 12 kept, it is 12 / 16 = 0.75. A slower win still counts as kept.
std::optional<double> SideSummary::accuracy() const {
  const int judged = moves - outsideTables;
  // With nothing judged there is no share to give, and the division below would be by zero.
  if (judged == 0) return std::nullopt;
  return static_cast<double>(kept) / judged;
}

ReviewGame reviewGameOf(const game::GameRecord& record, std::optional<int> foxWinsBelow) {
  game::Rules rules = game::recordRules(record);
  // A threshold given by the caller takes the place of the record's own.
  if (foxWinsBelow) rules = rules.withFoxWinsBelow(*foxWinsBelow);
  return {record.start, rules, record.turns};
}

ReviewGame reviewGameFromRecord(std::string_view text, std::optional<int> foxWinsBelow,
                                int number) {
  std::istringstream in{std::string(text)};
  try {
    game::RecordReader reader(in);
    while (const std::optional<game::GameRecord> record = reader.next()) {
      // Number 0 takes the first game; otherwise the first game bearing that number is used, and
      // later ones are not asked for.
      if (number == 0 || record->number == number) return reviewGameOf(*record, foxWinsBelow);
    }
  } catch (const game::RecordError& e) {
    throw RequestError::about(option::kRecord, e.what());
  }
  throw RequestError::about(option::kRecord, fmt::format("the record holds no game {}", number));
}

ReviewGame reviewGameFromMoves(const game::Position& start, const std::vector<std::string>& moves,
                               const game::Rules& rules) {
  // The length is checked before any move is played, so an overlong list costs no replay.
  if (moves.size() > static_cast<std::size_t>(game::kMostRecordedMoves))
    throw RequestError::about(option::kMoves,
                              fmt::format("more than {} moves", game::kMostRecordedMoves));
  game::Game game(start, rules);
  for (const std::string& move : moves) {
    // The number and side are taken before the move is tried, because a played move advances the
    // game and the error label must name the mover.
    const int number = game.movesPlayed() + 1;
    const game::Side side = game.toMove();
    std::optional<std::string> error;
    try {
      error = playWhole(game, game::parseSquareList(move));
    } catch (const game::NotationError& e) {
      // Unreadable notation joins the same path as an illegal move, so both errors carry the
      // move's number, side and text.
      error = e.what();
    }
    if (error)
      throw RequestError::about(option::kMoves, moveLabel(number, side, move) + ": " + *error);
  }
  // Returns the turns as the game recorded them, not the text that was given.
  return {start, rules, game.turns()};
}

ReviewGame reviewGameFromJson(const json& request) {
  requireObject(request);
  // A field that is null is treated like one that is absent, here and for the moves, the position
  // and the threshold.
  const json* record =
      request.contains(option::kRecord.field) && !request[option::kRecord.field].is_null()
          ? &request[option::kRecord.field]
          : nullptr;
  const json* moves =
      request.contains(option::kMoves.field) && !request[option::kMoves.field].is_null()
          ? &request[option::kMoves.field]
          : nullptr;
  const bool positioned =
      request.contains(option::kPosition.field) && !request[option::kPosition.field].is_null();
  if (record != nullptr) {
    if (moves != nullptr || positioned)
      throw RequestError::about(option::kRecord,
                                "give either a record or a position and its moves, not both");
    if (!record->is_string())
      throw RequestError::about(option::kRecord, "expected the text of a record file");
    // The threshold is passed on only if the request gives one; otherwise the default from
    // rulesFromJson would override the record's own rules.
    const bool asked = request.contains(option::kFoxWinsBelow.field) &&
                       !request[option::kFoxWinsBelow.field].is_null();
    return reviewGameFromRecord(
        record->get<std::string>(),
        asked ? std::optional<int>(rulesFromJson(request).foxWinsBelow) : std::nullopt);
  }
  if (moves == nullptr)
    throw RequestError::about(option::kMoves,
                              "expected the moves played, such as [\"e5-e4\", \"d2-d3\"], or a "
                              "record instead");
  // The elements are checked before the conversion to strings below, so a number among them gives
  // this message and not a library exception. An empty array passes and gives a game with no
  // moves.
  if (!moves->is_array() ||
      !std::all_of(moves->begin(), moves->end(), [](const json& m) { return m.is_string(); }))
    throw RequestError::about(option::kMoves,
                              "expected an array of moves in notation, such as [\"e5-e4\"]");
  // Moves given one by one come from no game with a limit: the tables know none either.
  return reviewGameFromMoves(positionFromJson(request), moves->get<std::vector<std::string>>(),
                             rulesFromJson(request).withMoveLimit(0));
}

// Replays the turns on a game of its own, so each one is checked again under the rules under
// review, which may differ from those it was recorded with. A turn that cannot be played ends the
// whole review with an error.
Review reviewGame(const solve::Tables& tables, const ReviewGame& played) {
  Review review{played.start, played.rules, {}, {}, {}};
  game::Game game(played.start, played.rules);
  std::vector<game::Position> seen;
  for (const game::Turn& turn : played.turns) {
    ReviewedMove move;
    move.number = game.movesPlayed() + 1;
    // The position must be copied before playWhole changes the game; judge and count both read the
    // mover from this copy.
    move.position = game.position();
    // Added before judging, since judge expects the list to end with the position the move was
    // made from.
    seen.push_back(move.position);
    if (const std::optional<std::string> error = playWhole(game, squaresOf(turn))) {
      throw RequestError::plain(
          moveLabel(move.number, move.position.toMove, game::formatTurn(turn)) + ": " + *error);
    }
    // The turn is read back from the game after it was played, so it is the game's own account of
    // the move.
    move.turn = game.turns().back();
    judge(tables, seen, game.position(), move);
    count(move.position.toMove == game::Side::Fox ? review.fox : review.geese, move);
    // The move is given away here, so judge and count have to come first.
    review.moves.push_back(std::move(move));
  }
  return review;
}

json reviewJson(const Review& review) {
  json moves = json::array();
  for (const ReviewedMove& move : review.moves)
    moves.push_back(movedJson(move));
  return {{"start", game::formatPosition(review.start)},
          {"fox_wins_below", review.rules.foxWinsBelow},
          {"rules", game::rulesText(review.rules)},
          {"moves", moves},
          {"summary", {{"geese", summaryJson(review.geese)}, {"fox", summaryJson(review.fox)}}},
          {"outside_tables", review.outsideTables()}};
}

namespace {

// The value a move left, from the geese's view.
std::optional<Probe> forGeese(const ReviewedMove& move) {
  // The stored value is the mover's, so it is turned round after a fox move. Without this the
  // chart would swing between win and loss at each turn.
  if (!move.after) return std::nullopt;
  return move.position.toMove == game::Side::Geese ? *move.after : negated(*move.after);
}

// Works one character at a time, so the ampersands it writes are not escaped again. Single quotes
// are left alone, which suits element text and attributes in double quotes.
std::string escapedXml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The chart's geometry, in SVG units. The y axis runs downwards, so the smallest y puts a geese
// win at the top.
struct Plot {
  static constexpr double kLeft = 90, kRight = 20, kWin = 70, kDraw = 160, kLoss = 250;
  static constexpr double kHeight = 300;
  double width = 0;
  double step = 0;

  // Each move gets 24 units, within limits of 480 and 4800: 10 moves are spread over 480 with a
  // step of 48, and 300 moves are squeezed into 4800 with a step of 16. The step is computed from
  // width, so width must stay declared before it. Counting at least one move avoids dividing by
  // zero.
  explicit Plot(std::size_t moves)
      : width(std::clamp(static_cast<double>(moves) * 24.0, 480.0, 4800.0) + kLeft + kRight),
        step((width - kLeft - kRight) / static_cast<double>(std::max<std::size_t>(moves, 1))) {}
  // The half step centres a point in its column: with a step of 48 the first lies at 90 + 24 =
  // 114.
  double x(std::size_t index) const { return kLeft + step * (static_cast<double>(index) + 0.5); }
  static double y(Value value) {
    return value == Value::Win ? kWin : value == Value::Loss ? kLoss : kDraw;
  }
};

std::string pointSvg(const ReviewedMove& move, double x) {
  const std::optional<Probe> value = forGeese(move);
  const std::string title =
      escapedXml(fmt::format("{}. {} {}: {}{}", move.number, game::sideName(move.position.toMove),
                             game::formatTurn(move.turn), reviewMarkName(move.mark),
                             value ? ", " + probeText(*value) + " for the geese" : ""));
  // A move without a value is drawn as a hollow circle at the height of a draw, where its look and
  // title set it apart from a real draw.
  if (!value) {
    return fmt::format(
        "<circle class=\"move outside_tables\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"white\" "
        "stroke=\"#999\"><title>{}</title></circle>\n",
        x, Plot::kDraw, title);
  }
  const double y = Plot::y(value->value);
  const char* colour = lostValue(move.mark) ? "#c53030" : "#2b6cb0";
  std::string out = fmt::format(
      "<circle class=\"move {}\" cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"4\" fill=\"{}\"><title>{}</title>"
      "</circle>\n",
      reviewMarkName(move.mark), x, y, colour, title);
  // The count is written away from the middle of the chart: above a win, at 70 - 8 = 62, and below
  // a loss, at 250 + 14 = 264. Draws and unknown distances get none.
  if (value->moves >= 0 && value->value != Value::Draw) {
    out += fmt::format(
        "<text class=\"moves\" x=\"{:.1f}\" y=\"{:.1f}\" text-anchor=\"middle\" "
        "font-size=\"9\">{}</text>\n",
        x, value->value == Value::Win ? y - 8 : y + 14, value->moves);
  }
  return out;
}

}  // namespace

// Builds the chart from back to front, as later SVG elements cover earlier ones: background and
// title, the three value lines, the curve, then the points.
std::string reviewSvg(const Review& review) {
  const Plot plot(review.moves.size());
  std::string svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{:.0f}\" height=\"{:.0f}\" "
      "font-family=\"sans-serif\" font-size=\"11\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      "<text x=\"{:.0f}\" y=\"24\" font-size=\"14\">the value after each move, for the geese "
      "(the moves to the end where the tables keep them)</text>\n",
      plot.width, Plot::kHeight, Plot::kLeft);
  const std::pair<Value, const char*> rows[] = {
      {Value::Win, "geese win"}, {Value::Draw, "draw"}, {Value::Loss, "fox wins"}};
  for (const auto& [value, label] : rows) {
    svg += fmt::format(
        "<line x1=\"{:.0f}\" x2=\"{:.0f}\" y1=\"{:.0f}\" y2=\"{:.0f}\" stroke=\"{}\"/>"
        "<text x=\"{:.0f}\" y=\"{:.0f}\" text-anchor=\"end\">{}</text>\n",
        Plot::kLeft, plot.width - Plot::kRight, Plot::y(value), Plot::y(value),
        value == Value::Draw ? "#888" : "#ddd", Plot::kLeft - 8, Plot::y(value) + 4, label);
  }
  std::string line;
  for (std::size_t i = 0; i < review.moves.size(); ++i) {
    // Moves without a value are skipped, so the curve joins the known points on either side of a
    // gap directly.
    if (const std::optional<Probe> value = forGeese(review.moves[i]))
      line +=
          fmt::format("{}{:.1f},{:.1f}", line.empty() ? "" : " ", plot.x(i), Plot::y(value->value));
  }
  // With no known value there is no curve to draw, and the element is left out.
  if (!line.empty())
    svg += fmt::format("<polyline points=\"{}\" fill=\"none\" stroke=\"#90cdf4\"/>\n", line);
  for (std::size_t i = 0; i < review.moves.size(); ++i)
    svg += pointSvg(review.moves[i], plot.x(i));
  return svg + "</svg>\n";
}

}  // namespace talvorn::requests
