/*
 * Answers a client's named requests, each a JSON object that comes back as a Reply, from single
 * searches on a position to games held between requests. Service::handle looks the name up in two
 * tables of functions, refuses fields the request does not take, runs the function and turns what
 * it throws into an error reply with a status. Functions of the first table work from the request
 * and a Context alone; those of the second get a HostedGame, found under the lock of Games and
 * then used under its own lock. The line functions at the end put handle behind a text protocol,
 * adding the id, the progress lines and the answer to a stop.
 */
#include "talvorn/requests/service.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/record.hpp"
#include "talvorn/game/session.hpp"
#include "talvorn/requests/answers.hpp"
#include "talvorn/requests/json_queries.hpp"
#include "talvorn/requests/json_text.hpp"
#include "talvorn/requests/perfect.hpp"
#include "talvorn/requests/review.hpp"
#include "talvorn/solve/tables.hpp"
#include "talvorn/version.h"

namespace talvorn::requests {

namespace {

using game::Side;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A request that names something that does not exist, such as a game that has ended.
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request that does not fit the game's state, such as a move when it is the engine's turn.
class Conflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the engine could not answer within the search time; asking again may succeed.
class OutOfTime : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kProtocolVersion = 1;

// ---- pieces of answers

json actionJson(const game::Action& a) {
  // The jumped square is read only when the action is a capture; for a plain step "over" is null,
  // so a client can tell the two apart by that field alone.
  return {{"from", a.from},
          {"to", a.to},
          {"over", a.isCapture() ? json(a.over) : json(nullptr)},
          {"notation", game::formatAction(a)}};
}

json turnJson(const game::Turn& turn) {
  json actions = json::array();
  for (const game::Action& a : turn.actions)
    actions.push_back(actionJson(a));
  return {{"side", game::sideName(turn.side)},
          {"notation", game::formatTurn(turn)},
          {"actions", actions}};
}

// None leaves the switch and gives a null pointer, from which no JSON string can be built. That is
// why outcomeJson tests outcome.over() before it calls this.
const char* winnerName(game::Winner winner) {
  switch (winner) {
    case game::Winner::Fox:
      return "fox";
    case game::Winner::Geese:
      return "geese";
    case game::Winner::Draw:
      return "draw";
    case game::Winner::None:
      break;
  }
  return nullptr;
}

json outcomeJson(const game::Outcome& outcome, int moves,
                 const game::Rules& rules = game::kStandardRules) {
  // An unfinished game has null for winner and reason and no "text" key at all, so a reader must
  // test "over" before it looks for the sentence.
  if (!outcome.over()) return {{"over", false}, {"winner", nullptr}, {"reason", nullptr}};
  // The reason is what follows the first space: in this example the space is at index 9, so
  // substr(10) gives "fox-trapped". Without a space, find gives npos, npos + 1 wraps to 0 and the
  // whole text is the reason.
  const std::string result = game::resultText(outcome);  // "geese-win fox-trapped"
  return {{"over", true},
          {"winner", winnerName(outcome.winner)},
          {"reason", result.substr(result.find(' ') + 1)},
          {"text", game::outcomeSentence(outcome, moves, rules)}};
}

// One character for each square, in the order of p.squares, so the index of a character in the
// string is the index of its square.
json positionSquares(const game::Position& p) {
  std::string squares;
  for (const game::Piece piece : p.squares)
    squares += piece == game::Piece::Fox ? 'F' : piece == game::Piece::Goose ? 'G' : '.';
  return squares;
}

std::vector<int> moveSquares(const json& request) {
  const std::string text = [&] {
    const auto it = request.find("move");
    if (it == request.end() || !it->is_string())
      throw RequestError::about(option::kMove, "expected a move such as \"c5-c4\" or \"d2xd4xf4\"");
    return it->get<std::string>();
  }();
  // The notation error is thrown again as a RequestError naming the field. Left as it was, it
  // would miss handle's catch for bad requests and could end up as an internal error.
  try {
    return game::parseSquareList(text);
  } catch (const game::NotationError& e) {
    throw RequestError::about(option::kMove, e.what());
  }
}

}  // namespace

// The perfect-play tables of one directory, a set for each rule set asked for, each opened when
// first asked for. Lookups may run from several threads at once: the tables lock what they share.
class TableShelf {
 public:
  explicit TableShelf(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // An empty directory stands for a server started without tables. perfectHint asks this first and
  // leaves its answer null, where tables() would throw NotFound.
  bool present() const { return !directory_.empty(); }

  const solve::Tables& tables(const game::Rules& rules, std::string_view request = "perfect") {
    if (directory_.empty())
      throw NotFound(fmt::format(
          "the {} request needs tables: start the program with --tables DIR (the directory "
          "talvorn solve wrote)",
          request));
    // The lock is held while a set is opened, so two threads asking for the same rules do not open
    // it twice: the second waits and finds it ready. The reference returned stays good after the
    // unlock, because sets_ owns the tables by pointer and nothing is removed from it.
    const std::lock_guard lock(mutex_);
    // operator[] makes an empty slot for rules not seen before. If openTables throws, the slot
    // stays null and the next request for those rules tries again.
    std::unique_ptr<solve::Tables>& set = sets_[game::rulesText(rules)];
    if (!set) set = openTables({directory_.string(), rules});
    return *set;
  }

 private:
  std::filesystem::path directory_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<solve::Tables>, std::less<>> sets_;
};

namespace {

// What a request may use besides its own fields and its game.
struct Context {
  // The members are references to what handle was given or owns, so a Context must not be kept
  // beyond the call it was made for.
  const ServiceLimits& limits;
  TableShelf& shelf;
  const std::atomic<bool>* cancel;  // set by whoever may stop the request's search, or null
  const PassCallback& onPass;       // told each finished pass of a search, when set
};

// ---- stateless requests

// Every search a client starts ends by the search time, whatever it is for, or sooner when the
// request's time_limit says so or its caller stops it.
StopCondition searchStop(const json& request, const Context& context) {
  // The smaller budget wins, so time_limit can shorten a search but never lengthen it: with a
  // search time of 10 seconds, asking for 60 gives 10 and asking for 2 gives 2. The clock starts
  // at this call, so time a request spent waiting for its game's lock does not count.
  std::chrono::duration<double> budget = context.limits.searchTime;
  if (const std::optional<double> asked = secondsField(request, option::kTimeLimit))
    budget = std::min(budget, std::chrono::duration<double>(*asked));
  return {Clock::now() + std::chrono::duration_cast<Clock::duration>(budget), context.cancel,
          context.onPass};
}

// A search stopped before it had scored any move plays nothing, and the client is told to ask
// again.
game::EngineTurn requireMove(game::EngineTurn turn) {
  // A turn that is not found although the search was not stopped passes through. The callers treat
  // that case themselves: playEngine as an internal error, hintHuman as a conflict.
  if (!turn.found && turn.stopped)
    throw OutOfTime(
        "the engine found no move before its search was stopped (by time_limit, a stop or the "
        "search time); nothing was played, ask again");
  return turn;
}

// The engine is local to the call, so no search state passes from one request to the next through
// it. The reply is ready text, and idAt marks where withId may put the line's id without parsing
// the text again.
Reply answerMove(const json& request, const Context& context) {
  const MoveQuery query = moveQueryFromJson(request);
  const MoveRequest engineRequest = buildMoveRequest(query);
  const StopCondition stop = searchStop(request, context);
  Engine engine;
  // The answer most requests ask for, many a second: written as text, with no tree between.
  AnswerText answer =
      moveAnswerText(query, engineRequest, engine.whereShouldMove(engineRequest, stop));
  return Reply::written(std::move(answer.text), answer.idAt);
}

// The context goes unused: an evaluation takes no time_limit, reports no passes and is not stopped
// by the cancel flag.
Reply answerEval(const json& request, const Context&) {
  const EvalQuery query = evalQueryFromJson(request);
  Engine engine;
  return {kStatusOk, evalAnswer(query, evaluate(engine, query))};
}

// The position stands alone, with no count of the moves before it, so the move limit is set to 0
// and the outcome is worded for 0 moves played.
Reply answerMoves(const json& request, const Context&) {
  const game::Rules rules = rulesFromJson(request).withMoveLimit(0);
  const game::Position position = positionFromJson(request, rules);
  const game::Game game(position, rules);
  json moves = json::array();
  for (const game::Turn& turn : game::legalTurns(game)) {
    // The first action tells whether the whole turn is a capture, and then each action counts as
    // one: d2xd4xf4 has two actions and gives 2, while c5-c4 gives 0.
    const std::size_t captures = turn.actions.front().isCapture() ? turn.actions.size() : 0;
    moves.push_back({{"notation", game::formatTurn(turn)}, {"captures", captures}});
  }
  return {kStatusOk,
          {{"position", game::formatPosition(position)},
           {"squares", positionSquares(position)},
           {"side", game::sideName(position.toMove)},
           {"moves", moves},
           {"outcome", outcomeJson(game.outcome(), 0, rules)}}};
}

// Nothing is kept between calls: the game is built from the request's position, one whole turn is
// played on it, and the position after it goes back for the client to send with its next request.
Reply answerPlay(const json& request, const Context&) {
  const game::Rules rules = rulesFromJson(request).withMoveLimit(0);
  const game::Position position = positionFromJson(request, rules);
  game::Game game(position, rules);
  if (game.over()) throw Conflict("the game is over in this position");
  if (const auto error = game::playMove(game, moveSquares(request)))
    throw RequestError::plain("illegal move: " + *error);
  std::string played;
  // The move may have ended on a jump from which the fox could go on. As the request stands for a
  // whole turn, the sequence is closed here, or the move is refused when the rules make the fox
  // continue.
  if (game.inCaptureSequence()) {
    if (!game.mayStopCaptures())
      throw RequestError::plain("illegal move: under these rules the fox must go on capturing");
    // The notation is taken while the sequence is still open, because currentTurn() is the turn in
    // progress; a turn already complete is read from the end of turns() in the other branch.
    played = game::formatTurn(game.currentTurn());
    game.stopCaptures();
  } else {
    played = game::formatTurn(game.turns().back());
  }
  return {kStatusOk,
          {{"position", game::formatPosition(game.position())},
           {"squares", positionSquares(game.position())},
           {"side", game::sideName(game.toMove())},
           {"played", played},
           {"outcome", outcomeJson(game.outcome(), game.movesPlayed(), rules)}}};
}

// The lines drawn are those the rules move along: without diagonals when they have none.
Reply answerBoard(const json& request, const Context&) {
  const game::Rules rules = rulesFromJson(request);
  json squares = json::array();
  json lines = json::array();
  for (int s = 0; s < kSquareCount; ++s) {
    squares.push_back({{"square", s},
                       {"name", game::squareName(s)},
                       {"column", game::squareColumn(s)},
                       {"row", game::squareRow(s)}});
    // Starting at s + 1 lists each line once, with the lower square first: the line between
    // squares 3 and 4 appears as [3, 4] and not again as [4, 3].
    for (int t = s + 1; t < kSquareCount; ++t) {
      // The test is for a fox's step, so a limit that binds the geese alone takes no line off the
      // board.
      if (game::adjacent(s, t) && game::stepAllowed(rules, game::Piece::Fox, s, t))
        lines.push_back({s, t});
    }
  }
  return {kStatusOk,
          {{"squares", squares},
           {"lines", lines},
           {"start", game::formatPosition(game::startPosition(rules))},
           {"fewest_geese", kFewestGeese},
           {"move_limit", game::kDefaultMoveLimit}}};
}

// ---- perfect play

Reply answerPerfect(const json& request, const Context& context) {
  // The request is read in full before the tables are looked for, so a malformed position is
  // reported as a bad request even on a server that has no tables.
  const game::Rules rules = rulesFromJson(request);
  const game::Position position = positionFromJson(request);
  const solve::Tables& tables = context.shelf.tables(rules);
  return {kStatusOk, perfectAnswerJson(tables, perfectAnswer(tables, position))};
}

Reply answerReview(const json& request, const Context& context) {
  const ReviewGame game = reviewGameFromJson(request);
  // The second argument puts this request's name in the error shown when there are no tables;
  // without it the message would speak of "perfect".
  return {kStatusOk, reviewJson(reviewGame(context.shelf.tables(game.rules, "review"), game))};
}

Reply answerRules(const json&, const Context&) {
  return {kStatusOk, rulesAnswer()};
}

Reply answerVersion(const json&, const Context&) {
  return {kStatusOk,
          {{"name", "talvorn"},
           {"version", TALVORN_VERSION_STRING},
           {"protocol", kProtocolVersion},
           {"requests", Service::requestNames()}}};
}

// ---- games

// A game the server holds for a client: the person's game against the engine, and what the
// engine last said.
struct HostedGame {
  // Held by handle from before the request's function runs until its answer is built, searches
  // included, so a second request on the same game waits for the first.
  std::mutex mutex;  // one request at a time on a game and its engines
  // Set once when the game is made and not changed after, so handle can read it for game/close
  // without taking the game's mutex.
  std::string id;
  game::Session play;
  // Null until the engine has moved, and null again once undoHuman takes back a whole turn. A hint
  // does not touch it.
  json lastReply;  // the engine's answer behind its last move
  // Guarded by the mutex of Games and not by this game's own: find writes it and the search for
  // idle or oldest games reads it, all under that lock.
  Clock::time_point lastUse;

