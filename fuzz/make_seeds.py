#!/usr/bin/env python3
"""Writes the binary seeds of the request fuzzers from recorded move requests, in the byte layout
that fuzz_input.hpp reads. Run from the repository root: fuzz/make_seeds.py"""
import json
import struct

PARAMETERS = ["side", "jumpsOnly", "level", "geeseEvalMode", "barredGoose", "barredTarget",
              "heldGooseA", "releaseA", "heldGooseB", "releaseB"]


def square(code):
    if -128 <= code <= -1:
        return bytes([-1 - code])
    if 0 <= code <= 126:
        return bytes([128 + code])
    return bytes([255]) + struct.pack("<h", code)


def request(op):
    data = bytes([255])  # no added fox: the board's own
    data += b"".join(square(c) for c in op["board"])
    data += b"".join(struct.pack("<h", op[p]) for p in PARAMETERS)
    return data


def picks(path, count):
    chosen = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            op = json.loads(line)
            if op["op"] == "move" and len(chosen) < count:
                chosen.append(op)
    return chosen


def main():
    ops = picks("tests/data/moves-quick.jsonl", 6) + picks("tests/data/moves-deep.jsonl", 2)
    for n, op in enumerate(ops):
        flags = n % 16  # null outputs and calls from the yield hook in turn
        spare = struct.pack("<h", op["spare"])
        with open(f"fuzz/corpus/c_entry/request-{n}", "wb") as out:
            out.write(bytes([flags]) + request(op) + spare)
        evaluation = bytes([n & 1]) + struct.pack("<hh", n % 4, n % 3)
        with open(f"fuzz/corpus/engine/request-{n}", "wb") as out:
            out.write(request(op) + evaluation)


if __name__ == "__main__":
    main()
