"""The JSON API of `talvorn serve`: every request, its errors and its limits, against the server
started on a free loopback port."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from server_support import (COMMAND, VARIANT_FOX_WINS_BELOW, Server, after_move, run_command,
                            solve_variant)

START = ".../.F./......./......./GGGGGGG/GGG/GGG g"
MIDDLE = ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g"
FOX_TO_JUMP = ".../.F./...G.../....G../G.....G/GGG/GGG f"
# The fox on c5 may take d6, e6 and f5 in a row; twelve geese, so the game goes on.
CHAIN = "GGG/GGG/GGG..../......./..F..G./.GG/... f"
# The fox on c1 with one way out, through e3; eight geese.
TRAP = "FGG/GGG/GGG..../......./......./.../..."


def command_error(args):
    """The one-line message the command gives for these arguments."""
    status, _, err = run_command(*args)
    assert status == 2, (args, status, err)
    line = err.strip()
    assert "\n" not in line, line
    return re.sub(r"^talvorn \w+: error: ", "", line)


class ServerTest(unittest.TestCase):
    options = ()

    @classmethod
    def setUpClass(cls):
        cls.server = Server(*cls.options)

    @classmethod
    def tearDownClass(cls):
        assert cls.server.stop() == 0, "the server stops cleanly on SIGTERM"

    def post(self, name, body, expect=200):
        status, answer = self.server.post(name, body)
        self.assertEqual(status, expect, answer)
        return answer


class StatelessAnswers(ServerTest):
    # (arguments of the command, the same request as JSON)
    MOVES = [
        ([], {}),
        (["--level", "3", START], {"position": START, "level": 3}),
        (["--side", "fox", "--level", "2", ".../.F./......./......./GGGGGGG/GGG/GGG"],
         {"position": ".../.F./......./......./GGGGGGG/GGG/GGG", "side": "fox", "level": 2}),
        (["--level", "4", "--geese-eval-mode", "1", MIDDLE],
         {"position": MIDDLE, "level": 4, "geese_eval_mode": 1}),
        (["--level", "6", MIDDLE], {"position": MIDDLE, "level": 6}),
        (["--level", "3", "--jumps-only", FOX_TO_JUMP],
         {"position": FOX_TO_JUMP, "level": 3, "jumps_only": True}),
        ([MIDDLE, "--level", "2", "--barred-goose", "g3", "--barred-target", "all",
          "--held-goose", "a4", "--held-goose", "d5"],
         {"position": MIDDLE, "level": 2, "barred_goose": "g3", "barred_target": "all",
          "held_geese": ["a4", 23]}),
        ([MIDDLE, "--level", "1", "--barred-goose", "g3", "--barred-target", "f3"],
         {"position": MIDDLE, "level": 1, "barred_goose": 12, "barred_target": "f3"}),
        # No capture is open, so with jumps only no move qualifies.
        (["--jumps-only", "--level", "1", ".../.F./......./......./GGGGGGG/GGG/GGG f"],
         {"position": ".../.F./......./......./GGGGGGG/GGG/GGG f", "level": 1,
          "jumps_only": True}),
    ]

    EVALS = [
        ([], {}),
        (["--level", "0", MIDDLE], {"position": MIDDLE, "level": 0}),
        (["--geese-eval-mode", "2", MIDDLE], {"position": MIDDLE, "geese_eval_mode": 2}),
        ([FOX_TO_JUMP], {"position": FOX_TO_JUMP}),
    ]

    def test_move_answers_as_the_command(self):
        for args, body in self.MOVES:
            with self.subTest(args=args):
                status, out, err = run_command("move", "--json", *args)
                self.assertIn(status, (0, 1), err)
                expected = json.loads(out)
                self.assertEqual(self.post("move", body), expected)
                self.assertEqual(expected["found"], status == 0)

    def test_eval_answers_as_the_command(self):
        for args, body in self.EVALS:
            with self.subTest(args=args):
                status, out, err = run_command("eval", "--json", *args)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.post("eval", body), json.loads(out))

    def test_a_decided_score_is_explained(self):
        cases = [
            # e2-e3 shuts the fox in on c1: it has no move at the next ply.
            ("g", 998, "e2-e3", "decided: the geese win with this move, the fox is trapped"),
            # Eight geese: any capture wins for the fox.
            ("f", 999, "c1xe3", "decided: the fox wins with this move, fewer than 8 geese are left"),
        ]
        for side, score, move, meaning in cases:
            with self.subTest(side=side):
                answer = self.post("move", {"position": TRAP + " " + side, "level": 3})
                self.assertEqual(answer["score"], score)
                self.assertEqual(answer["move"]["notation"], move)
                self.assertEqual(answer["score_meaning"], meaning)

    def test_an_undecided_score_names_its_side(self):
        answer = self.post("move", {"position": START, "level": 1})
        self.assertRegex(answer["score_meaning"], r"^an estimate from the geese's view")

    def test_stateless_requests_start_from_a_fresh_engine(self):
        first = self.post("move", {"position": MIDDLE, "level": 5})
        game = self.post("game/new", {"human": "fox", "level": 5})
        self.post("game/engine", {"game": game["game"]})
        self.assertEqual(self.post("move", {"position": MIDDLE, "level": 5}), first)

    def test_moves_lists_every_turn_with_its_stops(self):
        answer = self.post("moves", {"position": CHAIN})
        turns = {m["notation"]: m["captures"] for m in answer["moves"]}
        self.assertEqual(turns, {"c5xe7": 1, "c5xe7xe5": 2, "c5xe7xe5xg5": 3, "c5-b5": 0,
                                 "c5-b4": 0, "c5-c4": 0, "c5-d4": 0, "c5-d5": 0, "c5-c6": 0})
        self.assertEqual(answer["outcome"]["over"], False)
        start = self.post("moves", {"position": START})
        self.assertEqual(start["squares"], "....F." + "." * 14 + "G" * 13)
        self.assertEqual(len(start["moves"]), 13)
        self.assertTrue(all(m["captures"] == 0 for m in start["moves"]))

    def test_play_applies_a_whole_turn(self):
        cases = [
            (CHAIN, "c5xe7xe5xg5", "GGG/GGG/GGG..../......./......F/.../... g", False),
            (CHAIN, "c5xe7", "GGG/GGG/GGG..../......./.....G./..G/..F g", False),
            (START, "c5-c4", ".../.F./......./..G..../GG.GGGG/GGG/GGG f", False),
            # The fox left without a move: the geese have won.
            (TRAP + " g", "e2-e3", "FGG/GG./GGG.G../......./......./.../... f", True),
        ]
        for position, move, after, over in cases:
            with self.subTest(move=move):
                answer = self.post("play", {"position": position, "move": move})
                self.assertEqual(answer["position"], after)
                # The squares in the board's order, as a game's state gives them, for drawing.
                self.assertEqual(answer["squares"], after.split(" ")[0].replace("/", ""))
                self.assertEqual(answer["played"], move)
                self.assertEqual(answer["outcome"]["over"], over)
        trapped = self.post("play", {"position": TRAP + " g", "move": "e2-e3"})
        self.assertEqual(trapped["outcome"]["winner"], "geese")
        self.assertEqual(trapped["outcome"]["reason"], "fox-trapped")

    def test_board_gives_the_geometry(self):
        board = self.post("board", {})
        self.assertEqual(len(board["squares"]), 33)
        self.assertEqual(board["squares"][16], {"square": 16, "name": "d4", "column": 4, "row": 4})
        self.assertIn([0, 1], board["lines"])
        self.assertIn([0, 4], board["lines"])  # a diagonal from an even square
        self.assertNotIn([1, 3], board["lines"])  # none from an odd one
        self.assertEqual(board["start"], START)

    def test_perfect_play_needs_tables(self):
        self.assertEqual(self.post("perfect", {}, 404), {
            "error": "the perfect request needs tables: start the program with --tables DIR "
                     "(the directory talvorn solve wrote)"})

    def test_version_lists_the_requests(self):
        version = self.post("version", {})
        self.assertEqual(version["name"], "talvorn")
        self.assertIn("game/new", version["requests"])


class BadInput(ServerTest):
    def test_positions_are_refused_with_the_commands_message(self):
        cases = [
            ["xx"],
            ["GGGGGGGGGGGGGGF................... g"],  # 14 geese
            [".../.F./......./......./GGGGGGG/GGG/GG"],  # no side to move
            [".../.../......./......./GGGGGGG/GGG/GGG g"],  # no fox
            [".../.F./......./......./GGGGGGG/GGG g"],
        ]
        for args in cases:
            with self.subTest(args=args):
                message = command_error(["move", *args])
                self.assertEqual(self.post("move", {"position": args[0]}, 400),
                                 {"error": message})
                self.assertEqual(self.post("eval", {"position": args[0]}, 400),
                                 {"error": command_error(["eval", *args])})

    def test_options_are_refused_by_their_field_names(self):
        cases = [
            ({"position": START, "jumps_only": True},
             "jumps_only applies only when the engine plays the fox"),
            ({"position": START, "held_geese": ["c3"]}, "held_geese: there is no goose on c3"),
            ({"position": START, "held_geese": ["a1"]}, "held_geese: 'a1' is not on the board: the four 2x2 corners of the grid are cut away"),
            ({"position": START, "held_geese": ["c5", "d5", "e5"]},
             "held_geese: at most two geese can be held"),
            ({"position": START, "barred_goose": "c5"}, "barred_goose and barred_target go together"),
            ({"position": START, "barred_goose": "c5", "barred_target": 33},
             "barred_target: 33 is not a square; square numbers run from 0 to 32"),
            ({"level": "3"}, "level: expected a whole number from 0 to 99"),
            ({"level": 100}, "level: expected a whole number from 0 to 99"),
            ({"level": 2.5}, "level: expected a whole number from 0 to 99"),
            ({"geese_eval_mode": 40000},
             "geese_eval_mode: expected a whole number from -32768 to 32767"),
            ({"jumps_only": 1}, "jumps_only: expected true or false"),
            ({"position": 7}, "position: expected a string"),
            ({"barred_goose": {}, "barred_target": "c4"},
             "barred_goose: expected a square such as \"c5\" or 22"),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.post("move", body, 400), {"error": message})

    def test_the_command_says_the_same_by_its_flags(self):
        self.assertEqual(command_error(["move", "--jumps-only"]),
                         "--jumps-only applies only when the engine plays the fox")
        self.assertEqual(command_error(["move", "--held-goose", "c3"]),
                         "--held-goose: there is no goose on c3")

    def test_malformed_json_is_one_line(self):
        cases = [
            ('{"position":', "the request is not valid JSON (at byte 13)"),
            ("", "the request is not valid JSON (at byte 1)"),
            ("[1, 2]", "the request must be a JSON object"),
            ('"move"', "the request must be a JSON object"),
            ('{"level": 1e400}', "level: the number 1e400 is out of range"),
            ('{"position": "x", "held_geese": [-1e309]}',
             "held_geese: the number -1e309 is out of range"),
            ('{"a": ' + "[" * 33 + "]" * 33 + "}", "a: nested deeper than 32 levels"),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.post("move", body, 400), {"error": message})

    def test_a_field_the_request_does_not_take_is_refused_by_name(self):
        cases = [("move", {"levle": 3}, "levle: unknown field of the move request (fields: "
                  "position, side, level, jumps_only, barred_goose, barred_target, held_geese, "
                  "geese_eval_mode, time_limit)"),
                 ("game/new", {"human": "fox", "humna": "fox"}, "humna: unknown field of the "
                  "game/new request (fields: human, level, position, side, geese_eval_mode, "
                  "allow_step_back, max_moves, fox_wins_below, moves, rules)")]
        for name, body, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.post(name, body, 400), {"error": message})
        self.assertEqual(self.server.post("board", {"id": 4})[0], 200)

    def test_unknown_paths(self):
        for method, path in [("GET", "/nothing"), ("POST", "/api/nothing"), ("GET", "/api"),
                             ("POST", "/move"), ("GET", "/index.html")]:
            with self.subTest(path=path):
                status, _, _ = self.server.request(method, path, b"{}",
                                                   {"Content-Type": "application/json"})
                self.assertEqual(status, 404)
        self.assertEqual(self.post("nothing", {}, 404), {"error": "no request named 'nothing'"})

    def test_the_api_takes_only_posts(self):
        status, _, body = self.server.request("GET", "/api/move")
        self.assertEqual(status, 405)
        self.assertIn(b"POST", body)

    def test_no_file_is_read_from_a_path(self):
        for path in ["/../../../../etc/passwd", "/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                     "/..%2f..%2f..%2fetc%2fpasswd", "/app.js/../../../etc/passwd",
                     "/web/app.js", "/apps/talvorn/web/app.js", "//etc/passwd",
                     "/CMakeLists.txt", "/proc/self/environ"]:
            with self.subTest(path=path):
                status, _, body = self.server.request("GET", path)
                self.assertIn(status, (400, 404))
                self.assertNotIn(b"root:", body)
                self.assertNotIn(b"cmake", body.lower())

    def test_the_page_and_its_files(self):
        cases = [("/", "text/html", b"<svg id=\"board\""), ("/app.js", "text/javascript", b"game/new"),
                 ("/style.css", "text/css", b"--fox")]
        for path, kind, content in cases:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertTrue(headers["Content-Type"].startswith(kind))
                self.assertIn(content, body)
                self.assertIn("default-src 'self'", headers["Content-Security-Policy"])
        # Nothing on the page comes from elsewhere.
        _, _, page = self.server.request("GET", "/")
        self.assertNotRegex(page.decode(), r"(src|href)=\"(https?:)?//")

    def test_bodies_over_the_limit(self):
        limit = 16 * 1024
        padding = limit - len(json.dumps({"position": START, "id": ""}))
        fits = json.dumps({"position": START, "id": "x" * padding})
        self.assertEqual(len(fits), limit)
        self.assertEqual(self.server.post("eval", fits)[0], 200)
        too_long = json.dumps({"position": START, "id": "x" * (padding + 1)})
        status, answer = self.server.post("eval", too_long)
        self.assertEqual(status, 413)
        self.assertEqual(answer, {"error": "the request is longer than 16384 bytes"})

    def test_a_json_content_type_is_required(self):
        for kind in ["text/plain", "application/x-www-form-urlencoded", None]:
            with self.subTest(kind=kind):
                headers = {"Content-Type": kind} if kind else {}
                status, _, _ = self.server.request("POST", "/api/move", b"{}", headers)
                self.assertEqual(status, 415)
        status, _, _ = self.server.request("POST", "/api/move", b"{}",
                                           {"Content-Type": "application/json; charset=utf-8"})
        self.assertEqual(status, 200)

    def test_only_loopback_names_reach_a_loopback_server(self):
        for host, expected in [("evil.example", 403), ("evil.example:%d", 403),
                               ("localhost:%d", 200), ("127.0.0.1:%d", 200), ("[::1]:%d", 200)]:
            with self.subTest(host=host):
                value = host % self.server.port if "%d" in host else host
                status, _, _ = self.server.request("GET", "/", headers={"Host": value})
                self.assertEqual(status, expected)


class Games(ServerTest):
    def new_game(self, **settings):
        return self.post("game/new", settings)

    def geese_game(self, level, turns, hints=False):
        """The engine's fox against geese that always make their first legal move."""
        state = self.new_game(human="geese", level=level)
        game = state["game"]
        mine, replies = [], []
        for _ in range(turns):
            if state["outcome"]["over"]:
                break
            if hints:
                self.post("game/hint", {"game": game})
            move = state["legal"][0]["notation"]
            mine.append(move)
            state = self.post("game/move", {"game": game, "move": move})
            if state["outcome"]["over"]:
                break
            state = self.post("game/engine", {"game": game})
            replies.append(state["engine_reply"]["played"])
        return game, mine, replies, state

    def test_a_game_is_the_game_play_would_give(self):
        _, mine, replies, _ = self.geese_game(3, 8)
        self.assertGreaterEqual(len(replies), 4)
        status, out, err = run_command("play", "--human", "geese", "--level", "3",
                                       stdin="\n".join(mine) + "\n")
        self.assertEqual(status, 0, err)
        played = re.findall(r"The engine \(fox\) plays (\S+)", out)
        self.assertEqual(played, replies)

    def test_games_do_not_share_an_engine_and_hints_change_nothing(self):
        _, mine, alone, _ = self.geese_game(4, 6)
        _, _, with_hints, _ = self.geese_game(4, 6, hints=True)
        self.assertEqual(with_hints, alone)
        # Two games side by side, move for move.
        a = self.new_game(human="geese", level=4)
        b = self.new_game(human="geese", level=4)
        for move, reply in zip(mine, alone):
            for state in (a, b):
                self.post("game/move", {"game": state["game"], "move": move})
            a = self.post("game/engine", {"game": a["game"]})
            b = self.post("game/engine", {"game": b["game"]})
            self.assertEqual(a["engine_reply"]["played"], reply)
            self.assertEqual(b["engine_reply"]["played"], reply)

    def test_the_engines_reply_is_the_answer_move_gives(self):
        state = self.new_game(human="fox", level=2)
        state = self.post("game/engine", {"game": state["game"]})
        reply = dict(state["engine_reply"])
        self.assertEqual(reply.pop("played"), state["turns"][0]["notation"])
        status, out, _ = run_command("move", "--json", "--level", "2")
        self.assertEqual(status, 0)
        self.assertEqual(reply, json.loads(out))

    def test_a_capture_sequence_jump_by_jump(self):
        state = self.new_game(human="fox", level=1, position=CHAIN)
        game = state["game"]
        self.assertEqual({a["notation"] for a in state["legal"] if a["over"] is not None},
                         {"c5xe7"})
        state = self.post("game/move", {"game": game, "move": "c5xe7"})
        self.assertTrue(state["in_capture"])
        self.assertEqual([a["notation"] for a in state["legal"]], ["e7xe5"])
        self.assertEqual(self.post("game/engine", {"game": game}, 409),
                         {"error": "it is your turn, not the engine's"})
        state = self.post("game/move", {"game": game, "move": "e5"})  # the target alone will do
        self.assertEqual(state["last"]["notation"], "c5xe7xe5")
        state = self.post("game/stop", {"game": game})
        self.assertFalse(state["in_capture"])
        self.assertEqual(state["turns"][0]["notation"], "c5xe7xe5")
        self.assertEqual(state["geese"], 10)
        self.assertEqual(state["to_move"], "geese")
        self.assertEqual(self.post("game/stop", {"game": game}, 409),
                         {"error": "there is no capture sequence to stop"})
        state = self.post("game/undo", {"game": game})
        self.assertEqual(state["position"], CHAIN)

    def test_a_game_to_its_end_and_its_record(self):
        state = self.new_game(human="fox", level=1, position=".../..G/.G.G..G/..G...G/..G..G./F.G/..G f")
        game = state["game"]
        while not state["outcome"]["over"]:
            if state["to_move"] == "fox":
                moves = self.post("moves", {"position": state["position"]})["moves"]
                best = max(moves, key=lambda m: m["captures"])
                state = self.post("game/move", {"game": game, "move": best["notation"]})
                if state["in_capture"]:
                    state = self.post("game/stop", {"game": game})
            else:
                state = self.post("game/engine", {"game": game})
        self.assertEqual(state["outcome"]["winner"], "fox")
        self.assertEqual(state["outcome"]["reason"], "few-geese")
        self.assertEqual(state["legal"], [])
        self.assertEqual(self.post("game/move", {"game": game, "move": "c5-c4"}, 409),
                         {"error": "the game is over"})
        record = self.post("game/record", {"game": game})["record"]
        self.assertIn("\nfox human\ngeese engine 1\n", record)
        self.assertIn("\nresult fox-win few-geese\n", record)
        for line in state["move_list"]:
            self.assertIn("\n" + line + "\n", record)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(record)
        try:
            status, out, err = run_command("replay", f.name, "--no-color")
            self.assertEqual(status, 0, err)
            self.assertIn("fewer than 8 geese remain", out)
        finally:
            os.unlink(f.name)

    def test_hint_and_undo(self):
        state = self.new_game(human="geese", level=2)
        game = state["game"]
        hint = self.post("game/hint", {"game": game})
        self.assertEqual(hint["hint"], hint["answer"]["played"])
        self.assertIn(hint["hint"], [a["notation"] for a in state["legal"]])
        # A server without tables says nothing of perfect play.
        self.assertEqual((hint["perfect"], hint["perfect_note"]), (None, None))
        self.assertEqual(self.post("game/undo", {"game": game}, 409),
                         {"error": "there is no move of yours to take back"})
        self.post("game/move", {"game": game, "move": "c5-c4"})
        self.assertEqual(self.post("game/hint", {"game": game}, 409),
                         {"error": "it is the engine's turn"})
        self.post("game/engine", {"game": game})
        state = self.post("game/undo", {"game": game})
        self.assertEqual(state["position"], START)
        self.assertEqual(state["turns"], [])
        self.assertIsNone(state["engine_reply"])

    def test_bad_game_requests(self):
        game = self.new_game(human="geese", level=1)["game"]
        cases = [
            ("game/move", {"game": game, "move": "c5-c6"}, 400,
             "illegal move: c6 is not empty"),
            ("game/move", {"game": game, "move": "zz"}, 400, None),
            ("game/move", {"game": game}, 400,
             "move: expected a move such as \"c5-c4\" or \"d2xd4xf4\""),
            ("game/engine", {"game": game}, 409, "it is your turn, not the engine's"),
            ("game/state", {"game": "0" * 32}, 404, None),
            ("game/state", {}, 400, "game: expected the id that game/new gave"),
            ("game/new", {"human": "goose"}, 400, None),
            ("game/new", {"max_moves": -1}, 400, "max_moves: expected a whole number from 0 to 100000"),
            ("game/new", {"fox_wins_below": 0}, 400,
             "fox_wins_below: expected a whole number from 1 to 13"),
            ("game/new", {"position": "FGGGGGGGGGGGGGG.................. g"}, 400, None),
        ]
        for name, body, status, message in cases:
            with self.subTest(name=name, body=body):
                answer = self.post(name, body, status)
                self.assertEqual(list(answer), ["error"])
                if message:
                    self.assertEqual(answer["error"], message)
        closed = self.post("game/close", {"game": game})
        self.assertEqual(closed, {"game": game, "closed": True})
        self.post("game/state", {"game": game}, 404)