  HostedGame(std::string gameId, game::Session session)
      : id(std::move(gameId)),
        play(std::move(session)),
        lastReply(nullptr),
        lastUse(Clock::now()) {}
};

// Turns are paired from the start of the game, whichever side began. Three turns give "1. a b" and
// "2. c": at i = 2 the number is 2 / 2 + 1 = 2, and there is no turn 3 to put beside it.
json moveListJson(const game::Game& game) {
  json lines = json::array();
  const auto& turns = game.turns();
  for (std::size_t i = 0; i < turns.size(); i += 2) {
    const std::string first = game::formatTurn(turns[i]);
    lines.push_back(i + 1 < turns.size()
                        ? fmt::format("{}. {} {}", i / 2 + 1, first, game::formatTurn(turns[i + 1]))
                        : fmt::format("{}. {}", i / 2 + 1, first));
  }
  return lines;
}

// The caller must hold the game's mutex, since the state is gathered from many separate reads that
// have to agree with each other.
json stateJson(const HostedGame& s) {
  const game::Game& g = s.play.game();
  const game::Position& p = g.position();
  json turns = json::array();
  for (const game::Turn& t : g.turns())
    turns.push_back(turnJson(t));
  // Stays empty when it is not the person's turn. The entries are single steps or jumps and not
  // whole turns, so during a capture sequence they are the next jumps.
  json legal = json::array();
  if (s.play.personToMove()) {
    for (const game::Action& a : g.legalActions())
      legal.push_back(actionJson(a));
  }
  // An open capture sequence counts as the last turn, though it is not finished; otherwise it is
  // the last complete turn, or null before the first one. The order matters, as turns() may still
  // be empty during the first sequence.
  const game::Turn* last = g.inCaptureSequence() ? &g.currentTurn()
                           : g.turns().empty()   ? nullptr
                                                 : &g.turns().back();
  json state = {
      {"game", s.id},
      {"human", game::sideName(s.play.person())},
      {"engine", game::sideName(s.play.engineSide())},
      {"level", s.play.options().level},
      {"geese_eval_mode", s.play.options().geeseEvalMode},
      {"allow_step_back", !s.play.options().barStepBack},
      {"max_moves", g.moveLimit()},
      {"fox_wins_below", g.foxWinsBelow()},
      {"start", game::formatPosition(g.start())},
      {"position", game::formatPosition(p)},
      {"squares", positionSquares(p)},
      {"to_move", game::sideName(g.toMove())},
      {"geese", p.gooseCount()},
      {"moves_played", g.movesPlayed()},
      {"turns", turns},
      {"move_list", moveListJson(g)},
      {"in_capture", g.inCaptureSequence()},
      {"legal", legal},
      {"last", last != nullptr ? turnJson(*last) : json(nullptr)},
      {"engine_reply", s.lastReply},
      {"outcome", outcomeJson(g.outcome(), g.movesPlayed(), g.rules())},
  };
  // Said only of a variant, so that a standard game's state reads as it always did.
  if (const std::string rules = game::rulesText(g.rules());
      rules != game::rulesText(game::kStandardRules))
    state["rules"] = rules;
  return state;
}

// Gives moveAnswer the query that a client would have sent for this position, so the answers
// inside a game are built from the same kind of input as those of the stateless request.
MoveQuery replyQuery(const game::Position& position, const game::EngineOptions& options) {
  MoveQuery query;
  query.position = position;
  query.level = options.level;
  query.geeseEvalMode = options.geeseEvalMode;
  return query;
}

void requireHumanTurn(const HostedGame& s) {
  // The end of the game is tested first, so a finished game is reported as finished whichever side
  // would be next.
  if (s.play.game().over()) throw Conflict("the game is over");
  if (!s.play.personToMove()) throw Conflict("it is the engine's turn");
}

// Plays only the person's move: the engine replies when the client sends game/engine. If the move
// leaves a capture sequence open, the turn goes on until another jump ends it or game/stop does.
json playHuman(HostedGame& s, const json& request, const Context&) {
  requireHumanTurn(s);
  if (const auto error = game::playMove(s.play.game(), moveSquares(request)))
    throw RequestError::plain("illegal move: " + *error);
  return stateJson(s);
}

json stopCaptures(HostedGame& s, const json&, const Context&) {
  if (!s.play.game().inCaptureSequence()) throw Conflict("there is no capture sequence to stop");
  if (!s.play.game().mayStopCaptures())
    throw Conflict("under these rules the fox must go on capturing");
  s.play.game().stopCaptures();
  return stateJson(s);
}

json playEngine(HostedGame& s, const json& request, const Context& context) {
  if (s.play.game().over()) throw Conflict("the game is over");
  if (!s.play.engineToMove()) throw Conflict("it is your turn, not the engine's");
  // Taken before the engine plays, because the game's position has changed by the time the answer
  // is written, and that answer describes the search from the old position.
  const game::Position before = s.play.game().position();
  // requireMove throws when the search was stopped too early, before lastReply is touched, so the
  // state still shows the earlier answer and the client can ask again.
  const game::EngineTurn turn = requireMove(s.play.playEngine(searchStop(request, context)));
  if (!turn.found) throw std::logic_error("the engine found no move in a game that goes on");
  // The details come from the first search of the turn. A turn of several jumps is shown whole
  // only under "played", which is added from the finished turn.
  s.lastReply =
      moveAnswer(replyQuery(before, s.play.options()), turn.firstRequest, turn.firstResult);
  s.lastReply["played"] = game::formatTurn(turn.turn);
  return stateJson(s);
}

json undoHuman(HostedGame& s, const json&, const Context&) {
  // Taking back an unfinished capture sequence leaves the engine's last move standing, so its
  // reply is kept. Taking back a whole turn of the person's clears the reply, which no longer
  // belongs to the position.
  switch (s.play.undo()) {
    case game::Session::Undone::Nothing:
      throw Conflict("there is no move of yours to take back");
    case game::Session::Undone::CaptureSequence:
      break;
    case game::Session::Undone::PersonsTurn:
      s.lastReply = nullptr;
      break;
  }
  return stateJson(s);
}

// What the tables say about the person's position, when the server has tables: the perfect
// answer (its order of moves heeding the positions the game has seen), or why there is none.
json perfectHint(const HostedGame& s, TableShelf& shelf) {
  // Both keys are present whatever happens, so missing tables cost the client the perfect answer
  // but not the engine's hint.
  json out = {{"perfect", nullptr}, {"perfect_note", nullptr}};
  if (!shelf.present()) return out;
  if (s.play.game().inCaptureSequence()) {
    out["perfect_note"] = "the tables value whole moves: ask again after the capture sequence";
    return out;
  }
  // Only TablesUnavailable becomes a note. Other exceptions go up to handle and fail the whole
  // hint.
  try {
    const game::Game& g = s.play.game();
    const solve::Tables& tables = shelf.tables(g.rules());
    out["perfect"] =
        perfectAnswerJson(tables, perfectAnswer(tables, g.position(), solve::positionsOf(g)));
  } catch (const TablesUnavailable& e) {
    out["perfect_note"] = e.what();
  }
  return out;
}

json hintHuman(HostedGame& s, const json& request, const Context& context) {
  requireHumanTurn(s);
  const StopCondition stop = searchStop(request, context);
  const game::Position before = s.play.game().position();
  const game::EngineTurn turn = requireMove(s.play.hint(stop));
  if (!turn.found) throw Conflict("the engine sees no move for you");
  json answer =
      moveAnswer(replyQuery(before, s.play.options()), turn.firstRequest, turn.firstResult);
  answer["played"] = game::formatTurn(turn.turn);
  json out = {{"game", s.id}, {"hint", game::formatTurn(turn.turn)}, {"answer", answer}};
  // Merges the two keys of perfectHint into the hint at the top level, beside "answer", where a
  // nested object would have given them a level of their own.
  out.update(perfectHint(s, context.shelf));
  return out;
}

json recordOf(HostedGame& s, const json&, const Context&) {
  game::GameRecord record = game::recordOf(s.play.game());
  // The engine's entry carries its level and the person's has level 0. Which of the two goes under
  // fox and which under geese follows from the side the person took.
  const game::Player engine{false, s.play.options().level};
  const game::Player person{true, 0};
  record.fox = s.play.person() == Side::Fox ? person : engine;
  record.geese = s.play.person() == Side::Geese ? person : engine;
  std::ostringstream out;
  game::writeRecords(out, std::span(&record, 1));
  return {{"game", s.id}, {"record", out.str()}};
}

json stateOf(HostedGame& s, const json&, const Context&) {
  return stateJson(s);
}

// The turns a game/new request lists, played from the start in order, so that a client whose game
// the server no longer holds (ended by --max-games, or a restarted server) can have it again. Each
// entry is one whole turn: a capture sequence listed short of its last jump stops there.
void playListedTurns(game::Game& game, const json& request) {
  const auto it = request.find(option::kMoves.field);
  if (it == request.end()) return;
  if (!it->is_array())
    throw RequestError::about(option::kMoves, "expected a list of moves such as [\"c5-c4\"]");
  // Entries are played strictly in order and errors number them from 1. The first bad one throws,
  // and as handle calls this before the game is stored, a list that fails halfway leaves no game
  // behind.
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& entry = (*it)[i];
    const std::string where = fmt::format("move {}", i + 1);
    if (!entry.is_string())
      throw RequestError::about(option::kMoves,
                                where + ": expected a move such as \"c5-c4\" or \"d2xd4xf4\"");
    if (game.over())
      throw RequestError::about(option::kMoves, fmt::format("{} ({}): the game is already over",
                                                            where, entry.get<std::string>()));
    std::vector<int> squares;
    try {
      squares = game::parseSquareList(entry.get<std::string>());
    } catch (const game::NotationError& e) {
      throw RequestError::about(option::kMoves, fmt::format("{}: {}", where, e.what()));
    }
    if (const auto error = game::playMove(game, squares))
      throw RequestError::about(option::kMoves, fmt::format("{} ({}): illegal: {}", where,
                                                            entry.get<std::string>(), *error));
    if (game.inCaptureSequence()) game.stopCaptures();
  }
}

// A game's id is all a client needs to take over its game: drawn from the system's random source
// every time, never from a generator whose next draws follow from one seed.
std::string newGameId() {
  std::random_device source("/dev/urandom");
  std::uint64_t words[2] = {};
  // Two draws of 32 bits fill each word. The cast comes before the shift because shifting a 32-bit
  // value by 32 is undefined. The padding in the format keeps leading zeros, so an id has 32 hex
  // digits whatever was drawn.
  for (std::uint64_t& word : words)
    word = (std::uint64_t{source()} << 32) | source();
  return fmt::format("{:016x}{:016x}", words[0], words[1]);
}

}  // namespace

// ---- the games in play

struct Service::Games {
  explicit Games(ServiceLimits gameLimits) : limits(gameLimits) {}

