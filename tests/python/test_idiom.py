"""The module as a Python user expects it: moves as objects, the board drawn by str(), positions
and games that pickle, and one-line errors for a wrong keyword or level."""

import copy
import pickle

import pytest
import talvorn

# The fox on d2 can jump d3 and then d5: a capture sequence that stays open after the first jump.
DOUBLE_JUMP = ".../.F./...G.../......./...G.../.../... f"


def test_move_objects_are_the_legal_moves_in_the_same_order():
    game = talvorn.Game()
    objects = game.legal_move_objects()
    assert [m.notation for m in objects] == game.legal_moves()
    assert [str(m) for m in objects] == game.legal_moves()
    assert all(m.side == talvorn.Side.GEESE and not m.is_capture for m in objects)


@pytest.mark.parametrize("position, notation, squares, names, captures", [
    (DOUBLE_JUMP, "d2xd4", [4, 16], ["d2", "d4"], [9]),
    (DOUBLE_JUMP, "d2-c1", [4, 0], ["d2", "c1"], []),
    (talvorn.START_POSITION, "a5-a4", [20, 13], ["a5", "a4"], []),
])
def test_a_move_knows_its_squares_and_captures(position, notation, squares, names, captures):
    game = talvorn.Game(position, fox_wins_below=1)
    move = next(m for m in game.legal_move_objects() if m.notation == notation)
    assert (move.squares, move.square_names, move.captures) == (squares, names, captures)
    assert (move.from_square, move.to_square) == (squares[0], squares[-1])
    assert move.is_capture == bool(captures)
    assert repr(move) == f"Move('{notation}')"


def test_play_takes_a_move_object_as_it_takes_the_notation():
    by_object, by_text = talvorn.Game(), talvorn.Game()
    for _ in range(6):
        move = by_object.legal_move_objects()[-1]
        by_object.play(move)
        by_text.play(move.notation)
    assert by_object.position() == by_text.position()
    assert by_object.turns() == by_text.turns()
    assert [t.notation for t in by_object.turn_objects()] == by_object.turns()


def test_a_move_of_another_position_is_refused_with_the_reason():
    game = talvorn.Game()
    fox_move = talvorn.Game(DOUBLE_JUMP, fox_wins_below=1).legal_move_objects()[0]
    with pytest.raises(talvorn.IllegalMoveError):
        game.play(fox_move)
    assert game.moves_played == 0


def test_str_of_a_game_draws_its_board():
    game = talvorn.Game(DOUBLE_JUMP, fox_wins_below=1)
    assert str(game) == "\n".join([
        "  a b c d e f g",
        "1     . . .",
        "2     . F .",
        "3 . . . G . . .",
        "4 . . . . . . .",
        "5 . . . G . . .",
        "6     . . .",
        "7     . . .",
        "fox to move",
    ])
    start = str(talvorn.Game())
    assert start.count("G") == 13 and start.count("F") == 1 and start.endswith("geese to move")
    assert start == talvorn.Position.start().diagram
    # A position keeps its notation as its str, as before.
    assert str(talvorn.Position.start()) == talvorn.START_POSITION


def stopped(game):
    game.stop_captures()
    return game


def played(game, moves):
    for move in moves:
        game.play(move)
    return game


@pytest.mark.parametrize("make", [
    lambda: talvorn.Game(),
    lambda: played(talvorn.Game(move_limit=40), ["c5-c4", "d2-d3", "c4-b4"]),
    # Open after the first jump: the fox may go on from d4.
    lambda: played(talvorn.Game(DOUBLE_JUMP, fox_wins_below=1), ["d2xd4"]),
    # Stopped after the first jump, then the geese moved.
    lambda: played(stopped(played(talvorn.Game(DOUBLE_JUMP, fox_wins_below=1), ["d2xd4"])),
                   ["d5-d6"]),
    # Back and forth: the same position stands again, which repetition counts.
    lambda: played(talvorn.Game(), ["c5-c4", "d2-d3", "c4-c5", "d3-d2"]),
])
def test_a_game_pickles_with_its_history_rules_and_open_captures(make):
    game = make()
    copy_ = pickle.loads(pickle.dumps(game))
    state = lambda g: (g.position(), g.start, g.turns(), g.in_capture_sequence, g.occurrences,
                       g.move_limit, g.fox_wins_below, g.legal_moves(), str(g.result()))
    assert state(copy_) == state(game)
    # The history came back too: undo takes back the same.
    assert copy_.undo() == game.undo()
    assert state(copy_) == state(game)