class Listening(ServerTest):
    def test_a_taken_port_is_an_error(self):
        try:
            done = subprocess.run([COMMAND, "serve", "--port", str(self.server.port)],
                                  capture_output=True, text=True, timeout=20)
        except subprocess.TimeoutExpired:
            self.fail("a second server listens on the port that the first one holds")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertEqual(done.stderr, f"talvorn serve: error: cannot listen on 127.0.0.1 port "
                                      f"{self.server.port}\n")


class SearchTime(ServerTest):
    options = ("--search-seconds", "0.001")

    def test_a_search_past_its_time_is_stopped(self):
        # Some 270000 evaluations, far more than a millisecond's worth.
        answer = self.post("move", {"position": MIDDLE, "level": 6})
        self.assertEqual(answer["status"], "stopped before the search finished")
        self.assertFalse(answer["found"])
        self.assertIsNone(answer["move"])

    def test_a_game_turn_past_its_time_plays_the_best_move_so_far(self):
        engine_to_move = self.post("game/new", {"position": MIDDLE, "human": "fox", "level": 6})
        state = self.post("game/engine", {"game": engine_to_move["game"]})
        self.assertEqual(state["engine_reply"]["status"], "stopped before the search finished")
        self.assertEqual(state["moves_played"], 1)
        self.assertIn(state["engine_reply"]["played"],
                      [move["notation"] for move in state["engine_reply"]["ranked"]])

    def test_a_hint_past_its_time_is_the_best_move_so_far(self):
        person_to_move = self.post("game/new", {"position": MIDDLE, "human": "geese", "level": 6})
        hint = self.post("game/hint", {"game": person_to_move["game"]})
        self.assertEqual(hint["answer"]["status"], "stopped before the search finished")
        self.assertIn(hint["hint"], [move["notation"] for move in hint["answer"]["ranked"]])