  std::shared_ptr<HostedGame> create(const GameSettings& g, game::Game started) {
    auto session = std::make_shared<HostedGame>(
        newGameId(), game::Session(std::move(started), g.human, g.options));
    const std::lock_guard lock(mutex);
    // Idle games go before the table is measured, so a game still in use is not given up while an
    // expired one takes its place.
    forgetIdle();
    // A full table gives up its least recently used game: most likely a page closed long ago.
    while (!sessions.empty() && sessions.size() >= limits.maxGames) {
      const auto oldest = std::min_element(
          sessions.begin(), sessions.end(),
          [](const auto& a, const auto& b) { return a.second->lastUse < b.second->lastUse; });
      // This drops the table's share of the game only. A request still running on it holds its own
      // shared_ptr and finishes, though later requests no longer find the id.
      sessions.erase(oldest);
    }
    sessions[session->id] = session;
    return session;
  }

  std::shared_ptr<HostedGame> find(const json& request) {
    requireObject(request);
    const auto it = request.find("game");
    if (it == request.end() || !it->is_string())
      throw RequestError("{0}: expected the id that game/new gave", {option::kGame});
    // Covers the lookup alone: it is released on return, before handle takes the game's own mutex,
    // so a long search in one game does not hold up requests to the others.
    const std::lock_guard lock(mutex);
    // Comes before the lookup, so a request that arrives after the idle time does not bring its
    // game back to life.
    forgetIdle();
    const auto found = sessions.find(it->get<std::string>());
    if (found == sessions.end())
      throw NotFound("no game " + it->get<std::string>() + " (it may have ended or timed out)");
    found->second->lastUse = Clock::now();
    return found->second;
  }

