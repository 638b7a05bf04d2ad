"""Prints the first move request of a conformance file as the numbers a consumer program reads.

    vector.py FILE

The request is the first one after a "load", so it is asked of a freshly loaded library. Printed
on one line: side jumpsOnly level geeseEvalMode barredGoose barredTarget heldGooseA releaseA
heldGooseB releaseB pieceIn targetIn scoreIn, the 33 board codes, then the expected piece, target,
score and evaluation count.
"""

import json
import sys

SETTINGS = ["side", "jumpsOnly", "level", "geeseEvalMode", "barredGoose", "barredTarget",
            "heldGooseA", "releaseA", "heldGooseB", "releaseB", "pieceIn", "targetIn", "scoreIn"]


def first_request(path):
    with open(path, encoding="utf-8") as lines:
        ops = [json.loads(line) for line in lines if line.strip()]
    for before, op in zip(ops, ops[1:]):
        if before["op"] == "load" and op["op"] == "move":
            return op
    raise SystemExit(f"{path}: no move request follows a load")


def main(path):
    op = first_request(path)
    expect = op["expect"]
    numbers = ([op[name] for name in SETTINGS] + op["board"] +
               [expect["piece"], expect["target"], expect["score"], expect["evals"]])
    print(" ".join(str(n) for n in numbers))


if __name__ == "__main__":
    main(sys.argv[1])
