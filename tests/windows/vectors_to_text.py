#!/usr/bin/env python3
"""Turns the JSON Lines move vectors into plain lines of numbers that a C host reads with scanf.

    L                       a fresh load of the library
    M b0 .. b32 side jumpsOnly level geeseEvalMode barredGoose barredTarget heldGooseA releaseA
      heldGooseB releaseB spare pieceIn targetIn scoreIn piece target score   (one line)

Other operations are left out: the DLL shows a host only the outputs of its move entry.
"""
import json
import sys

ARGUMENTS = ["side", "jumpsOnly", "level", "geeseEvalMode", "barredGoose", "barredTarget",
             "heldGooseA", "releaseA", "heldGooseB", "releaseB", "spare",
             "pieceIn", "targetIn", "scoreIn"]


def convert(path, out):
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if not line.strip():
                continue
            op = json.loads(line)
            if op["op"] == "load":
                out.write("L\n")
            elif op["op"] == "move":
                expect = op["expect"]
                numbers = op["board"] + [op[name] for name in ARGUMENTS]
                numbers += [expect["piece"], expect["target"], expect["score"]]
                out.write("M " + " ".join(str(int(n)) for n in numbers) + "\n")


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: vectors_to_text.py OUTPUT INPUT.jsonl...")
    with open(sys.argv[1], "w", encoding="ascii", newline="\n") as out:
        for path in sys.argv[2:]:
            convert(path, out)


if __name__ == "__main__":
    main()