  void close(const std::string& id) {
    const std::lock_guard lock(mutex);
    sessions.erase(id);
  }

  std::size_t count() const {
    const std::lock_guard lock(mutex);
    return sessions.size();
  }

  // The caller must already hold the mutex; locking it again here would be undefined for a
  // std::mutex. It runs from create and find, so between such calls count() may still include
  // games past their idle time.
  void forgetIdle() {
    const Clock::time_point now = Clock::now();
    std::erase_if(sessions,
                  [&](const auto& entry) { return now - entry.second->lastUse > limits.idle; });
  }

  ServiceLimits limits;
  // Guards sessions and the lastUse of each game in it. Mutable so that count(), which is const,
  // can lock it.
  mutable std::mutex mutex;
  std::map<std::string, std::shared_ptr<HostedGame>> sessions;
};

namespace {

using Stateless = Reply (*)(const json&, const Context&);
using OnGame = json (*)(HostedGame&, const json&, const Context&);

using Fields = std::span<const std::string_view>;

// One row ties a name to its function and its fields, so a request added to the table is
// dispatched, checked and listed by requestNames without further code.
struct StatelessEntry {
  const char* name;
  Stateless answer;
  Fields fields;
};
struct GameEntry {
  const char* name;
  OnGame answer;
  Fields fields;
};

// The fields each request takes, besides the framing's id and request name: any other is refused,
// so that a misspelt option never passes for its default.
using namespace option;
constexpr std::string_view kMoveFields[] = {
    kPosition.field,  kSide.field,          kLevel.field,
    kJumpsOnly.field, kBarredGoose.field,   kBarredTarget.field,
    kHeldGeese.field, kGeeseEvalMode.field, kTimeLimit.field};
constexpr std::string_view kEvalFields[] = {kPosition.field, kSide.field, kLevel.field,
                                            kGeeseEvalMode.field};
constexpr std::string_view kPositionFields[] = {kPosition.field, kSide.field, kRules.field};
constexpr std::string_view kPlayFields[] = {kPosition.field, kSide.field, kMove.field,
                                            kRules.field};
constexpr std::string_view kPerfectFields[] = {kPosition.field, kSide.field, kFoxWinsBelow.field,
                                               kRules.field};
constexpr std::string_view kReviewFields[] = {kRecord.field, kPosition.field,     kSide.field,
                                              kMoves.field,  kFoxWinsBelow.field, kRules.field};
constexpr std::string_view kNewGameFields[] = {
    kHuman.field,         kLevel.field,    kPosition.field,     kSide.field,  kGeeseEvalMode.field,
    kAllowStepBack.field, kMaxMoves.field, kFoxWinsBelow.field, kMoves.field, kRules.field};
constexpr std::string_view kBoardFields[] = {kRules.field};
constexpr std::string_view kGameFields[] = {kGame.field};
constexpr std::string_view kGameMoveFields[] = {kGame.field, kMove.field};
constexpr std::string_view kGameSearchFields[] = {kGame.field, kTimeLimit.field};

// The order here is the order in which requestNames lists them. An empty field list, as for
// "rules" and "version", means that no field of the request's own is accepted.
constexpr StatelessEntry kStateless[] = {
    {"move", answerMove, kMoveFields},
    {"eval", answerEval, kEvalFields},
    {"moves", answerMoves, kPositionFields},
    {"play", answerPlay, kPlayFields},
    {"perfect", answerPerfect, kPerfectFields},
    {"review", answerReview, kReviewFields},
    {"board", answerBoard, kBoardFields},
    {"rules", answerRules, {}},
    {"version", answerVersion, {}},
};

// These functions are called with the game's mutex held, so they must not lock it themselves.
constexpr GameEntry kOnGame[] = {
    {"game/state", stateOf, kGameFields},     {"game/move", playHuman, kGameMoveFields},
    {"game/stop", stopCaptures, kGameFields}, {"game/engine", playEngine, kGameSearchFields},
    {"game/undo", undoHuman, kGameFields},    {"game/hint", hintHuman, kGameSearchFields},
    {"game/record", recordOf, kGameFields},
};

// These two stand outside the tables because they do not fit the row's shape: game/new has no game
// yet to be handed, and game/close removes one from the table and does not work on it.
constexpr const char* kNewGame = "game/new";
constexpr const char* kCloseGame = "game/close";

Reply errorReply(int status, const std::string& message) {
  return {status, {{"error", message}}};
}

}  // namespace

Service::Service(ServiceLimits limits, std::filesystem::path tables)
    : limits_(limits),
      games_(std::make_unique<Games>(limits)),
      shelf_(std::make_unique<TableShelf>(std::move(tables))) {}
// Defaulted here, after Games and TableShelf are complete, because a std::unique_ptr needs the
// full type to delete what it owns.
Service::~Service() = default;

std::size_t Service::gameCount() const {
  return games_->count();
}

const std::vector<std::string>& Service::requestNames() {
  // Built on the first call and shared afterwards; the language makes that first call single even
  // when several threads arrive together.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const StatelessEntry& e : kStateless)
      all.emplace_back(e.name);
    all.emplace_back(kNewGame);
    for (const GameEntry& e : kOnGame)
      all.emplace_back(e.name);
    all.emplace_back(kCloseGame);
    return all;
  }();
  return names;
}

