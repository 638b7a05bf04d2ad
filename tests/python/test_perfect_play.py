"""Perfect play through the module, on the tables of a small variant the command solves here: the
fox wins once fewer than 2 geese remain, every layer up to 4 geese."""

import contextlib
import json
import os
import random
import re
import shutil
import subprocess
import threading

import pytest
import talvorn

FOX_WINS_BELOW = 2
LARGEST = 4
WIN, DRAW, LOSS = talvorn.GameValue.WIN, talvorn.GameValue.DRAW, talvorn.GameValue.LOSS


@pytest.fixture(scope="module")
def solved(command, tmp_path_factory):
    directory = tmp_path_factory.mktemp("tables")
    subprocess.run([command, "solve", "--geese", str(LARGEST), "--fox-wins-below",
                    str(FOX_WINS_BELOW), "--tables", str(directory), "--jobs", "2"],
                   check=True, capture_output=True, timeout=120)
    return directory


@pytest.fixture(scope="module")
def tables(solved):
    return talvorn.PerfectPlay(solved, fox_wins_below=FOX_WINS_BELOW)


def position(fox, geese, side):
    marks = ["."] * 33
    marks[fox] = "F"
    for square in geese:
        marks[square] = "G"
    return talvorn.Position("".join(marks) + " " + side)


def random_position(rng, geese, side):
    squares = rng.sample(range(33), geese + 1)
    return position(squares[0], squares[1:], side)


def random_positions(count=150, seed=3, largest=LARGEST):
    """Random positions of every solved layer, and as many again with two geese to move, the
    layer where the geese lose most often."""
    rng = random.Random(seed)
    return ([random_position(rng, rng.randrange(FOX_WINS_BELOW, largest + 1), rng.choice("fg"))
             for _ in range(count)] +
            [random_position(rng, FOX_WINS_BELOW, "g") for _ in range(count)])


def after(before, move):
    """The position a PerfectMove leaves, worked out from its squares alone."""
    marks = list(str(before).split()[0].replace("/", ""))
    marks[move.to_square], marks[move.from_square] = marks[move.from_square], "."
    for square in move.captured:
        assert marks[square] == "G"
        marks[square] = "."
    side = "g" if before.to_move == talvorn.Side.FOX else "f"
    return talvorn.Position("".join(marks) + " " + side)


def test_every_move_is_worth_the_opposite_of_what_it_leaves_and_the_best_keeps_the_value(tables):
    values = set()
    for p in random_positions():
        value = tables.value(p)
        values.add(value.value)
        ranked = tables.rank_moves(p)
        assert tables.covers(p) and tables.why_not_covered(p) == ""
        for move in ranked:
            left = tables.value(after(p, move))
            assert move.value.value == {WIN: LOSS, LOSS: WIN, DRAW: DRAW}[left.value], (p, move)
            assert move.value.moves == (None if left.moves is None else left.moves + 1)
        if ranked:
            assert tables.perfect_move(p).move == ranked[0].move
            assert ranked[0].value == value, p
            assert len({m.move for m in ranked}) == len(ranked)
        else:
            assert tables.perfect_move(p) is None and value.moves == 0
    assert values == {WIN, DRAW, LOSS}


def test_perfect_play_by_both_sides_ends_the_game_in_the_moves_the_value_says(tables):
    wins = [p for p in random_positions(400, seed=5)
            if tables.value(p).value == WIN and tables.value(p).moves > 2][:12]
    assert wins
    for start in wins:
        game = talvorn.Game(start, move_limit=0, fox_wins_below=FOX_WINS_BELOW)
        for _ in range(tables.value(start).moves):
            assert not game.is_over(), start
            game.play(tables.perfect_move(game.position()).move)
            if game.in_capture_sequence:
                game.stop_captures()  # the perfect move stops here
        assert game.is_over(), start
        winner = talvorn.Winner.FOX if start.to_move == talvorn.Side.FOX else talvorn.Winner.GEESE
        assert game.result().winner == winner, start
        assert tables.perfect_move(game.position()) is None
        assert tables.value(game.position()).moves == 0


NEVER_BACKWARD = "standard goose-steps=never-backward captures=compulsory"


@pytest.fixture(scope="module")
def never_backward(command, tmp_path_factory):
    directory = tmp_path_factory.mktemp("never-backward")
    subprocess.run([command, "solve", "--rules", "standard", "--rule", "goose-steps=never-backward",
                    "--rule", "captures=compulsory", "--geese", "3", "--fox-wins-below", "2",
                    "--tables", str(directory), "--jobs", "2"],
                   check=True, capture_output=True, timeout=120)
    return directory


