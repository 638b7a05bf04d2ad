"""Imports the installed talvorn module, checks one traced conformance vector with every leaf,
or with --time N times N level-1 requests from the usual start."""

import json
import struct
import sys
import time

import talvorn


def check(path, module_root):
    if not talvorn.__file__.startswith(module_root):
        raise SystemExit(f"talvorn was imported from {talvorn.__file__}, not from {module_root}")
    with open(path, encoding="utf-8") as lines:
        ops = [json.loads(line) for line in lines if line.strip()]
    op = next(op for before, op in zip(ops, ops[1:]) if before["op"] == "load" and op["op"] == "move")
    held = [g for g, r in ((op["heldGooseA"], op["releaseA"]), (op["heldGooseB"], op["releaseB"]))
            if r != 150]
    result = talvorn.Engine().where_should_move(
        op["board"], side=op["side"], level=op["level"], jumps_only=op["jumpsOnly"] != 0,
        geese_eval_mode=op["geeseEvalMode"], barred_goose=op["barredGoose"],
        barred_target=op["barredTarget"], held_geese=held, trace=True)
    leaves = [[leaf.fox_square, format(leaf.geese, "09x"), struct.pack(">f", leaf.value).hex()]
              for leaf in result.leaves]
    expect = op["expect"]
    print(f"Python consumer (talvorn {talvorn.__version__}): {result!r}, {len(leaves)} leaves")
    if not result.found or (result.piece, result.to_square, result.score) != (
            expect["piece"], expect["target"], expect["score"]) or leaves != expect["leaves"]:
        raise SystemExit(f"expected {expect['piece']} {expect['target']} {expect['score']} "
                         f"and {len(expect['leaves'])} leaves")


def time_requests(count):
    engine = talvorn.Engine()
    start = time.perf_counter()
    for _ in range(count):
        result = engine.where_should_move(talvorn.START_POSITION, level=1)
    spent = time.perf_counter() - start
    print(f"Python: {spent / count * 1e6:.2f} us per level-1 request")
    assert result.found


if __name__ == "__main__":
    if sys.argv[1] == "--time":
        time_requests(int(sys.argv[2]))
    else:
        check(sys.argv[1], sys.argv[2])
