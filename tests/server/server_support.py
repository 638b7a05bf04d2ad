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
