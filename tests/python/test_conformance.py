"""Every conformance vector, replayed through the Python module.

A "load" starts a fresh Engine; the requests after it run one after another on that engine, so
the random generator runs on from call to call exactly as in a freshly loaded library.
"""

import struct

import pytest
import talvorn

from conftest import read_vectors

RELEASE = 150  # the release value that frees a held goose


def bits(value):
    return struct.pack(">f", value).hex()


def rows(moves):
    return [[m.piece, m.from_square, m.to_square, m.score,
             -12000 if m.captured is None else m.captured] for m in moves]


def held_geese(op):
    holds = ((op["heldGooseA"], op["releaseA"]), (op["heldGooseB"], op["releaseB"]))
    return [goose for goose, release in holds if release != RELEASE]


def move_outcome(engine, op):
    traced = "leaves" in op["expect"]
    result = engine.where_should_move(
        op["board"], side=op["side"], level=op["level"], jumps_only=op["jumpsOnly"] != 0,
        geese_eval_mode=op["geeseEvalMode"], barred_goose=op["barredGoose"],
        barred_target=op["barredTarget"], held_geese=held_geese(op), trace=traced)
    if result.found:
        piece, target, score = result.piece, result.to_square, result.score
    else:
        piece, target, score = op["pieceIn"], op["targetIn"], op["scoreIn"]
    actual = {"piece": piece, "target": target, "score": score,
              "evals": result.evaluations, "passes": [rows(p) for p in result.passes]}
    if traced:
        actual["leaves"] = [[leaf.fox_square, format(leaf.geese, "09x"), bits(leaf.value)]
                            for leaf in result.leaves]
    return actual


def outcome(engine, op):
    if op["op"] == "move":
        return move_outcome(engine, op), op["expect"]
    if op["op"] == "eval":
        side = "fox" if op["enginePlaysFox"] else "geese"
        value = engine.evaluate(op["board"], side=side, search_depth=op["searchDepth"],
                                geese_eval_mode=op["geeseEvalMode"])
        return {"bits": bits(value)}, {"bits": op["expect"]["bits"]}
    if op["op"] == "tables":
        tables = engine.build_tables()
        return {"adjacency": tables.adjacency, "squareOrder": tables.square_order}, op["expect"]
    raise AssertionError(f"unknown operation {op['op']}")


@pytest.mark.parametrize("name", ["tables.jsonl", "eval.jsonl", "moves-quick.jsonl",
                                  "trace.jsonl", "moves-deep.jsonl"])
def test_every_vector_matches(name):
    engine = talvorn.Engine()
    failures = []
    operations = 0
    for line, op in enumerate(read_vectors(name), start=1):
        if op["op"] == "load":
            engine = talvorn.Engine()
            continue
        operations += 1
        actual, expected = outcome(engine, op)
        if actual != expected:
            failures.append(f"{name}:{line}\n  expected {str(expected)[:400]}\n"
                            f"  actual   {str(actual)[:400]}")
    assert operations > 0
    assert not failures, f"{len(failures)} of {operations} operations differ:\n" + "\n".join(failures[:5])


def test_notation_and_codes_ask_the_same_question():
    position = talvorn.Position(".../.F./...G.../....G../G.....G/GGG/GGG f")
    by_notation = talvorn.Engine().where_should_move(position, level=4)
    by_codes = talvorn.Engine().where_should_move(position.codes(), side="fox", level=4)
    assert by_notation.found
    assert rows(by_notation.ranked) == rows(by_codes.ranked)
    assert by_notation.evaluations == by_codes.evaluations
    assert by_notation.notation == by_codes.notation
