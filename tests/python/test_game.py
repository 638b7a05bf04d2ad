"""The game through the module: random games checked by the talvorn command, draws, undo, records
and the engine as a player."""

import pickle
import random
import subprocess

import pytest
import talvorn


def random_game(seed, move_limit=talvorn.Game().move_limit, stop_chance=0.3):
    """A game of random legal moves; a capture sequence is sometimes stopped early."""
    rng = random.Random(seed)
    game = talvorn.Game(move_limit=move_limit)
    starts = []
    while not game.is_over():
        if game.in_capture_sequence and rng.random() < stop_chance:
            game.stop_captures()
            continue
        if not game.in_capture_sequence:
            starts.append(game.position())
        game.play(rng.choice(game.legal_moves()))
    return game, starts


def replay_with_command(command, records, tmp_path):
    path = tmp_path / "games.txt"
    path.write_text(talvorn.write_records(records), encoding="utf-8")
    return subprocess.run([command, "replay", "--no-color", str(path)], capture_output=True,
                          text=True, timeout=60)


def command_legal_moves(command, position):
    side = "fox" if position.to_move == talvorn.Side.FOX else "geese"
    run = subprocess.run([command, "play", "--no-color", "--human", side, "--position",
                          position.notation], input="moves\nquit\n", capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    line = next(l for l in run.stdout.splitlines() if "legal moves:" in l)
    # The command lists whole turns, each capture sequence once for every place to stop; the
    # first jumps and the steps are the turns of one action.
    turns = line.split("legal moves:")[1].split()
    return {turn for turn in turns if turn.count("x") + turn.count("-") == 1}


def test_random_games_are_replayed_by_the_command_with_the_same_results(command, tmp_path):
    games = [random_game(seed, move_limit)[0] for seed, move_limit in
             [(1, 200), (2, 200), (3, 30), (4, 0), (5, 60), (6, 200)]]
    records = [game.to_record(number=n) for n, game in enumerate(games, start=1)]
    run = replay_with_command(command, records, tmp_path)
    assert run.returncode == 0, run.stderr
    for game in games:
        description = game.result().description
        sentence = description[0].upper() + description[1:]
        assert f"{sentence}, after {game.moves_played} moves." in run.stdout


def test_the_command_refuses_a_record_whose_result_the_moves_do_not_give(command, tmp_path):
    game, _ = random_game(3, move_limit=30)
    text = str(game.to_record()).replace("result draw move-limit", "result fox-win few-geese")
    (tmp_path / "games.txt").write_text(text, encoding="utf-8")
    run = subprocess.run([command, "replay", str(tmp_path / "games.txt")], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode != 0
    with pytest.raises(talvorn.RecordError, match="result"):
        talvorn.read_records(text)


def test_legal_moves_agree_with_the_command(command):
    _, starts = random_game(11)
    rng = random.Random(5)
    for position in rng.sample(starts[1:], 8) + [starts[0]]:
        expected = command_legal_moves(command, position)
        assert set(talvorn.Game.from_position(position).legal_moves()) == expected, position


@pytest.mark.parametrize("moves, winner, reason", [
    # The geese step to and fro and the fox answers in kind: the start stands a third time.
    (["c5-c4", "d2-d3", "c4-c5", "d3-d2"] * 2, talvorn.Winner.DRAW, talvorn.EndReason.REPETITION),
    (["c5-c4", "d2-d3", "c4-c5", "d3-d2", "e5-e4"], None, None),
])
def test_repetition(moves, winner, reason):
    game = talvorn.Game()
    for move in moves:
        game.play(move)
    assert game.result().winner == winner
    assert game.result().reason == reason
    assert game.is_over() == (winner is not None)


@pytest.mark.parametrize("fox_wins_below, over", [(3, True), (2, False)])
def test_a_smaller_variant_ends_when_fewer_geese_remain_than_it_says(fox_wins_below, over):
    three_geese = ".../.../......./...F.../G..G.../.../G.. f"
    assert talvorn.Game(three_geese).result().description == (
        "the fox wins: fewer than 8 geese remain")
    game = talvorn.Game(three_geese, fox_wins_below=fox_wins_below)
    assert game.fox_wins_below == fox_wins_below and not game.is_over()
    game.play("d4xd6")
    assert game.is_over() == over
    if over:
        assert game.result().reason == talvorn.EndReason.FEW_GEESE
        assert game.result().description == "the fox wins: fewer than 3 geese remain"
    else:
        assert game.to_move == talvorn.Side.GEESE and game.legal_moves()


@pytest.mark.parametrize("make", [
    lambda: talvorn.Game(fox_wins_below=4, move_limit=40),
    lambda: talvorn.Game(rules="fifteen lines=orthogonal", fox_wins_below=6, move_limit=40),
])
def test_a_variant_game_is_recorded_and_pickled_by_its_threshold(make):
    game = make()
    engine = talvorn.Engine()
    while not game.is_over():
        game.play_engine(engine, level=1)
    record = game.to_record(fox=talvorn.Player(level=1), geese=talvorn.Player(level=1))
    assert f" fox-wins-below={game.fox_wins_below}\n" in str(record)
    [read_back] = talvorn.read_records(talvorn.write_records([record]))
    replayed = read_back.replay()
    assert replayed.rules == game.rules and replayed.fox_wins_below == game.fox_wins_below
    assert replayed.turns() == game.turns() and replayed.result() == game.result()
    again = pickle.loads(pickle.dumps(game))
    assert again.rules == game.rules and again.turns() == game.turns()


def test_bad_variants_raise():
    for bad in (0, 14):
        with pytest.raises(ValueError, match="fox_wins_below"):
            talvorn.Game(fox_wins_below=bad)
        with pytest.raises(ValueError, match="fox_wins_below"):
            talvorn.Game.from_position(talvorn.START_POSITION, fox_wins_below=bad)


@pytest.mark.parametrize("limit, moves, over", [(3, 3, True), (3, 2, False), (0, 40, False)])
def test_move_limit(limit, moves, over):
    rng = random.Random(limit * 100 + moves)
    game = talvorn.Game(move_limit=limit)
    while game.moves_played < moves:
        if game.in_capture_sequence:
            game.stop_captures()
        else:
            game.play(rng.choice(game.legal_moves()))
    assert game.is_over() == over
    if over:
        assert game.result().reason == talvorn.EndReason.MOVE_LIMIT
        with pytest.raises(talvorn.IllegalMoveError):
            game.play(game.legal_moves()[0] if game.legal_moves() else "c5-c4")


def test_a_capture_sequence_is_played_jump_by_jump_or_whole_and_undone():
    start = ".../.F./...G.../..G..../G.....G/GGG/GGG f"
    whole = talvorn.Game.from_position(start)
    whole.play("d2xd4xb4")
    assert whole.turns() == ["d2xd4xb4"]
    assert not whole.in_capture_sequence

    stepwise = talvorn.Game.from_position(start)
    stepwise.play("d2xd4")
    assert stepwise.in_capture_sequence
    assert stepwise.to_move == talvorn.Side.FOX
    assert stepwise.legal_moves() == ["d4xb4"]
    stepwise.play("b4")
    assert stepwise.position() == whole.position()
    assert stepwise.undo()
    assert stepwise.position() == talvorn.Position(start)
    assert not stepwise.undo()


def test_the_engine_plays_whole_turns_and_its_games_replay(command, tmp_path):
    game = talvorn.Game(move_limit=24)
    fox, geese = talvorn.Engine(), talvorn.Engine()
    while not game.is_over():
        engine = fox if game.to_move == talvorn.Side.FOX else geese
        turn = game.play_engine(engine, level=2)
        assert turn.found and turn.move == game.turns()[-1]
    record = game.to_record(fox=talvorn.Player(level=2), geese=talvorn.Player(level=2))
    [read_back] = talvorn.read_records(str(record))
    assert read_back == record
    assert read_back.replay().position() == game.position()
    run = replay_with_command(command, [record], tmp_path)
    assert run.returncode == 0, run.stderr


def test_the_engine_as_a_player_asks_what_a_direct_request_asks():
    game = talvorn.Game()
    turn = game.play_engine(talvorn.Engine(), level=3)
    direct = talvorn.Engine().where_should_move(talvorn.START_POSITION, level=3)
    assert turn.move == direct.notation
    assert turn.score == direct.score
    assert turn.evaluations == direct.evaluations


def test_records_round_trip_through_text():
    games = [random_game(seed, 40)[0] for seed in (21, 22)]
    records = [g.to_record(number=n, seed=n * 7, opening=2,
                           fox=talvorn.Player(human=True), geese=talvorn.Player(level=4))
               for n, g in enumerate(games, start=1)]
    text = talvorn.write_records(records)
    assert talvorn.read_records(text) == records
    replayed = records[1].replay(turns=5)
    assert replayed.moves_played == 5
    assert replayed.turns() == records[1].turns[:5]
