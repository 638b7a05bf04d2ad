"""Imports the installed talvorn module and checks one traced conformance vector with every leaf.

    py_consumer.py VECTORS MODULE_DIR   the first request of VECTORS, from the module in MODULE_DIR
    py_consumer.py --time N [CPP]       times N level-1 requests from the usual start; with the
                                        C++ consumer CPP, the same from C++ first, in the same run
    py_consumer.py --threads VECTORS    times the deepest requests on two engines, one after
                                        another in one thread and then in two threads
"""

import json
import re
import statistics
import struct
import subprocess
import sys
import threading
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


def time_requests(count, cpp=None):
    if cpp:
        out = subprocess.run([cpp, "--time", str(count)], check=True, capture_output=True,
                             text=True).stdout
        cpp_us = float(re.search(r"C\+\+: ([0-9.]+) us", out).group(1))
        print(f"C++: {cpp_us:.2f} us per level-1 request")
    engine = talvorn.Engine()
    start = time.perf_counter()
    for _ in range(count):
        result = engine.where_should_move(talvorn.START_POSITION, level=1)
    spent = time.perf_counter() - start
    python_us = spent / count * 1e6
    print(f"Python: {python_us:.2f} us per level-1 request", end="")
    print(f", {python_us - cpp_us:+.2f} us ({python_us / cpp_us:.2f}x) over C++" if cpp else "")
    assert result.found


def time_threads(path, tries=5):
    with open(path, encoding="utf-8") as lines:
        ops = [json.loads(line) for line in lines if line.strip()]
    deepest = sorted((op for op in ops if op["op"] == "move"),
                     key=lambda op: op["expect"]["evals"])[-12:]

    def search(engine):
        for op in deepest:
            engine.where_should_move(op["board"], side=op["side"], level=op["level"])

    def one_thread():
        start = time.perf_counter()
        search(talvorn.Engine())
        search(talvorn.Engine())
        return time.perf_counter() - start

    def two_threads():
        threads = [threading.Thread(target=search, args=(talvorn.Engine(),)) for _ in range(2)]
        start = time.perf_counter()
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        return time.perf_counter() - start

    serial = statistics.median(one_thread() for _ in range(tries))
    parallel = statistics.median(two_threads() for _ in range(tries))
    print(f"Python threads: {len(deepest)} deep requests on each of two engines: "
          f"{serial:.3f} s in one thread, {parallel:.3f} s in two ({serial / parallel:.2f}x), "
          f"median of {tries}")


if __name__ == "__main__":
    if sys.argv[1] == "--time":
        time_requests(int(sys.argv[2]), sys.argv[3] if len(sys.argv) > 3 else None)
    elif sys.argv[1] == "--threads":
        time_threads(sys.argv[2])
    else:
        check(sys.argv[1], sys.argv[2])