class BoundedGames(ServerTest):
    options = ("--max-games", "2")

    def test_the_least_recently_used_game_gives_way(self):
        first = self.post("game/new", {})["game"]
        second = self.post("game/new", {})["game"]
        self.post("game/state", {"game": first})  # now the second is the least recently used
        third = self.post("game/new", {})["game"]
        self.post("game/state", {"game": second}, 404)
        self.post("game/state", {"game": first})
        self.post("game/state", {"game": third})


# Positions of the solved variant (at most 4 geese, the fox wins below 3).
# The fox on a3 takes b3 and c4 in one move, leaving 2 geese: it wins at once.
DOUBLE_TAKE = ".../.../FG...../..G..../......./..G/..G f"
VARIANT_POSITIONS = [
    DOUBLE_TAKE,
    ".../.F./......./......./...GGG./..G/... g",
    ".../.F./......./......./...GGG./..G/... f",
    "F../GG./.G...../......./......./.../..G f",
    "FGG/GG./......./......./......./.../... f",
    ".G./.../..G.F../...G.G./......./.../... g",
]
FLIPPED = {"win": "loss", "loss": "win", "draw": "draw"}
ORDER = {"win": 0, "draw": 1, "loss": 2}


class PerfectPlay(ServerTest):
    @classmethod
    def setUpClass(cls):
        cls.tables = tempfile.TemporaryDirectory()
        solve_variant(cls.tables.name)
        cls.options = ("--tables", cls.tables.name)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.tables.cleanup()

    def perfect(self, position, expect=200, **fields):
        return self.post("perfect", {"position": position,
                                     "fox_wins_below": VARIANT_FOX_WINS_BELOW, **fields}, expect)

    def command(self, position):
        return ["move", "--perfect", "--json", "--tables", self.tables.name,
                "--fox-wins-below", str(VARIANT_FOX_WINS_BELOW), position]

    def test_the_answer_is_the_commands(self):
        for position in VARIANT_POSITIONS + [".../.F./......./......./......./..G/..G g"]:
            with self.subTest(position=position):
                status, out, err = run_command(*self.command(position))
                self.assertIn(status, (0, 1), err)
                self.assertEqual(self.perfect(position), json.loads(out))

    def test_values_in_hand_checked_positions(self):
        cases = [
            (DOUBLE_TAKE, "win", 1, "a3xc3xc5", "move found"),
            # Two geese left: the fox has already won, and the geese have nothing to play.
            (".../.F./......./......./......./..G/..G g", "loss", 0, None,
             "fewer than 3 geese are left, so the fox has won"),
        ]
        for position, value, moves, best, status in cases:
            with self.subTest(position=position):
                answer = self.perfect(position)
                move = answer["move"] and answer["move"]["notation"]
                self.assertEqual((answer["value"], answer["moves"], move, answer["status"]),
                                 (value, moves, best, status))
                self.assertEqual(answer["fox_wins_below"], VARIANT_FOX_WINS_BELOW)
                self.assertEqual(answer["position"], position)

    def test_every_move_agrees_with_the_position_it_leaves(self):
        seen = set()
        for position in VARIANT_POSITIONS:
            with self.subTest(position=position):
                answer = self.perfect(position)
                ranked = answer["ranked"]
                self.assertGreater(len(ranked), 0)
                self.assertEqual(answer["move"], ranked[0])
                self.assertEqual((answer["value"], answer["moves"]),
                                 (ranked[0]["value"], ranked[0]["moves"]))
                self.assertEqual([m["value"] for m in ranked],
                                 sorted((m["value"] for m in ranked), key=ORDER.get))
                for move in ranked:
                    reply = self.perfect(after_move(position, move["notation"]))
                    self.assertEqual(move["value"], FLIPPED[reply["value"]], move)
                    self.assertEqual(move["moves"],
                                     None if reply["moves"] is None else reply["moves"] + 1, move)
                    seen.add(move["value"])
        self.assertEqual(seen, {"win", "draw", "loss"})

    def test_what_the_tables_cannot_answer_is_the_commands_message(self):
        five = ".../.F./......./......./..GGGGG/.../... g"
        start = ".../.F./......./......./GGGGGGG/GGG/GGG g"
        cases = [
            ({"position": five, "fox_wins_below": 3}, 404, command_error(self.command(five))),
            ({}, 404, command_error(["move", "--perfect", "--tables", self.tables.name, start])),
            ({"position": DOUBLE_TAKE, "fox_wins_below": 14}, 400,
             "fox_wins_below: expected a whole number from 1 to 13"),
            ({"position": DOUBLE_TAKE, "fox_wins_below": "3"}, 400,
             "fox_wins_below: expected a whole number from 1 to 13"),
            ({"position": "xx"}, 400, command_error(["move", "xx"])),
        ]
        for body, status, message in cases:
            with self.subTest(body=body):
                self.assertEqual(self.post("perfect", body, status), {"error": message})
        self.assertIn("talvorn solve --geese 5 --fox-wins-below 3", cases[0][2])

    def test_tables_of_other_rules_are_looked_for_under_those_rules(self):
        # The directory holds the standard movement's layers only: the never-backward game's are
        # named as missing, in the words the command uses, never answered from the others.
        body = {"position": DOUBLE_TAKE, "fox_wins_below": VARIANT_FOX_WINS_BELOW,
                "rules": "standard goose-steps=never-backward"}
        message = command_error(self.command(DOUBLE_TAKE)[:-1] +
                                ["--rule", "goose-steps=never-backward", DOUBLE_TAKE])
        self.assertIn("--rule goose-steps=never-backward", message)
        self.assertEqual(self.post("perfect", body, 404), {"error": message})
        # Rules that leave the moves alone read the same tables.
        self.assertEqual(self.perfect(DOUBLE_TAKE, rules="standard first=fox"),
                         self.perfect(DOUBLE_TAKE))

    def test_a_damaged_table_is_named(self):
        with tempfile.TemporaryDirectory() as directory:
            solve_variant(directory)
            name = "fox-below-03-geese-04.tbl"
            with open(os.path.join(directory, name), "r+b") as table:
                table.seek(40)
                table.write(b"\xff" * 64)
            server = Server("--tables", directory)
            try:
                status, answer = server.post("perfect", {"position": DOUBLE_TAKE,
                                                         "fox_wins_below": 3})
                self.assertEqual(status, 404)
                self.assertIn(name + " cannot be used: ", answer["error"])
                # The server goes on answering what the sound tables hold.
                three = {"fox_wins_below": 3, "position": ".../.F./......./......./......./..G/.GG g"}
                status, answer = server.post("perfect", three)
                self.assertEqual(status, 200)
                self.assertEqual(answer["value"], self.post("perfect", three)["value"])
            finally:
                self.assertEqual(server.stop(), 0)

    def test_a_foreign_table_or_a_pipe_is_refused_at_once(self):
        name = "fox-below-03-geese-04.tbl"
        cases = [
            (lambda path: shutil.copy(path.replace("geese-04", "geese-03"), path),
             name + " cannot be used: a layer of 3 geese, not 4; "),
            (os.mkfifo, name + " is not a regular file"),
        ]
        for make, refusal in cases:
            with self.subTest(refusal=refusal), tempfile.TemporaryDirectory() as directory:
                solve_variant(directory)
                path = os.path.join(directory, name)
                os.remove(path)
                make(path)
                server = Server("--tables", directory)
                try:
                    # Twice: the refusal stands, and a pipe holds up no request.
                    for _ in range(2):
                        status, answer = server.post("perfect", {"position": DOUBLE_TAKE,
                                                                 "fox_wins_below": 3})
                        self.assertEqual(status, 404)
                        self.assertIn(refusal, answer["error"])
                    three = {"fox_wins_below": 3,
                             "position": ".../.F./......./......./......./..G/.GG g"}
                    self.assertEqual(server.post("perfect", three)[0], 200)
                finally:
                    self.assertEqual(server.stop(), 0)

    def test_a_variant_game_hinted_from_the_tables(self):
        state = self.post("game/new", {"human": "fox", "level": 1, "position": DOUBLE_TAKE,
                                       "fox_wins_below": VARIANT_FOX_WINS_BELOW})
        game = state["game"]
        self.assertEqual(state["fox_wins_below"], VARIANT_FOX_WINS_BELOW)
        hint = self.post("game/hint", {"game": game})
        self.assertEqual(hint["perfect"], self.perfect(DOUBLE_TAKE))
        self.assertIsNone(hint["perfect_note"])
        # The tables value whole moves, not a capture sequence half played.
        state = self.post("game/move", {"game": game, "move": "a3xc3"})
        self.assertTrue(state["in_capture"])
        hint = self.post("game/hint", {"game": game})
        self.assertIsNone(hint["perfect"])
        self.assertEqual(hint["perfect_note"],
                         "the tables value whole moves: ask again after the capture sequence")
        state = self.post("game/move", {"game": game, "move": "c5"})
        self.assertEqual(state["outcome"], {
            "over": True, "winner": "fox", "reason": "few-geese",
            "text": "The fox wins: fewer than 3 geese remain, after 1 move."})
        # The record keeps the threshold, so that the command replays it to the same end.
        record = self.post("game/record", {"game": game})["record"]
        self.assertIn(f"\nrules standard fox-wins-below={VARIANT_FOX_WINS_BELOW}\n", record)
        self.assertIn("\nresult fox-win few-geese\n", record)
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(record)
        try:
            status, out, err = run_command("replay", f.name, "--no-color")
            self.assertEqual(status, 0, err)
            self.assertIn("1. fox a3xc3xc5", out)
            self.assertIn("The fox wins: fewer than 3 geese remain, after 1 move.", out)
        finally:
            os.unlink(f.name)

    def test_a_game_the_tables_do_not_hold(self):
        game = self.post("game/new", {"human": "geese", "level": 1})["game"]
        hint = self.post("game/hint", {"game": game})
        self.assertIsNone(hint["perfect"])
        self.assertEqual(hint["perfect_note"], command_error(
            ["move", "--perfect", "--tables", self.tables.name, START]))

    def test_a_directory_that_does_not_exist(self):
        missing = os.path.join(self.tables.name, "none")
        self.assertEqual(command_error(["serve", "--tables", missing]),
                         f"--tables: Directory does not exist: {missing} (see talvorn serve --help)")


class Concurrency(ServerTest):
    options = ("--threads", "2")

    def test_concurrent_deep_requests_queue_and_agree(self):
        positions = [MIDDLE, START, FOX_TO_JUMP, CHAIN]
        bodies = [{"position": p, "level": 6} for p in positions] * 4
        expected = {p: self.post("move", {"position": p, "level": 6}) for p in positions}
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda b: self.server.post("move", b), bodies))
        for body, (status, answer) in zip(bodies, answers):
            self.assertEqual(status, 200)
            self.assertEqual(answer, expected[body["position"]])


if __name__ == "__main__":
    unittest.main()
