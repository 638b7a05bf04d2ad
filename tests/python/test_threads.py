"""Engines are independent, and a search lets other Python threads run.

How much faster two threads are than one is measured by scripts/test-install (the figures are
printed there); these tests check what holds whatever the machine's load: Python code runs while
a search is going on, and engines in threads give what they give one after another.
"""

import threading
import time

import pytest
import talvorn

from conftest import read_vectors

# The deepest requests of the vectors: three passes, long enough to watch.
DEEPEST = sorted((op for op in read_vectors("moves-deep.jsonl") if op["op"] == "move"),
                 key=lambda op: op["expect"]["evals"])[-12:]
SEARCHING = "Engine(searching)"


def ask(engine, op, level=None):
    return engine.where_should_move(op["board"], side=op["side"],
                                    level=op["level"] if level is None else level)


def rows(result):
    return [(m.piece, m.from_square, m.to_square, m.score) for m in result.ranked]


def search_all(engine, results):
    for op in DEEPEST:
        results.append(rows(ask(engine, op)))


def test_python_code_runs_in_another_thread_while_a_search_goes_on():
    # The engine is marked as searching only inside the search itself, so this thread sees the
    # mark only if the search lets it run meanwhile.
    engine = talvorn.Engine()
    seen = 0
    for op in DEEPEST[-3:]:
        worker = threading.Thread(target=ask, args=(engine, op))
        worker.start()
        while worker.is_alive():
            seen += repr(engine) == SEARCHING
        worker.join()
    assert seen > 0


def test_engines_in_threads_give_what_they_give_one_after_another():
    expected = []
    search_all(talvorn.Engine(), expected)
    results = [[] for _ in range(4)]
    threads = [threading.Thread(target=search_all, args=(talvorn.Engine(), r)) for r in results]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [expected] * 4


def test_an_engine_used_from_a_second_thread_during_a_search_is_refused():
    engine = talvorn.Engine()
    game = talvorn.Game()
    results = []

    def play():
        results.append(game.play_engine(engine, level=50))

    for _ in range(5):
        worker = threading.Thread(target=play)
        worker.start()
        while worker.is_alive() and repr(engine) != SEARCHING:
            time.sleep(0.0005)
        if worker.is_alive() and repr(engine) == SEARCHING:
            with pytest.raises(talvorn.BusyError, match="another thread"):
                ask(engine, DEEPEST[0])
            with pytest.raises(talvorn.BusyError, match="another thread"):
                game.legal_moves()
            worker.join()
            break
        worker.join()
        game.undo()
    else:
        pytest.fail("the search always ended before the second thread could try")
    assert results[-1].found
    # Once the search is over both are free again.
    assert ask(engine, DEEPEST[0], level=1).found
    assert game.legal_moves()


def test_a_time_limit_stops_a_search_with_the_best_move_it_had():
    op = DEEPEST[-1]
    stopped = talvorn.Engine().where_should_move(op["board"], side=op["side"],
                                                 level=op["level"], time_limit=0.001)
    assert stopped.status == talvorn.MoveStatus.STOPPED and not stopped.found
    assert stopped.evaluations < op["expect"]["evals"]
    if stopped.best_so_far:
        assert stopped.move == stopped.ranked[0]
        assert stopped.score == stopped.ranked[0].score
    nothing_yet = talvorn.Engine().where_should_move(op["board"], side=op["side"],
                                                     level=op["level"], time_limit=0)
    assert nothing_yet.status == talvorn.MoveStatus.STOPPED
    assert not nothing_yet.best_so_far and nothing_yet.move is None and nothing_yet.score is None


def test_a_search_within_its_time_limit_gives_what_it_gives_without_one():
    limited, free = talvorn.Engine(), talvorn.Engine()
    for op in DEEPEST[:4]:
        a = limited.where_should_move(op["board"], side=op["side"], level=op["level"],
                                      time_limit=600)
        b = ask(free, op)
        assert a.found and rows(a) == rows(b) and a.evaluations == b.evaluations


def test_stop_from_another_thread_ends_the_search_at_once():
    engine = talvorn.Engine()
    op = DEEPEST[-1]
    results = []
    for _ in range(5):
        worker = threading.Thread(
            target=lambda: results.append(engine.where_should_move(
                op["board"], side=op["side"], level=op["level"])))
        worker.start()
        while worker.is_alive() and repr(engine) != SEARCHING:
            pass
        engine.stop()
        worker.join()
        if results[-1].status == talvorn.MoveStatus.STOPPED:
            break
    else:
        pytest.fail("the search always ended before it could be stopped")
    assert results[-1].evaluations < op["expect"]["evals"]
    # The next search is not stopped by the earlier call.
    assert ask(engine, DEEPEST[0]).found
