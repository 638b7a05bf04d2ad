"""`talvorn serve` against hostile clients, each test an attack: host names that only look like
loopback, requests whose length is ambiguous, bodies without end in every encoding, clients that
send their request a line at a time, methods the API does not take, and a stop asked for while
requests are stuck. Raw sockets throughout: the standard client would tidy these requests up."""
import gzip
import json
import os
import signal
import socket
import tempfile
import threading
import time
import unittest

from raw_http import (SLOW_KINDS, SlowClients, Stream, chunked, closed_by_server, connect,
                      exchange, normal_latencies, peak_resident_kb, read_answer, request_bytes,
                      start_server, stop_server)
from server_support import COMMAND

START = ".../.F./......./......./GGGGGGG/GGG/GGG g"
LIMIT = 16 * 1024
TOO_LONG = {"error": f"the request is longer than {LIMIT} bytes"}
# How long the server gives a client to send one whole request, and an idle one to start it.
REQUEST_SECONDS = 5
IDLE_SECONDS = 2
MEGABYTE = 1024 * 1024


def one_line_error(test, answer):
    """The answer's body is one line holding a JSON object with only an error message."""
    test.assertTrue(answer.body.endswith(b"\n") and answer.body.count(b"\n") == 1, answer)
    error = json.loads(answer.body)
    test.assertEqual(list(error), ["error"], answer)
    return error["error"]


class HostileTest(unittest.TestCase):
    options = ()

    @classmethod
    def setUpClass(cls):
        cls.process, cls.port = start_server(COMMAND, *cls.options)

    @classmethod
    def tearDownClass(cls):
        status, _, err = stop_server(cls.process)
        assert status == 0, f"the server stops cleanly on SIGTERM: {status} {err}"

    def get(self, host, path="/", method="GET", extra=()):
        headers = ([("Host", host)] if host is not None else []) + list(extra)
        return exchange(self.port, request_bytes(method, path, headers + [("Connection", "close")]))

    def assert_serving(self):
        body = b"{}"
        request = request_bytes("POST", "/api/version",
                                [("Host", "127.0.0.1"), ("Content-Type", "application/json"),
                                 ("Content-Length", str(len(body))), ("Connection", "close")],
                                body)
        answer = exchange(self.port, request)
        self.assertIsNotNone(answer, "the server answers after the attack")
        self.assertEqual(answer.status, 200, answer)