std::string Service::requestList() {
  constexpr std::size_t kWidth = 76;
  std::string text;
  std::size_t line = 0;
  for (const std::string& name : requestNames()) {
    const std::string item = name + (name == requestNames().back() ? "" : ",");
    // The count leaves out the two-space indent, so lines can reach 78 characters. After 66
    // characters, "game/new," fits, as 66 + 1 + 9 = 76; after 70 it starts a new line. An item
    // wider than the limit still gets a line, because the test needs line > 0.
    if (line > 0 && line + 1 + item.size() > kWidth) {
      text += "\n  ";
      line = 0;
    } else if (line > 0) {
      text += ' ';
      ++line;
    }
    text += item;
    line += item.size();
  }
  return "  " + text;
}

Reply Service::handle(std::string_view name, const json& request, const std::atomic<bool>* cancel,
                      const PassCallback& onPass) {
  try {
    requireObject(request);
    const Context context{limits_, *shelf_, cancel, onPass};
    for (const StatelessEntry& e : kStateless) {
      if (name != e.name) continue;
      requireKnownFields(request, name, e.fields);
      return e.answer(request, context);
    }
    if (name == kNewGame) {
      requireKnownFields(request, name, kNewGameFields);
      const GameSettings settings = gameSettingsFromJson(request);
      game::Game started(settings.start, settings.rules);
      // The listed moves are played on a local game first; create stores it under an id only when
      // all of them were legal.
      playListedTurns(started, request);
      const std::shared_ptr<HostedGame> session = games_->create(settings, std::move(started));
      const std::lock_guard lock(session->mutex);
      return {kStatusOk, stateJson(*session)};
    }
    if (name == kCloseGame) {
      requireKnownFields(request, name, kGameFields);
      // The game's own mutex is not taken, so a game can be closed while a search runs on it. find
      // is still used, so that closing an unknown id is reported as not found.
      const std::shared_ptr<HostedGame> session = games_->find(request);
      games_->close(session->id);
      return {kStatusOk, {{"game", session->id}, {"closed", true}}};
    }
    for (const GameEntry& e : kOnGame) {
      if (name != e.name) continue;
      requireKnownFields(request, name, e.fields);
      const std::shared_ptr<HostedGame> session = games_->find(request);
      // Declared after session on purpose of order: locals are destroyed in reverse, so the mutex
      // is unlocked before the last reference may go. If the game was dropped from the table
      // meanwhile, that reference destroys the mutex too.
      const std::lock_guard lock(session->mutex);
      return {kStatusOk, e.answer(*session, request, context)};
    }
    return errorReply(kStatusNotFound, "no request named '" + std::string(name) + "'");
  } catch (const RequestError& e) {
    return errorReply(kStatusBadRequest, e.what());
  } catch (const TablesUnavailable& e) {
    return errorReply(kStatusNotFound, e.what());  // a sound request: the tables lack what it needs
  } catch (const NotFound& e) {
    return errorReply(kStatusNotFound, e.what());
  } catch (const Conflict& e) {
    return errorReply(kStatusConflict, e.what());
  } catch (const OutOfTime& e) {
    return errorReply(kStatusUnavailable, e.what());
  } catch (const std::exception& e) {
    // Must stay the last catch: handlers are tried in order and the types above derive from
    // std::exception, so placed earlier this one would turn a conflict or a missing game into an
    // internal error.
    return errorReply(kStatusInternal, std::string("internal error: ") + e.what());
  }
}

