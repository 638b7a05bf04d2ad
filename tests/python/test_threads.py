"""Engines are independent, and a search lets other Python threads run."""

import threading
import time

import pytest
import talvorn

from conftest import read_vectors

# The deepest requests of the vectors: three passes, long enough to time.
DEEPEST = sorted((op for op in read_vectors("moves-deep.jsonl") if op["op"] == "move"),
                 key=lambda op: op["expect"]["evals"])[-12:]


def ask(engine, op, level=None):
    return engine.where_should_move(op["board"], side=op["side"],
                                    level=op["level"] if level is None else level)


def search_all(engine, results):
    for op in DEEPEST:
        results.append(ask(engine, op))


def rows(result):
    return [(m.piece, m.from_square, m.to_square, m.score) for m in result.ranked]


def in_threads(count):
    results = [[] for _ in range(count)]
    threads = [threading.Thread(target=search_all, args=(talvorn.Engine(), results[i]))
               for i in range(count)]
    start = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return time.perf_counter() - start, results


def one_after_another(count):
    results = [[] for _ in range(count)]
    start = time.perf_counter()
    for i in range(count):
        search_all(talvorn.Engine(), results[i])
    return time.perf_counter() - start, results


def test_two_engines_in_two_threads_search_in_parallel_and_agree():
    # The best of three tries, so that a moment's load on the machine does not decide.
    best = None
    for _ in range(3):
        serial, serial_results = one_after_another(2)
        parallel, parallel_results = in_threads(2)
        speedup = serial / parallel
        best = speedup if best is None else max(best, speedup)
        expected = [[rows(r) for r in results] for results in serial_results]
        assert [[rows(r) for r in results] for results in parallel_results] == expected
        if best > 1.5:
            break
    print(f"two searches: {serial:.3f} s one after another, {parallel:.3f} s in two threads")
    assert best > 1.5, f"two threads ran only {best:.2f} times as fast as one"


def test_an_engine_used_from_a_second_thread_during_a_search_is_refused():
    engine = talvorn.Engine()
    game = talvorn.Game()
    started = threading.Event()
    results = []

    def search():
        started.set()
        results.append(game.play_engine(engine, level=50))

    for _ in range(5):
        worker = threading.Thread(target=search)
        worker.start()
        started.wait()
        while worker.is_alive() and repr(engine) != "Engine(searching)":
            time.sleep(0.0005)
        if worker.is_alive() and repr(engine) == "Engine(searching)":
            with pytest.raises(talvorn.BusyError, match="another thread"):
                ask(engine, DEEPEST[0])
            with pytest.raises(talvorn.BusyError, match="another thread"):
                game.legal_moves()
            worker.join()
            break
        worker.join()
        game.undo()
        started.clear()
    else:
        pytest.fail("the search always ended before the second thread could try")
    assert results[-1].found
    # Once the search is over both are free again.
    assert ask(engine, DEEPEST[0], level=1).found
    assert game.legal_moves()
