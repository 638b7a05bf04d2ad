"""Bad input gives an exception with a clear message, never a crash."""

import random

import pytest
import talvorn

START = talvorn.START_POSITION
EMPTY = [-1] * 33


def board(**pieces):
    """A board of piece codes: square=code pairs given as s4=13 and so on."""
    codes = list(EMPTY)
    for square, code in pieces.items():
        codes[int(square[1:])] = code
    return codes


@pytest.mark.parametrize("position, options, error, message", [
    ([1, 2, 3], {"side": "fox"}, ValueError, "33 piece codes"),
    (["a"] * 33, {"side": "fox"}, TypeError, "square 0"),
    ([40000] + EMPTY[1:], {"side": "fox"}, ValueError, "16 bits"),
    ([2 ** 70] + EMPTY[1:], {"side": "fox"}, ValueError, "16 bits"),
    (None, {}, TypeError, "a position is"),
    ({"board": 1}, {}, TypeError, "a position is"),
    (b"..." * 11, {}, TypeError, "a position is"),
    ("xyz g", {}, talvorn.NotationError, "unexpected character"),
    (".../.F./......./......./GGGGGGG/GGG/GG g", {}, talvorn.NotationError, "row 7"),
    (".../.F./......./......./GGGGGGG/GGG/GGG", {}, ValueError, "which side"),
    (START, {"side": "fox"}, ValueError, "geese to move"),
    (board(s4=13), {}, ValueError, "side="),
    (START, {"side": "wolf"}, talvorn.NotationError, "not a side"),
    (board(s4=13), {"side": 2.5}, TypeError, "a side is"),
    (START, {"level": 40000}, ValueError, "level"),
    (START, {"level": "3"}, TypeError, "incompatible"),
    (START, {"barred_goose": "c5"}, ValueError, "go together"),
    (START, {"barred_goose": "d4", "barred_target": "d3"}, ValueError, "no goose on d4"),
    (START, {"barred_goose": "c5", "barred_target": "z9"}, talvorn.NotationError, "z9"),
    (START, {"held_geese": ["c5", "d5", "e5"]}, ValueError, "at most two"),
    (START, {"held_geese": "c5"}, TypeError, "sequence of geese"),
    (START, {"held_geese": [1.5]}, TypeError, "held_geese"),
    (START, {"time_limit": -1}, ValueError, "time_limit"),
    (START, {"time_limit": float("nan")}, ValueError, "time_limit"),
    (START, {"time_limit": "soon"}, TypeError, "incompatible"),
    # A game's position: restrictions the engine's side cannot use are refused, as by the server.
    (START, {"jumps_only": True}, ValueError,
     "^jumps_only applies only when the engine plays the fox$"),
    (START.replace(" g", " f"), {"held_geese": ["c5"]}, ValueError,
     "^barred_goose and held_geese apply only when the engine plays the geese$"),
    (START, {"side": "fox"}, ValueError, "^the position has the geese to move but side says fox$"),
])
def test_bad_move_requests_raise(position, options, error, message):
    with pytest.raises(error, match=message):
        talvorn.Engine().where_should_move(position, **options)


def test_piece_codes_pass_restrictions_to_the_engine_as_the_c_entry_does():
    codes = board(s4=13, s20=20, s21=21)
    result = talvorn.Engine().where_should_move(codes, side="geese", level=1, jumps_only=True)
    assert result.found


@pytest.mark.parametrize("codes, status", [
    (board(s4=0), talvorn.MoveStatus.NO_FOX),
    (board(s4=13, s16=13), talvorn.MoveStatus.SEVERAL_FOXES),
    # The fox in the corner of the top arm, hemmed in with no capture open.
    (board(s0=13, s1=1, s2=2, s3=3, s4=4, s8=8, s10=10, s9=9), talvorn.MoveStatus.NO_MOVE),
])
def test_a_board_the_engine_cannot_answer_gives_a_result_not_an_exception(codes, status):
    result = talvorn.Engine().where_should_move(codes, side="fox", level=2)
    assert result.status == status
    assert not result and result.move is None and result.score is None
    assert repr(result).startswith(f"MoveResult(status={status.name},")


@pytest.mark.parametrize("codes", [board(s4=0), board(s4=13, s5=13)])
def test_evaluating_a_board_without_exactly_one_fox_raises(codes):
    with pytest.raises(ValueError, match="exactly one fox"):
        talvorn.Engine().evaluate(codes, side="geese")


@pytest.mark.parametrize("action, error, message", [
    (lambda g: g.play("zz"), talvorn.NotationError, "zz"),
    (lambda g: g.play("c4-c3"), talvorn.IllegalMoveError, ""),  # the fox is to move
    (lambda g: g.play("d2-d5"), talvorn.IllegalMoveError, ""),
    (lambda g: g.play(123), TypeError, "a move is"),
    (lambda g: g.play([]), talvorn.IllegalMoveError, "no square"),
    (lambda g: g.play([99]), ValueError, "not a square"),
    (lambda g: g.stop_captures(), talvorn.IllegalMoveError, "no capture sequence"),
    (lambda g: g.play_engine("engine"), TypeError, "talvorn.Engine"),
    (lambda g: talvorn.Game.from_position(EMPTY), TypeError, "Position or its notation"),
    (lambda g: talvorn.Game(".../.F./......./......./GGGGGGG/GGG/GGG"), ValueError, "which side"),
    (lambda g: talvorn.Game(move_limit=-1), ValueError, "move_limit"),
    (lambda g: talvorn.read_records("game 1\nfox wolf 3\n"), talvorn.RecordError, ""),
    (lambda g: talvorn.write_records([1, 2]), TypeError, ""),
])
def test_bad_game_input_raises_and_leaves_the_game_as_it_was(action, error, message):
    game = talvorn.Game()
    game.play("c5-c4")
    before = (game.position(), game.turns())
    with pytest.raises(error, match=message):
        action(game)
    assert (game.position(), game.turns()) == before


def test_a_game_over_takes_no_more_moves():
    game = talvorn.Game(move_limit=1)
    game.play("c5-c4")
    assert game.is_over()
    with pytest.raises(talvorn.IllegalMoveError):
        game.play("d2-d3")
    with pytest.raises(talvorn.IllegalMoveError, match="over"):
        game.play_engine(talvorn.Engine())


def test_random_boards_and_options_never_break_the_engine():
    rng = random.Random(2024)
    engine = talvorn.Engine()
    statuses = set()
    for _ in range(1500):
        fill = rng.random()
        codes = [rng.choice([0, 3, 12, 14, 33, 100, 32767]) if rng.random() < fill
                 else rng.choice([-1, -5, -32768]) for _ in range(33)]
        codes[rng.randrange(33)] = 13
        result = engine.where_should_move(
            codes, side=rng.choice([0, 1, 2, -7, "fox", "geese"]),
            level=rng.choice([-1, 0, 1, 2, 3]), jumps_only=rng.random() < 0.2,
            geese_eval_mode=rng.choice([0, 1]), barred_goose=rng.choice([-1, 0, 3]),
            barred_target=rng.choice([-150, rng.randrange(-2, 35)]),
            held_geese=[rng.choice([-1, 0, 12])])
        statuses.add(result.status)
        if result.found:
            assert result.move == result.ranked[0]
            assert result.score == result.ranked[0].score
        value = engine.evaluate(codes, side=rng.choice(["fox", "geese"]),
                                search_depth=rng.randrange(-3, 8))
        assert value == value  # a number, not NaN
    assert statuses == {talvorn.MoveStatus.FOUND, talvorn.MoveStatus.NO_MOVE}