std::string replyText(const Reply& reply) {
  return reply.text.empty() ? reply.body.dump() : reply.text;
}

json parseRequest(std::string_view text) {
  RequestText read = readRequestText(text);
  if (read.error) throw RequestError::plain(*read.error);
  // The move has to be written out, because returning a member of a local object would otherwise
  // copy it.
  return std::move(read.body);
}

namespace {

// A line has no status beside it, so here the status goes inside the object, where errorReply
// keeps it apart from the body.
json errorAnswer(int status, const std::string& message) {
  return {{"error", message}, {"status", status}};
}

}  // namespace

std::string lineErrorAnswer(const std::string& message) {
  json out = errorAnswer(kStatusBadRequest, message);
  // The id is null as there is no parsed request to take one from, but the key is still there for
  // a client that expects it in each answer.
  out["id"] = nullptr;
  return out.dump();
}

std::string lineTooLongAnswer() {
  return lineErrorAnswer(fmt::format("the line is longer than {} bytes", kMaxRequestBytes));
}

bool isStopLine(std::string_view text) {
  const RequestText read = readRequestText(text);
  // Text that does not parse or is not an object is no stop line; answerLine has the error answers
  // for both.
  if (read.error || !read.body.is_object()) return false;
  const auto name = read.body.find("request");
  return name != read.body.end() && *name == kStopRequest;
}

