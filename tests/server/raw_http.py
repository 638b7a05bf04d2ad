"""HTTP spoken byte by byte to `talvorn serve`, the way a hostile client speaks it: requests the
standard client would refuse to send or would tidy up, bodies streamed without end, clients that
send their request a line at a time. Used by the hostile tests and by the scripts that measure
the server under such clients."""
import os
import re
import select
import socket
import statistics
import subprocess
import threading
import time

LOOPBACK = "127.0.0.1"
ANSWER_SECONDS = 10


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers  # lower-case name: [values]
        self.body = body

    def header(self, name):
        values = self.headers.get(name.lower(), [])
        return values[0] if len(values) == 1 else None

    def __repr__(self):
        return f"Answer({self.status}, {self.headers}, {self.body[:200]!r})"


def connect(port, host=LOOPBACK, seconds=ANSWER_SECONDS):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    try:
        sock.settimeout(seconds)
        sock.connect((host, port))
    except OSError:
        sock.close()
        raise
    return sock


def read_answer(sock):
    """The next final answer on the connection (1xx answers skipped), or None when the server
    closed it first."""
    data = b""
    while True:
        while b"\r\n\r\n" not in data:
            try:
                piece = sock.recv(65536)
            except ConnectionResetError:
                piece = b""
            if not piece:
                return None
            data += piece
        head, data = data.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.setdefault(name.strip().lower(), []).append(value.strip())
        if 100 <= status < 200:
            continue
        length = int(headers.get("content-length", ["0"])[0])
        while len(data) < length:
            piece = sock.recv(65536)
            if not piece:
                break
            data += piece
        return Answer(status, headers, data[:length])


def closed_by_server(sock, seconds):
    """True when the server closes the connection within `seconds`, reading whatever it still
    sends."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([sock], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            continue
        try:
            if not sock.recv(65536):
                return True
        except OSError:
            return True
    return False


def exchange(port, data, host=LOOPBACK):
    """Sends `data` on a new connection and reads one answer."""
    with connect(port, host) as sock:
        sock.sendall(data)
        return read_answer(sock)


def request_bytes(method, path, headers, body=b""):
    """A request exactly as given: the headers in order, nothing added."""
    lines = [f"{method} {path} HTTP/1.1"] + [f"{name}: {value}" for name, value in headers]
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


def chunked(pieces):
    """The pieces of a body in chunked transfer coding, ended by the last chunk."""
    for piece in pieces:
        yield b"%x\r\n" % len(piece) + piece + b"\r\n"
    yield b"0\r\n\r\n"


class Stream:
    """A request whose body is sent from another thread while the answer is read: the server
    may answer, and close, long before the body ends."""

    def __init__(self, port, head, pieces):
        self.sock = connect(port)
        self.sent = 0
        self.failed = False
        self.sock.sendall(head)
        self.thread = threading.Thread(target=self._send, args=(pieces,), daemon=True)
        self.thread.start()

    def _send(self, pieces):
        try:
            for piece in pieces:
                self.sock.sendall(piece)
                self.sent += len(piece)
        except OSError:
            self.failed = True

    def answer(self):
        """The answer, then the end of the sending, which stops when the server closes."""
        answer = read_answer(self.sock)
        self.thread.join(ANSWER_SECONDS)
        self.sock.close()
        return answer


def peak_resident_kb(pid):
    """The most memory the process has held at once (VmHWM), in kB."""
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", status.read(), re.M).group(1))


# ---- slow clients

class SlowKind:
    """What a slow client sends: its first bytes, then `piece` after every `pause` seconds; one
    that `reads` no answer keeps its receive buffer small and never reads from it."""

    def __init__(self, first, piece, pause, reads=True):
        self.first, self.piece, self.pause, self.reads = first, piece, pause, reads


PAGE_REQUEST = b"GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
SLOW_KINDS = {
    "a header line every 3 s": SlowKind(
        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", b"X-Slow: 1\r\n", 3.0),
    "a body byte every second": SlowKind(
        b"POST /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        b"Content-Length: 1000\r\n\r\n{", b" ", 1.0),
    "a chunk every 3 s": SlowKind(
        b"POST /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        b"Transfer-Encoding: chunked\r\n\r\n", b"1\r\n \r\n", 3.0),
    "connects and says nothing": SlowKind(b"", b"", 3.0),
    "asks for the page and reads nothing": SlowKind(PAGE_REQUEST * 5, b"", 3.0, reads=False),
}
# The smallest receive buffer the system gives.
TINY_BUFFER = 1024


class SlowClients:
    """`count` connections of one kind of slow client, each opened again as soon as the server
    drops it, until stop(). `held` lists how long the server kept each dropped connection, for
    the kinds that read (one that reads nothing cannot see the server close)."""

    def __init__(self, port, count, kind, reopen=True):
        self.port = port
        self.kind = SLOW_KINDS[kind]
        self.reopen = reopen
        self.held = []
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self._client, daemon=True) for _ in range(count)]
        for thread in self.threads:
            thread.start()

    def _client(self):
        while not self.stopping.is_set():
            opened = time.monotonic()
            try:
                with self._connect() as sock:
                    sock.sendall(self.kind.first)
                    if self.kind.reads:
                        self._dribble(sock)
                    else:
                        self.stopping.wait()
            except OSError:
                pass
            if not self.stopping.is_set():
                with self.lock:
                    self.held.append(time.monotonic() - opened)
            if not self.reopen:
                return

    def _connect(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            if not self.kind.reads:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, TINY_BUFFER)
            sock.settimeout(ANSWER_SECONDS)
            sock.connect((LOOPBACK, self.port))
        except OSError:
            sock.close()
            raise
        return sock

    def _dribble(self, sock):
        """Sends a piece at every pause until the server closes the connection."""
        while not self.stopping.is_set():
            ready, _, _ = select.select([sock], [], [], self.kind.pause)
            if ready:
                if closed_by_server(sock, ANSWER_SECONDS):
                    return
            elif self.kind.piece:
                sock.sendall(self.kind.piece)

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(ANSWER_SECONDS + 5)


def normal_latencies(port, count, seconds):
    """The time each of `count` ordinary requests takes, one after the other on new connections;
    a request unanswered after `seconds` counts as `seconds` and stops the run."""
    times = []
    request = request_bytes("GET", "/", [("Host", LOOPBACK), ("Connection", "close")])
    for _ in range(count):
        started = time.monotonic()
        try:
            with connect(port, seconds=seconds) as sock:
                sock.sendall(request)
                answer = read_answer(sock)
            ok = answer is not None and answer.status == 200
        except OSError:
            ok = False
        times.append(time.monotonic() - started if ok else seconds)
        if not ok:
            break
    return times


def summary(times):
    return f"median {statistics.median(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms"


def start_server(command, *options):
    """`talvorn serve` on a free loopback port: (process, port)."""
    process = subprocess.Popen([command, "serve", "--port", "0", *options],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    match = re.search(r"http://(?:[\w.-]+|\[[0-9a-fA-F:]+\]):(\d+)/", line)
    if not match:
        process.kill()
        raise RuntimeError("talvorn serve printed no address: " + line + process.stderr.read())
    return process, int(match.group(1))


def stop_server(process, seconds=30):
    """SIGTERM: (exit status or None when it had not exited after `seconds`, the time it took,
    what it wrote on stderr)."""
    started = time.monotonic()
    process.terminate()
    try:
        _, err = process.communicate(timeout=seconds)
        status = process.returncode
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        status = None
    return status, time.monotonic() - started, err


def default_command():
    return os.environ.get("TALVORN_COMMAND", "build/release/bin/talvorn")
