"""The examples of docs/protocol.md and of the README's server section, run: every documented
request is sent and its answer must hold every field the document shows, with the same value."""
import json
import os
import re
import shlex
import subprocess
import tempfile
import unittest

from server_support import COMMAND, Server, solve_variant

SOURCE = os.environ["TALVORN_SOURCE"]
GAME_ID = re.compile(r"\b[0-9a-f]{32}\b")


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8") as f:
        return f.read()


def blocks(text, language):
    return re.findall(r"```" + language + r"\n(.*?)```", text, flags=re.S)


def holds(actual, shown):
    """True when `actual` has every field of `shown` with the same value; lists match whole."""
    if isinstance(shown, dict):
        return isinstance(actual, dict) and all(
            key in actual and holds(actual[key], value) for key, value in shown.items())
    return actual == shown


class Ids:
    """Game ids in a document stand for the ids the program gives when the examples run."""

    def __init__(self):
        self.real = {}

    def learn(self, shown, actual):
        if isinstance(shown, dict) and isinstance(actual, dict):
            if isinstance(shown.get("game"), str) and isinstance(actual.get("game"), str):
                self.real.setdefault(shown["game"], actual["game"])

    def apply(self, text):
        return GAME_ID.sub(lambda m: self.real.get(m.group(0), m.group(0)), text)


class ProtocolDocument(unittest.TestCase):
    def test_every_example_gets_its_answer(self):
        # Each request with the lines it gets: its answer, after its progress lines when it asks
        # for them.
        pairs = []
        for block in blocks(read("docs/protocol.md"), "jsonl"):
            lines = [l for l in block.splitlines() if l.strip()]
            for line in lines:
                self.assertRegex(line, r"^[<>] ")
            for line in lines:
                if line.startswith("> "):
                    pairs.append((line[2:], []))
                else:
                    self.assertTrue(pairs and block.startswith("> "), line)
                    pairs[-1][1].append(json.loads(line[2:]))
        for request, answers in pairs:
            self.assertTrue(len(answers) == 1 or '"progress": true' in request, request)
        self.assertGreaterEqual(len(pairs), 15)
        tables = tempfile.TemporaryDirectory()
        self.addCleanup(tables.cleanup)
        solve_variant(tables.name)
        process = subprocess.Popen([COMMAND, "protocol", "--tables", tables.name], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, text=True)
        ids = Ids()
        try:
            for request, answers in pairs:
                with self.subTest(request=request):
                    process.stdin.write(ids.apply(request) + "\n")
                    process.stdin.flush()
                    for shown in answers:
                        actual = json.loads(process.stdout.readline())
                        ids.learn(shown, actual)
                        shown = json.loads(ids.apply(json.dumps(shown)))
                        self.assertTrue(holds(actual, shown),
                                        f"\nshown:  {shown}\nactual: {actual}")
        finally:
            process.stdin.close()
            self.assertEqual(process.wait(timeout=60), 0)
            process.stdout.close()

    def test_every_request_is_documented(self):
        text = read("docs/protocol.md")
        status, out = 0, subprocess.run([COMMAND, "protocol"], input='{"request":"version"}\n',
                                        capture_output=True, text=True, timeout=60).stdout
        for name in json.loads(out)["requests"]:
            with self.subTest(request=name):
                self.assertIn(f"\n### {name}\n", text)
                self.assertIn(f'"request": "{name}"', text)

    def test_the_shell_example(self):
        example = blocks(read("docs/protocol.md"), "sh")[0].strip()
        self.assertTrue(example.endswith("| talvorn protocol"), example)
        done = subprocess.run(example.replace("talvorn protocol", shlex.quote(COMMAND) + " protocol"),
                              shell=True, capture_output=True, text=True, timeout=60)
        answer = json.loads(done.stdout)
        self.assertEqual(answer["id"], 1)
        self.assertTrue(answer["found"])


class ReadmeExamples(unittest.TestCase):
    """Each `curl` line of the README's server section, followed by the JSON it prints."""

    def test_curl_examples(self):
        text = read("README.md")
        examples = re.findall(r"```sh\n(curl [^`]*?)```\n+```json\n(.*?)```", text, flags=re.S)
        self.assertGreaterEqual(len(examples), 4)
        tables = tempfile.TemporaryDirectory()
        self.addCleanup(tables.cleanup)
        solve_variant(tables.name)
        server = Server("--tables", tables.name)
        ids = Ids()
        try:
            for command, shown in examples:
                with self.subTest(command=command):
                    shown = json.loads(shown)
                    line = ids.apply(command.strip().replace("\\\n", " "))
                    line = line.replace("http://127.0.0.1:8080/", server.url)
                    done = subprocess.run(line, shell=True, capture_output=True, text=True,
                                          timeout=60)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    actual = json.loads(done.stdout)
                    ids.learn(shown, actual)
                    shown = json.loads(ids.apply(json.dumps(shown)))
                    self.assertTrue(holds(actual, shown), f"\nshown:  {shown}\nactual: {actual}")
        finally:
            self.assertEqual(server.stop(), 0)


if __name__ == "__main__":
    unittest.main()