// Expects text for which isStopLine was true, since the body is used as an object without another
// test.
std::string stopAnswerLine(std::string_view text, bool stoppedSearch) {
  const RequestText read = readRequestText(text);
  json out;
  try {
    requireKnownFields(read.body, kStopRequest, {});
    out = {{"stopped", stoppedSearch}};
  } catch (const RequestError& e) {
    out = errorAnswer(kStatusBadRequest, e.what());
  }
  // The test comes first because read.body is const, and reading a missing key of a const
  // nlohmann::json object is undefined.
  out["id"] = read.body.contains("id") ? read.body["id"] : json(nullptr);
  return writeAnswer(out, out["id"].is_number() ? read.idText : std::nullopt);
}

namespace {

// Whether a line asks for its searches' passes; the field is the line's, as its id is, and no
// request's own.
bool progressAsked(const json& request) {
  // Throws before Service::handle is entered, so it is answerLine that catches the error and
  // answers it.
  const auto it = request.find(kProgressField);
  if (it == request.end()) return false;
  if (!it->is_boolean())
    throw RequestError::plain(fmt::format("{}: expected true or false", kProgressField));
  return it->get<bool>();
}

// A reply written as text, with the line's id in its place.
std::string withId(const Reply& reply, const json& id, const std::optional<std::string>& idText) {
  std::string line;
  line.reserve(reply.text.size() + 32);
  // A numeric id goes in front: "{\"move\":1}" with id text 7 becomes "{\"id\":7,\"move\":1}", the
  // reply being copied from index 1 to skip its own brace.
  if (idText) {
    line.append("{\"id\":").append(*idText).push_back(',');
    line.append(reply.text, 1);
    return line;
  }
  // Other ids are placed at idAt, followed by a comma, so idAt must point at the start of a
  // member. A string is escaped on the way in; null and the rest are written by dump().
  line.append(reply.text, 0, reply.idAt);
  line.append("\"id\":");
  if (id.is_string()) {
    appendJsonString(line, id.get_ref<const std::string&>());
  } else {
    line.append(id.dump());
  }
  line.push_back(',');
  line.append(reply.text, reply.idAt);
  return line;
}

// The request handled as the line asks: with a line for each finished pass when it asks for
// them.
Reply handleLine(Service& service, const std::string& name, const json& request,
                 const std::atomic<bool>* cancel, const LineSink& progressLine, const json& id,
                 const std::optional<std::string>& idText) {
  if (!request.contains(kProgressField)) return service.handle(name, request, cancel);
  const bool asked = progressAsked(request);
  // Works on a copy because the progress field must go: it is not in any request's field list, so
  // handle would refuse it. A line without the field skips the copy.
  json rest = request;
  rest.erase(kProgressField);
  if (!asked || !progressLine) return service.handle(name, rest, cancel);
  // Captures by reference, which holds because the callback is handed to handle and the id, its
  // text and the sink all outlive that call. The id in each progress line lets the client match it
  // to its request.
  const PassCallback onPass = [&](const PassProgress& progress) {
    progressLine(writeAnswer({{"id", id}, {"progress", progressAnswer(progress)}}, idText));
  };
  return service.handle(name, rest, cancel, onPass);
}

}  // namespace