class HostNames(HostileTest):
    def test_only_loopback_names_are_answered(self):
        port = self.port
        cases = [
            ("localhost", 200), (f"localhost:{port}", 200), (f"LocalHost:{port}", 200),
            ("127.0.0.1", 200), (f"127.0.0.1:{port}", 200), ("127.0.0.1:80", 200),
            (f"127.255.10.1:{port}", 200), ("[::1]", 200), (f"[::1]:{port}", 200),
            # Names a rebinding DNS server points at 127.0.0.1 from outside.
            ("127.0.0.1.rebind.example", 403), (f"127.0.0.1.rebind.example:{port}", 403),
            ("127.attacker.example", 403), (f"127.0.0.1:{port}.attacker.example", 403),
            ("localhost.attacker.example", 403), ("[::1].attacker.example", 403),
            ("evil.example", 403), (f"evil.example:{port}", 403),
            # Not IPv4 literals, though a resolver may read some of them as 127.0.0.1.
            ("127.1", 403), ("127.0.0.256", 403), ("127.0.0.01", 403), ("0x7f.0.0.1", 403),
            ("2130706433", 403), ("127.0.0.1.", 403),
            # Ports that are not numbers.
            ("127.0.0.1:", 403), ("127.0.0.1:http", 403), (f"localhost:{port}:{port}", 403),
            ("[::1]:", 403), ("[::1]x", 403),
            # Addresses that are not the server's, and no name at all.
            ("[::2]", 403), ("[::ffff:127.0.0.1]", 403), ("::1", 403), ("[::1", 403),
        ]
        for host, expected in cases:
            with self.subTest(host=host):
                answer = self.get(host)
                self.assertEqual(answer.status, expected, answer)
                if expected == 403:
                    self.assertEqual(one_line_error(self, answer),
                                     "this server answers only requests to a loopback address")

    def test_requests_of_doubtful_meaning_are_refused(self):
        host = ("Host", f"127.0.0.1:{self.port}")
        kind = ("Content-Type", "application/json")
        body = b"{}"
        # (what, method, headers, body, message, whether the server must close the connection:
        # when where the request ends is anyone's guess, nothing after it can be read)
        cases = [
            ("no Host", "GET", [], b"", "the request has no Host header", False),
            ("an empty Host", "GET", [("Host", "")], b"", "the request has no Host header", False),
            ("two Hosts", "GET", [host, ("Host", "127.0.0.1")], b"",
             "the request has more than one Host header", False),
            ("two equal Hosts", "GET", [host, host], b"",
             "the request has more than one Host header", False),
            ("two lengths", "POST", [host, kind, ("Content-Length", "2"), ("Content-Length", "2")],
             body, "the request has more than one Content-Length header", True),
            ("two lengths that differ", "POST",
             [host, kind, ("Content-Length", "2"), ("Content-Length", "40")], body,
             "the request has more than one Content-Length header", True),
            ("a length and chunks", "POST",
             [host, kind, ("Content-Length", "2"), ("Transfer-Encoding", "chunked")],
             b"2\r\n{}\r\n0\r\n\r\n", "the request has both Content-Length and Transfer-Encoding",
             True),
            ("two codings", "POST",
             [host, kind, ("Transfer-Encoding", "chunked"), ("Transfer-Encoding", "chunked")],
             b"2\r\n{}\r\n0\r\n\r\n", "the request has more than one Transfer-Encoding header",
             True),
            ("a coding other than chunked", "POST", [host, kind, ("Transfer-Encoding", "gzip")],
             body, "the only transfer coding taken is chunked", True),
            ("chunked under another coding", "POST",
             [host, kind, ("Transfer-Encoding", "gzip, chunked")], b"0\r\n\r\n",
             "the only transfer coding taken is chunked", True),
            ("a length that is not a number", "POST", [host, kind, ("Content-Length", "2x")], body,
             "Content-Length is not a number", True),
            ("a negative length", "POST", [host, kind, ("Content-Length", "-2")], body,
             "Content-Length is not a number", True),
            ("a list of lengths", "POST", [host, kind, ("Content-Length", "2, 2")], body,
             "Content-Length is not a number", True),
            ("a space before the colon", "POST", [host, kind, ("Content-Length ", "2")], body,
             "a header line is not a field name, a colon and a value", True),
            ("a field folded over lines", "POST", [host, kind, ("Content-Length", "2\r\n 0")],
             body, "a header field is folded over two lines", True),
            ("a line ended by LF alone", "POST", [host, kind, ("X-Pad", "1\nContent-Length: 2")],
             body, "a line of the request ends without CR LF", True),
            ("a chunk size that is no number", "POST", [host, kind, ("Transfer-Encoding", "chunked")],
             b"0x2\r\n{}\r\n0\r\n\r\n", "a chunk size is not a hexadecimal number", True),
            ("a chunk longer than its size", "POST", [host, kind, ("Transfer-Encoding", "chunked")],
             b"1\r\n{}\r\n0\r\n\r\n", "a chunk does not end with CR LF", True),
        ]
        for name, method, headers, content, message, closes in cases:
            with self.subTest(name):
                with connect(self.port) as sock:
                    sock.sendall(request_bytes(method, "/api/version", headers, content))
                    answer = read_answer(sock)
                    self.assertEqual(answer.status, 400, answer)
                    self.assertEqual(one_line_error(self, answer), message)
                    # Sooner than an idle connection is closed.
                    self.assertEqual(closed_by_server(sock, IDLE_SECONDS / 2), closes)


