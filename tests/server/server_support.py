"""Starts `talvorn serve` on a free loopback port and talks to it, for the server's tests."""
import http.client
import json
import os
import re
import subprocess
import time

COMMAND = os.environ["TALVORN_COMMAND"]
START_SECONDS = 30
# The command adds the tables' value to eval when the default tables exist; the server never does.
COMMAND_ENVIRONMENT = dict(os.environ, TALVORN_TABLES="/nonexistent/talvorn-tables")


class Server:
    def __init__(self, *options):
        self.process = subprocess.Popen([COMMAND, "serve", "--port", "0", *options],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not match:
            self.process.kill()
            raise RuntimeError("talvorn serve printed no address: " + line +
                               self.process.stderr.read())
        self.port = int(match.group(1))
        self.url = match.group(0)

    def stop(self):
        """Stops the server with SIGTERM; returns its exit status."""
        self.process.terminate()
        try:
            status = self.process.wait(timeout=START_SECONDS)
        finally:
            self.process.stdout.close()
            self.process.stderr.close()
        return status

    def request(self, method, path, body=None, headers=None):
        """One request on a new connection: (status, headers, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=START_SECONDS)
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def post(self, name, body):
        """POST /api/<name> with a JSON body: (status, decoded answer)."""
        data = body if isinstance(body, (bytes, str)) else json.dumps(body)
        status, _, answer = self.request("POST", "/api/" + name, data,
                                         {"Content-Type": "application/json"})
        return status, json.loads(answer)


def run_command(*args, stdin=""):
    """The talvorn command itself: (exit status, stdout, stderr)."""
    done = subprocess.run([COMMAND, *args], input=stdin, capture_output=True, text=True,
                          timeout=300, env=COMMAND_ENVIRONMENT)
    return done.returncode, done.stdout, done.stderr


def wait_until(predicate, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


# A variant of the rules small enough to solve in a second: at most 4 geese, the fox winning as
# soon as fewer than 3 remain.
VARIANT_GEESE = 4
VARIANT_FOX_WINS_BELOW = 3


def solve_variant(directory):
    """Writes the variant's perfect-play tables into `directory` with `talvorn solve`."""
    status, _, err = run_command("solve", "--geese", str(VARIANT_GEESE), "--fox-wins-below",
                                 str(VARIANT_FOX_WINS_BELOW), "--jobs", "2", "--tables", directory)
    assert status == 0, err


# The squares of each row, by column letter: rows 1, 2, 6 and 7 have c to e, rows 3 to 5 a to g.
ROWS = ["cde", "cde", "abcdefg", "abcdefg", "abcdefg", "cde", "cde"]


def squares_of(position):
    """{square name: "F", "G" or "."} of a position in the notation, and the side letter."""
    board, side = position.split()
    rows = board.split("/")
    return {column + str(row + 1): piece
            for row, columns in enumerate(ROWS)
            for column, piece in zip(columns, rows[row])}, side


def position_of(squares, side):
    return "/".join("".join(squares[c + str(r + 1)] for c in columns)
                    for r, columns in enumerate(ROWS)) + " " + side


def after_move(position, notation):
    """The position a whole turn leaves, worked out on the squares themselves: each jump takes
    the goose half-way between its ends."""
    squares, side = squares_of(position)
    path = re.split(r"[-x]", notation)
    for start, end in zip(path, path[1:]):
        squares[end], squares[start] = squares[start], "."
        if "x" in notation:
            middle = chr((ord(start[0]) + ord(end[0])) // 2) + str((int(start[1:]) + int(end[1:])) // 2)
            squares[middle] = "."
    return position_of(squares, "g" if side == "f" else "f")