def test_tables_of_other_rules_play_those_rules_to_the_end_they_promise(never_backward):
    tables = talvorn.PerfectPlay(never_backward, rules=NEVER_BACKWARD, fox_wins_below=2)
    assert tables.rules == talvorn.Rules(NEVER_BACKWARD).replace(**{"fox-wins-below": 2})
    rules = tables.rules
    wins = [p for p in random_positions(600, seed=11, largest=3)
            if tables.value(p).value == WIN and tables.value(p).moves > 2][:8]
    assert wins
    for start in wins:
        game = talvorn.Game(start, move_limit=0, rules=rules)
        for _ in range(tables.value(start).moves):
            game.play(tables.perfect_move(game.position()).move)  # raises if the rules forbid it
            if game.in_capture_sequence:
                game.stop_captures()
        assert game.is_over(), start
    # The standard tables are another directory's: these files are not read for them.
    with pytest.raises(talvorn.TablesError, match="no table for [23] geese"):
        talvorn.PerfectPlay(never_backward, fox_wins_below=2).value(wins[0])


def command_choice(command, solved, p):
    """What `talvorn move --perfect` plays for a position, and its whole ranking."""
    run = subprocess.run([command, "move", "--perfect", str(p), "--tables", str(solved),
                          "--fox-wins-below", str(FOX_WINS_BELOW), "--json"],
                         capture_output=True, text=True, timeout=60)
    answer = json.loads(run.stdout)
    return answer["move"] and answer["move"]["notation"], [m["notation"] for m in answer["ranked"]]


def test_the_move_is_the_one_the_command_plays(command, solved, tables):
    # Among moves of equal value the command prefers the one that leaves the opponent the fewest
    # replies that keep its value; the tables' own order alone would differ in many of these.
    for p in random_positions(60, seed=13):
        move, ranked = command_choice(command, solved, p)
        played = tables.perfect_move(p)
        assert (played and played.move) == move, p
        assert [m.move for m in tables.rank_moves(p)] == ranked, p


def scripted_game(tables, start, human, rng, turns=16):
    """A game from `start` in which the human side plays random steps and the other side the
    tables' move for the game, until the human is to move after `turns` moves: the human's moves
    and the tables' moves, in order."""
    game = talvorn.Game(start, move_limit=0, fox_wins_below=FOX_WINS_BELOW)
    mine, theirs = [], []
    while not game.is_over():
        if game.to_move == human:
            steps = [m for m in game.legal_moves() if "-" in m]
            if not steps or game.moves_played >= turns:
                break
            mine.append(rng.choice(steps))
            game.play(mine[-1])
        else:
            theirs.append(tables.perfect_move(game).move)
            game.play(theirs[-1])
            if game.in_capture_sequence:
                game.stop_captures()
    return mine, theirs


@pytest.mark.parametrize("human", [talvorn.Side.GEESE, talvorn.Side.FOX])
def test_in_a_game_the_move_is_the_one_talvorn_play_plays(command, solved, tables, human):
    rng = random.Random(17)
    starts = [p for p in random_positions(40, seed=19) if tables.rank_moves(p)][:12]
    for start in starts:
        mine, theirs = scripted_game(tables, start, human, rng)
        side = "geese" if human == talvorn.Side.GEESE else "fox"
        run = subprocess.run(
            [command, "play", "--perfect", "--position", str(start), "--human", side,
             "--max-moves", "0", "--tables", str(solved), "--fox-wins-below", str(FOX_WINS_BELOW),
             "--no-color"],
            input="\n".join(mine + ["quit"]) + "\n", capture_output=True, text=True, timeout=60)
        played = re.findall(r"^The tables \((?:fox|geese)\) play (\S+)", run.stdout, re.MULTILINE)
        assert played == theirs, (start, mine)


@pytest.fixture(scope="module")
def outcomes(command, tmp_path_factory):
    """Tables without distances, where every win is worth the same: three geese, the fox winning
    below three, so that one capture wins."""
    directory = tmp_path_factory.mktemp("outcomes")
    subprocess.run([command, "solve", "--geese", "3", "--fox-wins-below", "3", "--distances", "0",
                    "--tables", str(directory), "--jobs", "2"],
                   check=True, capture_output=True, timeout=120)
    return talvorn.PerfectPlay(directory, fox_wins_below=3)


