"""A recorded game judged by the tables through the module, on a variant the command solves here:
the fox wins once fewer than 3 geese remain, every layer up to 5 geese. The game starts from six,
so that its first moves lie outside the tables."""

import json
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest
import talvorn

from conftest import DATA

FOX_WINS_BELOW = 3
RECORD = (DATA / "review-game.rec").read_text(encoding="utf-8")
SVG = "{http://www.w3.org/2000/svg}"
STANDARD_GAME = ("# talvorn game record\n\ngame 1\nfox human\ngeese human\n"
                 "start .../.F./......./......./GGGGGGG/GGG/GGG g\n1. e5-e4\nresult unfinished\n")


@pytest.fixture(scope="module")
def solved(command, tmp_path_factory):
    directory = tmp_path_factory.mktemp("tables")
    subprocess.run([command, "solve", "--geese", "5", "--fox-wins-below", str(FOX_WINS_BELOW),
                    "--tables", str(directory), "--jobs", "2"],
                   check=True, capture_output=True, timeout=120)
    return directory


@pytest.fixture(scope="module")
def tables(solved):
    return talvorn.PerfectPlay(solved, fox_wins_below=FOX_WINS_BELOW)


@pytest.fixture(scope="module")
def printed(command, solved, tmp_path_factory):
    """What `talvorn review --json` prints for the record, and the plot it writes."""
    directory = tmp_path_factory.mktemp("review")
    (directory / "game.rec").write_text(RECORD, encoding="utf-8")
    plot = directory / "game.svg"
    done = subprocess.run([command, "review", str(directory / "game.rec"), "--tables", str(solved),
                           "--json", "--svg", str(plot)],
                          check=True, capture_output=True, text=True, timeout=120)
    return json.loads(done.stdout), plot


def test_the_module_answers_as_the_command(tables, printed):
    answer, _ = printed
    assert tables.review(RECORD) == answer
    # The same game given as its start and moves.
    moves = [move["move"] for move in answer["moves"]]
    assert tables.review(position=answer["start"], moves=moves) == answer


def test_every_judged_value_is_the_lookups(tables, printed):
    answer, _ = printed
    game = talvorn.Game(answer["start"], fox_wins_below=FOX_WINS_BELOW, move_limit=0)
    opposite = {"win": "loss", "loss": "win", "draw": "draw"}
    for move in answer["moves"]:
        before = game.position()
        game.play(move["move"])
        if game.in_capture_sequence:
            game.stop_captures()
        if move["mark"] == "outside_tables":
            assert not tables.covers(before)
            continue
        value = tables.value(before)
        assert move["before"] == {"value": value.value.name.lower(), "moves": value.moves}
        reply = tables.value(game.position())
        assert move["after"] == {"value": opposite[reply.value.name.lower()],
                                 "moves": reply.moves}


def test_the_plot_has_one_point_per_move(printed):
    answer, plot = printed
    root = ElementTree.parse(plot).getroot()
    assert root.tag == SVG + "svg"
    points = [c for c in root.iter(SVG + "circle") if "move" in c.get("class", "").split()]
    assert [p.get("class").split()[1] for p in points] == [m["mark"] for m in answer["moves"]]
    # A win for the geese above the draws, a loss below.
    height = {}
    for point, move in zip(points, answer["moves"]):
        if move["after"] is not None:
            geese = move["after"]["value"] if move["side"] == "geese" else \
                {"win": "loss", "loss": "win", "draw": "draw"}[move["after"]["value"]]
            height.setdefault(geese, set()).add(float(point.get("cy")))
    order = [value for value in ("win", "draw", "loss") if value in height]
    assert len(order) >= 2
    for upper, lower in zip(order, order[1:]):
        assert max(height[upper]) < min(height[lower])


@pytest.mark.parametrize("call, message", [
    (lambda t: t.review(position="..G/.F./G..G.../....G../G.....G/.../... g", moves=["d2-d3"]),
     "moves: move 1 (geese) 'd2-d3': "),
    (lambda t: t.review("game 1\n"), "record: "),
    (lambda t: t.review(RECORD, moves=["e4-e5"]), "record: give either a record or"),
    (lambda t: t.review(), "moves: expected the moves played"),
    (lambda t: t.review(STANDARD_GAME),
     "the record's game is played with fox_wins_below=8 and the tables with 3"),
])
def test_bad_input_is_a_value_error_naming_the_keyword(tables, call, message):
    with pytest.raises(ValueError) as raised:
        call(tables)
    assert str(raised.value).startswith(message), str(raised.value)