@unittest.skipUnless(socket.has_ipv6, "no IPv6")
class OnIpv6Loopback(HostileTest):
    options = ("--host", "::1")

    def test_its_own_address_and_the_loopback_names(self):
        port = self.port
        for host, expected in [(f"[::1]:{port}", 200), ("[::1]", 200), (f"localhost:{port}", 200),
                               (f"[0:0:0:0:0:0:0:1]:{port}", 200), ("[::1].attacker.example", 403),
                               ("127.attacker.example", 403)]:
            with self.subTest(host=host):
                with connect(port, "::1") as sock:
                    sock.sendall(request_bytes("GET", "/", [("Host", host), ("Connection", "close")]))
                    self.assertEqual(read_answer(sock).status, expected)


def json_body(padding, filler=b"x"):
    """An eval request padded (in its id, which every request takes) to about `padding` bytes:
    valid JSON, so only its length is wrong."""
    return b'{"position": "%s", "id": "' % START.encode() + filler * padding + b'"}'


def pieces(data, size=64 * 1024):
    for start in range(0, len(data), size):
        yield data[start:start + size]


def endless(total, size=64 * 1024):
    """`total` bytes of padding in pieces, made as they are sent."""
    piece = b"x" * size
    for _ in range(total // size):
        yield piece


class BodiesPastTheLimit(HostileTest):
    SENT = 20 * MEGABYTE

    def head(self, method, path, headers):
        return request_bytes(method, path, [("Host", f"127.0.0.1:{self.port}"),
                                            ("Content-Type", "application/json")] + headers)[:-2]

    def cases(self):
        inflated = gzip.compress(json_body(10 * MEGABYTE, b" "), 9)
        assert len(inflated) < LIMIT, len(inflated)
        start = b'{"position": "%s", "id": "' % START.encode()
        return [
            # (what, method and path, headers, the body's pieces, statuses taken)
            ("20 MB in chunks", "POST", "/api/eval", [("Transfer-Encoding", "chunked")],
             chunked(_prefixed(start, endless(self.SENT))), (413,)),
            ("one chunk longer than memory", "POST", "/api/eval",
             [("Transfer-Encoding", "chunked")],
             _prefixed(b"ffffffffffffffff\r\n" + start, endless(self.SENT)), (400, 413)),
            ("10 MB inflated from 10 KB", "POST", "/api/eval",
             [("Content-Encoding", "gzip"), ("Content-Length", str(len(inflated)))],
             iter([inflated]), (413,)),
            ("10 MB inflated from chunks", "POST", "/api/eval",
             [("Content-Encoding", "gzip"), ("Transfer-Encoding", "chunked")],
             chunked(pieces(inflated, 1024)), (413,)),
            ("20 MB in chunks to a path that is not the API's", "PUT", "/upload",
             [("Transfer-Encoding", "chunked")], chunked(endless(self.SENT)), (413,)),
            ("a length far over the limit", "POST", "/api/eval",
             [("Content-Length", str(self.SENT))], endless(self.SENT), (413,)),
        ]

    def test_the_limit_holds_in_every_encoding(self):
        for name, method, path, headers, body, statuses in self.cases():
            with self.subTest(name):
                before = peak_resident_kb(self.process.pid)
                stream = Stream(self.port, self.head(method, path, headers) + b"\r\n", body)
                answer = stream.answer()
                self.assertIsNotNone(answer, "the server answers before it closes")
                self.assertIn(answer.status, statuses, answer)
                if answer.status == 413:
                    self.assertEqual(json.loads(answer.body), TOO_LONG)
                grown = peak_resident_kb(self.process.pid) - before
                self.assertLess(grown, 8 * 1024, "kB more held at the peak")
                self.assert_serving()

    def test_the_server_stops_reading(self):
        stream = Stream(self.port, self.head("POST", "/api/eval", [("Transfer-Encoding", "chunked")])
                        + b"\r\n", chunked(endless(self.SENT)))
        self.assertEqual(stream.answer().status, 413)
        self.assertTrue(stream.failed)
        self.assertLess(stream.sent, self.SENT)

    def test_a_body_just_over_the_limit_leaves_the_connection_usable(self):
        over = json_body(LIMIT)
        with connect(self.port) as sock:
            sock.sendall(self.head("POST", "/api/eval", [("Transfer-Encoding", "chunked")])
                         + b"\r\n" + b"".join(chunked(pieces(over, 1000))))
            self.assertEqual(read_answer(sock).status, 413)
        fits = json_body(LIMIT - len(json_body(0)))
        self.assertEqual(len(fits), LIMIT)
        with connect(self.port) as sock:
            sock.sendall(self.head("POST", "/api/eval", [("Transfer-Encoding", "chunked")])
                         + b"\r\n" + b"".join(chunked(pieces(fits, 1000))))
            answer = read_answer(sock)
            self.assertEqual(answer.status, 200, answer)


def _prefixed(first, rest):
    yield first
    yield from rest


class SlowClientsCostTheirOwnConnection(HostileTest):
    options = ("--threads", "2")
    CLIENTS = 8

    def test_an_ordinary_request_is_answered_while_slow_clients_hold_connections(self):
        for kind in SLOW_KINDS:
            with self.subTest(kind):
                slow = SlowClients(self.port, self.CLIENTS, kind)
                try:
                    time.sleep(0.5)
                    times = normal_latencies(self.port, 20, seconds=3)
                    self.assertEqual(len(times), 20, f"a request waited 3 s: {times}")
                    self.assertLess(max(times), 1.0, times)
                    # Each slow client is dropped once its time is up, and not long after.
                    deadline = time.monotonic() + REQUEST_SECONDS + 5
                    while (SLOW_KINDS[kind].reads and len(slow.held) < self.CLIENTS
                           and time.monotonic() < deadline):
                        time.sleep(0.1)
                finally:
                    slow.stop()
                if SLOW_KINDS[kind].reads:
                    self.assertGreaterEqual(len(slow.held), self.CLIENTS, slow.held)
                    self.assertLess(max(slow.held), REQUEST_SECONDS + 1.5, slow.held)

    def test_a_slow_request_is_told_why_it_was_dropped(self):
        with connect(self.port) as sock:
            sock.sendall(SLOW_KINDS["a header line every 3 s"].first)
            started = time.monotonic()
            answer = read_answer(sock)
            took = time.monotonic() - started
        self.assertEqual(answer.status, 408, answer)
        self.assertEqual(one_line_error(self, answer),
                         f"the request was not received within {REQUEST_SECONDS} seconds")
        self.assertGreater(took, REQUEST_SECONDS - 0.5)


class MethodsTheApiDoesNotTake(HostileTest):
    def test_only_post_is_allowed(self):
        for method in ["PUT", "DELETE", "OPTIONS", "PATCH", "GET", "HEAD"]:
            for path in ["/api/move", "/api/game/new", "/api/nothing", "/api/"]:
                with self.subTest(method=method, path=path):
                    answer = self.get(f"127.0.0.1:{self.port}", path, method)
                    self.assertEqual(answer.status, 405, answer)
                    self.assertEqual(answer.header("Allow"), "POST")
                    if method != "HEAD":
                        self.assertIn("POST", one_line_error(self, answer))

    def test_a_refused_body_is_skipped(self):
        # The body of a refused request is never read as a request of its own.
        with connect(self.port) as sock:
            for method in ["PUT", "PATCH", "DELETE", "GET"]:
                body = b'GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n'
                sock.sendall(request_bytes(method, "/api/move",
                                           [("Host", "127.0.0.1"),
                                            ("Content-Length", str(len(body)))], body))
                self.assertEqual(read_answer(sock).status, 405)
            sock.sendall(request_bytes("GET", "/", [("Host", "127.0.0.1")]))
            answer = read_answer(sock)
            self.assertEqual(answer.status, 200)
            self.assertIn(b"<svg", answer.body)


class ManyRequestsAtOnce(HostileTest):
    """One worker, and a client that sends all the requests a connection may carry at once: each
    of them waits its turn behind requests that came before it, and does not keep the requests
    of other clients waiting until all of its own are answered."""
    options = ("--threads", "1")
    PER_CONNECTION = 5  # requests a connection carries before the server closes it
    # A few milliseconds of search each, long enough for a second client to come in between.
    BODY = json.dumps({"position": ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g",
                       "level": 6}).encode()

    def move_request(self):
        return request_bytes("POST", "/api/move",
                             [("Host", "127.0.0.1"), ("Content-Type", "application/json"),
                              ("Content-Length", str(len(self.BODY)))], self.BODY)

    @staticmethod
    def read_until(sock, answers, received=b""):
        """The bytes received once `answers` status lines are among them (or the server closed)."""
        while received.count(b"HTTP/1.1 ") < answers:
            piece = sock.recv(65536)
            if not piece:
                break
            received += piece
        return received

    @staticmethod
    def read_ready(sock, received):
        """`received` and whatever else the connection already holds, without waiting."""
        sock.setblocking(False)
        try:
            while piece := sock.recv(65536):
                received += piece
        except BlockingIOError:
            pass
        finally:
            sock.setblocking(True)
        return received

    def test_a_later_client_is_answered_before_the_rest_of_an_earlier_ones_requests(self):
        with connect(self.port) as many, connect(self.port) as one:
            many.sendall(self.move_request() * self.PER_CONNECTION)
            received = self.read_until(many, 1)
            one.sendall(self.move_request())
            answer = read_answer(one)
            self.assertEqual(answer.status, 200, answer)
            # Answered before the queue reached it, the later request finds at most the one
            # being searched when it came and the next one it did not wait for.
            received = self.read_ready(many, received)
            ahead = received.count(b"HTTP/1.1 ") - 1
            self.assertLessEqual(ahead, 2, "the later client waited for all the earlier's requests")
            # Every request sent at once is answered, on the connection kept open for them.
            received = self.read_until(many, self.PER_CONNECTION, received)
            self.assertEqual(received.count(b"HTTP/1.1 200 OK"), self.PER_CONNECTION, received)


class StoppingWhileBusy(unittest.TestCase):
    def stop_while(self, attack, *options):
        process, port = start_server(COMMAND, *options)
        busy = attack(port)
        try:
            time.sleep(1)
            status, took, err = stop_server(process, seconds=20)
        finally:
            busy()
        self.assertEqual(status, 0, err)
        self.assertLess(took, 6, "seconds from SIGTERM to the exit")
        return err

    def test_a_table_that_is_a_pipe_is_refused_not_waited_for(self):
        # A table that is a pipe no one writes to: opening it for reading would wait for ever.
        with tempfile.TemporaryDirectory() as tables:
            os.mkfifo(os.path.join(tables, "fox-below-08-geese-13.tbl"))
            answers = []

            def lookup(port):
                request = request_bytes("POST", "/api/perfect",
                                        [("Host", "127.0.0.1"), ("Content-Type", "application/json"),
                                         ("Content-Length", "2")], b"{}")
                sock = connect(port, seconds=10)
                sock.sendall(request)
                answers.append(sock.recv(65536))
                return sock.close

            self.stop_while(lookup, "--tables", tables, "--threads", "2")
        self.assertIn(b" 404 ", answers[0].split(b"\r\n")[0])
        self.assertIn(b"is not a regular file", answers[0])

    def test_slow_clients_in_the_middle_of_their_requests(self):
        def slow_clients(port):
            return SlowClients(port, 8, "a header line every 3 s").stop

        self.stop_while(slow_clients, "--threads", "2")


if __name__ == "__main__":
    unittest.main()