def test_a_stopped_capture_sequence_pickles_as_stopped():
    game = played(talvorn.Game(DOUBLE_JUMP, fox_wins_below=1), ["d2xd4"])
    game.stop_captures()
    copy_ = pickle.loads(pickle.dumps(game))
    assert copy_.to_move == talvorn.Side.GEESE and copy_.turns() == ["d2xd4"]


@pytest.mark.parametrize("value", [
    talvorn.Position.start(),
    talvorn.Position(DOUBLE_JUMP),
    talvorn.Game().legal_move_objects()[3],
    talvorn.Game(DOUBLE_JUMP, fox_wins_below=1).legal_move_objects()[0],
])
def test_positions_and_moves_pickle_and_copy(value):
    for again in (pickle.loads(pickle.dumps(value)), copy.deepcopy(value)):
        assert again == value and type(again) is type(value) and repr(again) == repr(value)


@pytest.mark.parametrize("call, keyword", [
    (lambda: talvorn.Game(move_limt=3), "move_limt"),
    (lambda: talvorn.Game.from_position(talvorn.START_POSITION, fox_win_below=3),
     "fox_win_below"),
    (lambda: talvorn.Engine().where_should_move(talvorn.START_POSITION, levl=1), "levl"),
    (lambda: talvorn.Game().play_engine(talvorn.Engine(), lvl=1), "lvl"),
    (lambda: talvorn.Engine().evaluate(talvorn.START_POSITION, depth=2), "depth"),
    (lambda: talvorn.Player(humann=True), "humann"),
    (lambda: talvorn.read_records(txt=""), "txt"),
])
def test_a_misspelt_keyword_is_one_line_naming_it(call, keyword):
    with pytest.raises(TypeError) as error:
        call()
    message = str(error.value)
    assert "\n" not in message
    assert f"unexpected keyword argument '{keyword}'" in message


def test_a_close_keyword_is_suggested():
    with pytest.raises(TypeError, match=r"\(did you mean 'move_limit'\?\)$"):
        talvorn.Game(move_limt=3)


@pytest.mark.parametrize("call, match", [
    (lambda: talvorn.Engine().where_should_move(talvorn.START_POSITION, level="3"),
     "^Engine.where_should_move\\(\\): incompatible argument level: expected int, got str$"),
    (lambda: talvorn.Game(move_limit="many"),
     "^Game\\(\\): incompatible argument move_limit: expected int, got str$"),
    (lambda: talvorn.Game().play_engine(talvorn.Engine(), level=1.5),
     "^Game.play_engine\\(\\): incompatible argument level: expected int, got float$"),
])
def test_a_wrong_type_is_one_line_naming_the_argument(call, match):
    with pytest.raises(TypeError, match=match):
        call()


@pytest.mark.parametrize("level", [-1, talvorn.MAX_LEVEL + 1, 40000])
def test_an_out_of_range_level_for_a_game_is_a_value_error(level):
    game = talvorn.Game()
    with pytest.raises(ValueError, match=f"^level is from 0 to {talvorn.MAX_LEVEL}, not {level}$"):
        game.play_engine(talvorn.Engine(), level=level)
    assert game.moves_played == 0


def test_the_compiled_names_live_in_the_package():
    for name in ("Game", "Position", "Move", "Engine", "PerfectPlay", "Side"):
        assert getattr(talvorn, name).__module__ == "talvorn"