std::string answerLine(Service& service, std::string_view text, const std::atomic<bool>* cancel,
                       const LineSink& progressLine) {
  const RequestText read = readRequestText(text);
  const json& request = read.body;
  const json id = request.is_object() && request.contains("id") ? request["id"] : json(nullptr);
  // A number goes back as the text read with it, since a parsed number may print differently:
  // nlohmann::json writes 1e2 as 100.0.
  const std::optional<std::string> idText = id.is_number() ? read.idText : std::nullopt;
  json out;
  const auto name = request.is_object() ? request.find("request") : request.end();
  // The order of these tests matters: a parse error is reported as itself before the body is
  // judged, and name is looked at only once the body is known to be an object.
  if (read.error) {
    out = errorAnswer(kStatusBadRequest, *read.error);
  } else if (!request.is_object()) {
    out = errorAnswer(kStatusBadRequest, "the request must be a JSON object");
  } else if (name == request.end() || !name->is_string()) {
    out =
        errorAnswer(kStatusBadRequest, "request: expected the name of a request, such as \"move\"");
  } else {
    try {
      const Reply reply =
          handleLine(service, name->get<std::string>(), request, cancel, progressLine, id, idText);
      // A reply already written as text returns here with its id spliced in. The rest go on as a
      // tree and get the id below.
      if (reply.status == kStatusOk && !reply.text.empty()) return withId(reply, id, idText);
      // A status other than OK comes from errorReply, which sets "error", so the key can be read
      // from the const body. It is rebuilt with the status inside, as the line has no other place
      // for it.
      out = reply.status == kStatusOk ? reply.body : errorAnswer(reply.status, reply.body["error"]);
    } catch (const RequestError& e) {
      out = errorAnswer(kStatusBadRequest, e.what());
    }
  }
  out["id"] = id;
  return writeAnswer(out, idText);
}

}  // namespace talvorn::requests
