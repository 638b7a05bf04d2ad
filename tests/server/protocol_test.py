"""`talvorn protocol` driven through a pipe, one request line at a time, as a GUI would drive it."""
import json
import os
import pathlib
import subprocess
import tempfile
import unittest

from server_support import COMMAND, Server, run_command, solve_variant

START = ".../.F./......./......./GGGGGGG/GGG/GGG g"
CHAIN = "GGG/GGG/GGG..../......./..F..G./.GG/... f"
# Twelve geese spread out: a level-6 search of some tens of milliseconds, millions of evaluations.
SPREAD = "G.G/.../.G.G.G./G..F..G/.G.G.G./.../G.G g"
LIMIT = 16 * 1024


class Engine:
    """A running `talvorn protocol`: one line out, one line back."""

    def __init__(self, *options):
        self.process = subprocess.Popen([COMMAND, "protocol", *options], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        assert answer.endswith("\n"), "one whole line per answer"
        return json.loads(answer)

    def ask(self, **request):
        return self.send(json.dumps(request))

    def stream(self, **request):
        """The progress lines a request gets, then its answer."""
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        progress = []
        while True:
            line = json.loads(self.process.stdout.readline())
            if set(line) != {"id", "progress"}:
                return progress, line
            progress.append(line)

    def close(self):
        self.process.stdin.close()
        status = self.process.wait(timeout=60)
        rest = self.process.stdout.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return status, rest


class Protocol(unittest.TestCase):
    def setUp(self):
        self.engine = Engine()

    def tearDown(self):
        status, rest = self.engine.close()
        self.assertEqual(status, 0)
        self.assertEqual(rest, "", "no answer without a request")

    def test_the_id_comes_back_whatever_it_is(self):
        for id_ in [1, "abc", {"tab": 3}, [1, 2], None, 2.5]:
            with self.subTest(id=id_):
                self.assertEqual(self.engine.ask(id=id_, request="version")["id"], id_)
        self.assertIsNone(self.engine.ask(request="version")["id"])

    def test_move_and_eval_answer_as_the_command(self):
        cases = [("move", ["--level", "3", START], {"position": START, "level": 3}),
                 ("move", [CHAIN, "--level", "2", "--jumps-only"],
                  {"position": CHAIN, "level": 2, "jumps_only": True}),
                 ("eval", [CHAIN], {"position": CHAIN})]
        for name, args, fields in cases:
            with self.subTest(args=args):
                status, out, _ = run_command(name, "--json", *args)
                self.assertEqual(status, 0)
                answer = self.engine.ask(id=7, request=name, **fields)
                self.assertEqual(answer.pop("id"), 7)
                self.assertEqual(answer, json.loads(out))

    def test_a_field_the_request_does_not_take_is_named(self):
        cases = [({"request": "move", "levle": 3}, "levle: unknown field of the move request "
                  "(fields: position, side, level, jumps_only, barred_goose, barred_target, "
                  "held_geese, geese_eval_mode, time_limit)"),
                 ({"request": "version", "colour": "blue"},
                  "colour: unknown field of the version request (it takes no fields)"),
                 ({"request": "stop", "level": 1},
                  "level: unknown field of the stop request (it takes no fields)"),
                 ({"request": "move", "progress": True, "levle": 3}, "levle: unknown field of "
                  "the move request (fields: position, side, level, jumps_only, barred_goose, "
                  "barred_target, held_geese, geese_eval_mode, time_limit)"),
                 ({"request": "move", "progress": "yes"}, "progress: expected true or false")]
        for request, error in cases:
            with self.subTest(request=request):
                self.assertEqual(self.engine.ask(id=1, **request),
                                 {"id": 1, "status": 400, "error": error})

    def test_progress_lines_come_in_order_and_end_with_the_answer(self):
        for position in (START, CHAIN, SPREAD):
            for level in range(1, 7):
                with self.subTest(position=position, level=level):
                    progress, answer = self.engine.stream(id=["p", level], request="move",
                                                          position=position, level=level,
                                                          progress=True)
                    self.assertEqual(answer["status"], "move found")
                    self.assertEqual([line["id"] for line in progress], [["p", level]] * len(progress))
                    passes = [line["progress"] for line in progress]
                    self.assertEqual([p["passes"] for p in passes],
                                     list(range(1, answer["passes"] + 1)))
                    depths = [p["depth"] for p in passes]
                    self.assertEqual(depths, sorted(set(depths)))
                    evaluations = [p["evaluations"] for p in passes]
                    self.assertEqual(evaluations, sorted(evaluations))
                    self.assertEqual(passes[-1]["evaluations"], answer["evaluations"])
                    self.assertEqual((passes[-1]["move"], passes[-1]["score"]),
                                     (answer["move"], answer["score"]))
                    # The same request without progress: the same answer, on a line of its own.
                    self.assertEqual(self.engine.ask(id=["p", level], request="move",
                                                     position=position, level=level), answer)

    def test_a_stop_sent_while_progress_lines_stream_ends_the_search(self):
        # The stop goes out once the first pass is told; the rest of the search takes tens of
        # milliseconds, so it mostly comes in time, and when it does not it says so.
        stopped = 0
        for i in range(10):
            line = json.dumps({"id": i, "request": "move", "position": SPREAD, "level": 6,
                               "progress": True})
            self.engine.process.stdin.write(line + "\n")
            self.engine.process.stdin.flush()
            progress = [json.loads(self.engine.process.stdout.readline())]
            self.assertEqual(progress[0]["progress"]["passes"], 1)
            self.engine.process.stdin.write('{"id": "stop", "request": "stop"}\n')
            self.engine.process.stdin.flush()
            while "progress" in (line := json.loads(self.engine.process.stdout.readline())):
                progress.append(line)
            answer = line
            stop = json.loads(self.engine.process.stdout.readline())
            self.assertEqual((answer["id"], stop["id"]), (i, "stop"))
            self.assertEqual([p["progress"]["passes"] for p in progress],
                             list(range(1, answer["passes"] + 1)))
            if stop["stopped"]:
                stopped += 1
                self.assertEqual(answer["status"], "stopped before the search finished")
                self.assertLess(answer["passes"], 3)
                # The best move so far heads the ranked moves of the last finished pass.
                self.assertEqual(progress[-1]["progress"]["move"], answer["ranked"][0])
            else:
                self.assertEqual(answer["status"], "move found")
                self.assertEqual(progress[-1]["progress"]["move"], answer["move"])
        self.assertGreater(stopped, 0, "no stop came while a search ran")

    def test_a_stop_after_the_answer_stopped_nothing(self):
        # Once a request's answer is out, a stop sent after it finds nothing to stop, however
        # soon it comes.
        for i in range(30):
            with self.subTest(i=i):
                self.assertEqual(self.engine.ask(id=i, request="move", level=1)["id"], i)
                self.assertEqual(self.engine.ask(id="stop", request="stop"),
                                 {"id": "stop", "stopped": False})

    def test_a_time_limit_stops_the_search(self):
        answer = self.engine.ask(request="move", level=6, time_limit=1e-9)
        self.assertEqual((answer["status"], answer["found"]),
                         ("stopped before the search finished", False))
        full = self.engine.ask(request="move", level=6)
        self.assertEqual(self.engine.ask(request="move", level=6, time_limit=30), full)

    def test_errors_are_answers_and_the_engine_goes_on(self):
        cases = [
            ("{", {"id": None, "status": 400, "error": "the request is not valid JSON (at byte 2)"}),
            ("[1]", {"id": None, "status": 400, "error": "the request must be a JSON object"}),
            ('{"id": 3}', {"id": 3, "status": 400,
                           "error": "request: expected the name of a request, such as \"move\""}),
            ('{"id": 4, "request": "fly"}', {"id": 4, "status": 404,
                                             "error": "no request named 'fly'"}),
            ('{"id": 5, "request": "move", "position": "xx"}',
             {"id": 5, "status": 400, "error": run_command("move", "xx")[2].strip()
                 .replace("talvorn move: error: ", "")}),
            # More geese than a game has: refused before any search could take long.
            ('{"id": 7, "request": "move", "position": "GGGGGGGGGGGGGGF.................. g"}',
             {"id": 7, "status": 400, "error": run_command(
                 "move", "GGGGGGGGGGGGGGF.................. g")[2].strip()
                 .replace("talvorn move: error: ", "")}),
            ('{"id": 6, "request": "game/state", "game": "nope"}',
             {"id": 6, "status": 404, "error": "no game nope (it may have ended or timed out)"}),
        ]
        for line, expected in cases:
            with self.subTest(line=line):
                self.assertEqual(self.engine.send(line), expected)
        self.assertEqual(self.engine.ask(id=8, request="version")["name"], "talvorn")
        self.assertIn("at most 13", cases[5][1]["error"])

    def test_numbers_no_double_holds_are_refused_and_the_stream_goes_on(self):
        cases = [  # (line, the answer's id, what the error names)
            ('{"id": 1, "request": "eval", "level": 1e400}', 1, "level: the number 1e400"),
            ('{"id": 2, "request": "move", "level": -1e309}', 2, "level: the number -1e309"),
            ('{"id": 3, "request": "move", "held_geese": [1e999]}', 3, "held_geese: the number"),
            ('{"id": 1e400, "request": "version"}', None, "id: the number 1e400"),
            ('{"request": "eval", "pad": ' + "9" * 400 + "}", None, "pad: the number 999"),
        ]
        for line, id_, named in cases:
            with self.subTest(line=line[:60]):
                answer = self.engine.send(line)
                self.assertEqual(answer["status"], 400)
                self.assertEqual(answer["id"], id_)
                self.assertTrue(answer["error"].startswith(named), answer["error"])
        self.assertEqual(self.engine.ask(id=9, request="version")["name"], "talvorn")

    def test_a_numeric_id_comes_back_as_it_was_written(self):
        for written in ["12345678901234567890123", "-98765432109876543210", "2.50", "1e2",
                        "18446744073709551615", "-0.0"]:
            with self.subTest(id=written):
                self.engine.process.stdin.write('{"request": "version", "id": %s}\n' % written)
                self.engine.process.stdin.flush()
                line = self.engine.process.stdout.readline()
                self.assertTrue(line.startswith('{"id":%s,' % written), line[:80])
                self.assertEqual(json.loads(line)["name"], "talvorn")

    def test_deep_nesting_is_refused(self):
        answer = self.engine.send('{"id": 4, "request": "eval", "x": ' + "[" * 40 + "]" * 40 + "}")
        self.assertEqual((answer["id"], answer["status"]), (4, 400))
        self.assertEqual(answer["error"], "x: nested deeper than 32 levels")

    def test_blank_lines_get_no_answer(self):
        self.engine.process.stdin.write("\n   \n")
        self.assertEqual(self.engine.ask(id=1, request="version")["id"], 1)

    def test_lines_are_bounded(self):
        fits = json.dumps({"id": "", "request": "eval"})
        fits = json.dumps({"id": "x" * (LIMIT - len(fits)), "request": "eval"})
        self.assertEqual(len(fits), LIMIT)
        self.assertEqual(len(self.engine.send(fits)["id"]), LIMIT - len(fits.replace("x", "")))
        self.assertNotIn("error", self.engine.send(fits))
        long_line = json.dumps({"id": 2, "request": "eval", "pad": "x" * (10 * LIMIT)})
        self.assertEqual(self.engine.send(long_line),
                         {"id": None, "status": 400,
                          "error": "the line is longer than 16384 bytes"})
        self.assertEqual(self.engine.ask(id=3, request="version")["id"], 3)

    def test_a_game_through_the_pipe(self):
        state = self.engine.ask(id="new", request="game/new", human="fox", level=1, position=CHAIN)
        game = state["game"]
        state = self.engine.ask(request="game/move", game=game, move="c5xe7xe5")
        self.assertTrue(state["in_capture"])
        state = self.engine.ask(request="game/move", game=game, move="g5")
        self.assertFalse(state["in_capture"])
        self.assertEqual(state["geese"], 9)
        state = self.engine.ask(request="game/engine", game=game)
        self.assertEqual(state["engine_reply"]["side"], "geese")
        self.assertEqual(state["moves_played"], 2)
        self.assertEqual(state["move_list"], ["1. c5xe7xe5xg5 " + state["turns"][1]["notation"]])


class PerfectPlay(unittest.TestCase):
    def test_the_tables_answer_as_the_server_does(self):
        with tempfile.TemporaryDirectory() as tables:
            solve_variant(tables)
            requests = [{"position": ".../.../FG...../..G..../......./..G/..G f",
                         "fox_wins_below": 3},
                        {"position": ".../.F./......./......./...GGG./..G/... g",
                         "fox_wins_below": 3},
                        {"position": ".../.F./......./......./..GGGGG/.../... g",
                         "fox_wins_below": 3}]
            server = Server("--tables", tables)
            try:
                served = [server.post("perfect", r) for r in requests]
            finally:
                self.assertEqual(server.stop(), 0)
            engine = Engine("--tables", tables)
            try:
                for i, (request, (status, answer)) in enumerate(zip(requests, served)):
                    with self.subTest(request=request):
                        piped = engine.ask(id=i, request="perfect", **request)
                        self.assertEqual(piped.pop("id"), i)
                        if status != 200:
                            self.assertEqual(piped.pop("status"), status)
                        self.assertEqual(piped, answer)
                self.assertEqual(served[0][1]["move"]["notation"], "a3xc3xc5")
                self.assertEqual(served[2][0], 404)
            finally:
                self.assertEqual(engine.close(), (0, ""))

    def test_without_tables_the_request_is_an_error(self):
        engine = Engine()
        try:
            answer = engine.ask(id=1, request="perfect")
            self.assertEqual(answer["status"], 404)
            self.assertIn("--tables DIR", answer["error"])
            self.assertEqual(engine.ask(id=2, request="version")["id"], 2)
        finally:
            self.assertEqual(engine.close(), (0, ""))


class Review(unittest.TestCase):
    """A recorded game judged by the tables: the server, the protocol and `talvorn review --json`
    give the same answer, for the record's text and for its start and moves."""

    RECORD = pathlib.Path(os.environ["TALVORN_SOURCE"]) / "tests" / "data" / "review-game.rec"

    def test_the_server_and_the_protocol_answer_as_the_command(self):
        with tempfile.TemporaryDirectory() as tables:
            status, _, err = run_command("solve", "--geese", "5", "--fox-wins-below", "3",
                                         "--jobs", "2", "--tables", tables)
            self.assertEqual(status, 0, err)
            status, out, err = run_command("review", str(self.RECORD), "--tables", tables,
                                           "--json")
            self.assertEqual(status, 0, err)
            printed = json.loads(out)
            moves = [move["move"] for move in printed["moves"]]
            requests = [{"record": self.RECORD.read_text(encoding="utf-8")},
                        {"position": printed["start"], "moves": moves, "fox_wins_below": 3}]
            server = Server("--tables", tables)
            try:
                served = [server.post("review", r) for r in requests]
            finally:
                self.assertEqual(server.stop(), 0)
            engine = Engine("--tables", tables)
            try:
                for i, (request, (status, answer)) in enumerate(zip(requests, served)):
                    with self.subTest(request=sorted(request)):
                        self.assertEqual(status, 200, answer)
                        self.assertEqual(answer, printed)
                        piped = engine.ask(id=i, request="review", **request)
                        self.assertEqual(piped.pop("id"), i)
                        self.assertEqual(piped, printed)
                # Not a legal move: refused by name, and the stream goes on.
                wrong = engine.ask(id=9, request="review", position=printed["start"],
                                   moves=["d2-d3"], fox_wins_below=3)
                self.assertEqual(wrong["status"], 400)
                self.assertTrue(wrong["error"].startswith("moves: move 1 (geese) 'd2-d3': "),
                                wrong["error"])
                self.assertEqual(engine.ask(id=10, request="version")["id"], 10)
            finally:
                self.assertEqual(engine.close(), (0, ""))

    def test_without_tables_the_request_is_an_error(self):
        engine = Engine()
        try:
            answer = engine.ask(id=1, request="review", moves=[])
            self.assertEqual(answer["status"], 404)
            self.assertTrue(answer["error"].startswith("the review request needs tables"),
                            answer["error"])
        finally:
            self.assertEqual(engine.close(), (0, ""))


class ManyRequests(unittest.TestCase):
    def test_one_answer_per_request_in_order(self):
        lines = [json.dumps({"id": i, "request": "move", "position": START, "level": 1 + i % 3})
                 for i in range(30)]
        lines.insert(10, "not json")
        done = subprocess.run([COMMAND, "protocol"], input="\n".join(lines) + "\n",
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        answers = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual(len(answers), 31)
        self.assertEqual([a["id"] for a in answers if a["id"] is not None], list(range(30)))
        self.assertEqual(answers[10]["status"], 400)

    def test_stop_is_answered_in_its_place_and_the_stream_goes_on(self):
        # Searches take milliseconds, so a stop may come after the search it was meant for: it
        # is answered in its place either way, and says whether it ended a request.
        lines = []
        for i in range(20):
            lines.append(json.dumps({"id": 2 * i, "request": "move", "level": 6}))
            lines.append(json.dumps({"id": 2 * i + 1, "request": "stop"}))
        done = subprocess.run([COMMAND, "protocol"], input="\n".join(lines) + "\n",
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        answers = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual([a["id"] for a in answers], list(range(40)))
        for move, stop in zip(answers[::2], answers[1::2]):
            self.assertEqual(set(stop), {"id", "stopped"})
            if not stop["stopped"]:
                self.assertEqual(move["status"], "move found")
            self.assertIn(move["status"], ("move found", "stopped before the search finished"))

    def test_the_last_line_needs_no_newline(self):
        done = subprocess.run([COMMAND, "protocol"], input='{"id": 9, "request": "version"}',
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(json.loads(done.stdout)["id"], 9)


if __name__ == "__main__":
    unittest.main()