@pytest.mark.parametrize("start, shuffle", [
    (".../.../.....G./.....F./.....G./.G./... f", "f3-e3"),
    (".../.../...F.../..G.G../.....G./.../... f", "c4-b4"),
    (".../.../......./.G.G.../...G.../.F./... f", "b4-a3"),
])
def test_in_a_game_a_win_does_not_go_back_to_a_position_seen(outcomes, start, shuffle):
    # The fox plays its win, a goose steps and back, the fox steps back: the same position, but
    # the move played before would now go back to where the game has been.
    first = outcomes.perfect_move(start)
    assert first.value.value == WIN and not first.captured
    game = talvorn.Game(start, move_limit=0, fox_wins_below=3)
    there, back = first.move.split("-")
    goose_from, goose_to = shuffle.split("-")
    for move in (first.move, shuffle, f"{back}-{there}", f"{goose_to}-{goose_from}"):
        game.play(move)
    assert str(game.position()) == str(talvorn.Position(start))
    again = outcomes.perfect_move(game)
    assert again.move != first.move and again.value.value == WIN
    assert outcomes.perfect_move(game.position()).move == first.move


@pytest.mark.parametrize("fox, geese, side, value, moves, best", [
    # The fox takes the last goose but one: the game is won at once.
    (16, [23, 6], "f", WIN, 1, "d4xd6"),
    # One goose left with the geese to move: the fox has already won.
    (16, [6], "g", LOSS, 0, None),
])
def test_positions_whose_value_is_plain(tables, fox, geese, side, value, moves, best):
    p = position(fox, geese, side)
    assert (tables.value(p).value, tables.value(p).moves) == (value, moves)
    move = tables.perfect_move(p)
    assert (move and move.move) == best
    if best:
        assert move.captured == [23] and (move.from_square, move.to_square) == (16, 28)


def test_results_read_back_as_what_they_are(tables):
    p = position(16, [23, 6], "f")
    assert repr(tables) == f"PerfectPlay('{tables.directory}', rules='standard fox-wins-below=2')"
    assert repr(tables.value(p)) == "PerfectValue(win, moves=1)"
    assert repr(tables.perfect_move(p)) == "PerfectMove('d4xd6', PerfectValue(win, moves=1))"
    assert repr(tables.value(position(16, [0, 32], "g"))) == "PerfectValue(draw)"


def test_lookups_from_several_threads_agree(tables):
    sample = random_positions(40, seed=9)
    expected = [(tables.value(p), [m.move for m in tables.rank_moves(p)]) for p in sample]
    results = [None] * 4

    def look(i):
        results[i] = [(tables.value(p), [m.move for m in tables.rank_moves(p)]) for p in sample]

    threads = [threading.Thread(target=look, args=(i,)) for i in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4


def layer_file(directory, geese):
    (path,) = directory.glob(f"*geese-{geese:02d}*")
    return path


def test_absent_tables_raise_a_clear_error(solved, tmp_path):
    with pytest.raises(FileNotFoundError, match="talvorn solve"):
        talvorn.PerfectPlay(tmp_path / "nowhere", fox_wins_below=FOX_WINS_BELOW)
    # Only the layer of three geese: its positions have a value, but a capture leads to a layer
    # that is not there.
    shutil.copy(layer_file(solved, 3), tmp_path)
    some = talvorn.PerfectPlay(tmp_path, fox_wins_below=FOX_WINS_BELOW)
    capture = position(16, [23, 6, 0], "f")
    assert some.value(capture).value in (WIN, DRAW, LOSS)
    with pytest.raises(talvorn.TablesError, match="no table for 2 geese"):
        some.rank_moves(capture)
    with pytest.raises(talvorn.TablesError, match="no table for 2 geese"):
        some.perfect_move(capture)
    four = position(16, [23, 6, 0, 32], "f")
    assert not some.covers(four) and "4 geese" in some.why_not_covered(four)
    with pytest.raises(LookupError, match="no table for 4 geese"):
        some.value(four)


def test_a_damaged_table_raises_a_clear_error(solved, tmp_path):
    damaged = tmp_path / layer_file(solved, 3).name
    data = bytearray(layer_file(solved, 3).read_bytes())
    data[len(data) // 2:] = bytes(len(data) - len(data) // 2)
    damaged.write_bytes(bytes(data))
    tables = talvorn.PerfectPlay(tmp_path, fox_wins_below=FOX_WINS_BELOW)
    with pytest.raises(talvorn.TablesError, match=damaged.name):
        for p in random_positions(200, seed=11):
            if str(p).count("G") == 3:
                tables.value(p)


@pytest.fixture(scope="module")
def below_three(command, tmp_path_factory):
    """The layer of three geese of another variant: the fox winning below 3."""
    directory = tmp_path_factory.mktemp("below_three")
    subprocess.run([command, "solve", "--geese", "3", "--fox-wins-below", "3", "--tables",
                    str(directory), "--jobs", "2"], check=True, capture_output=True, timeout=120)
    return layer_file(directory, 3)


def another_version(solved):
    data = bytearray(layer_file(solved, 3).read_bytes())
    data[8] = 9  # the format version, right after the magic number
    return bytes(data)


@pytest.mark.parametrize("foreign, difference", [
    (lambda solved, other: layer_file(solved, 2).read_bytes(), "a layer of 2 geese, not 3"),
    (lambda solved, other: other.read_bytes(), "made for the fox winning below 3 geese, not 2"),
    (lambda solved, other: another_version(solved), "written in format version 9, not 2"),
])
def test_a_foreign_table_raises_a_clear_error(solved, below_three, tmp_path, foreign, difference):
    for layer in (2, 3, 4):
        shutil.copy(layer_file(solved, layer), tmp_path)
    target = tmp_path / layer_file(solved, 3).name
    target.write_bytes(foreign(solved, below_three))
    tables = talvorn.PerfectPlay(tmp_path, fox_wins_below=FOX_WINS_BELOW)
    refusal = re.escape(f"{target} cannot be used: {difference}; ")
    three = position(16, [23, 6, 0], "f")
    # The same words as `talvorn eval` gives: the command that builds what the position needs.
    with pytest.raises(talvorn.TablesError,
                       match=refusal + re.escape("talvorn solve --geese 3 --fox-wins-below 2")):
        tables.value(three)
    assert not tables.covers(three)
    # A move of four geese can lead into the refused layer: no move is given from it either.
    four = position(16, [23, 6, 0, 32], "f")
    with pytest.raises(talvorn.TablesError, match=refusal):
        tables.perfect_move(four)


def test_a_pipe_named_as_a_table_is_refused_at_once(solved, tmp_path):
    shutil.copy(layer_file(solved, 2), tmp_path)
    pipe = tmp_path / layer_file(solved, 3).name
    os.mkfifo(pipe)
    tables = talvorn.PerfectPlay(tmp_path, fox_wins_below=FOX_WINS_BELOW)
    # Were the pipe opened to be read, the lookup would wait for a writer: this one lets it go.
    fired = []

    def let_go():
        fired.append(True)
        with contextlib.suppress(OSError):
            os.close(os.open(pipe, os.O_WRONLY | os.O_NONBLOCK))

    release = threading.Timer(5, let_go)
    release.start()
    try:
        with pytest.raises(talvorn.TablesError, match=re.escape(f"{pipe} is not a regular file")):
            tables.value(position(16, [23, 6, 0], "f"))
    finally:
        release.cancel()
    assert not fired, "the lookup waited for a writer"


def capturing():
    """A game in the middle of a capture sequence: d2xd4, with e4 still to take."""
    game = talvorn.Game(".../.F./...G.../....G../G.....G/.../... f", fox_wins_below=FOX_WINS_BELOW)
    game.play("d2xd4")
    assert game.in_capture_sequence
    return game


@pytest.mark.parametrize("call, error, message", [
    (lambda t: talvorn.PerfectPlay(fox_wins_below=0), ValueError, "fox_wins_below"),
    (lambda t: talvorn.PerfectPlay(fox_wins_below=14), ValueError, "fox_wins_below"),
    (lambda t: talvorn.PerfectPlay(fox_wins_below="2"), TypeError, "incompatible"),
    (lambda t: t.value("garbage f"), talvorn.NotationError, ""),
    (lambda t: t.value("G" * 33 + " f"), ValueError, "fox"),
    (lambda t: t.value([13] + [-1] * 32), TypeError, "Position"),
    (lambda t: t.rank_moves(None), TypeError, "Position"),
    (lambda t: t.perfect_move(3), TypeError, "Position"),
    (lambda t: t.perfect_move(talvorn.Game()), ValueError, "fox_wins_below=8"),
    (lambda t: t.rank_moves(capturing()), ValueError, "capture sequence"),
])
def test_bad_arguments_raise(tables, call, error, message):
    with pytest.raises(error, match=message):
        call(tables)
