"""Runs the real built program against the simulated League client.

RAVO_BIN names the program (a test build, so that RAVO_TIME_SCALE shortens
its waits)."""

import base64
import http.client
import json
import os
import queue
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "simclient"))
import simclient  # noqa: E402

RAVO_BIN = os.environ.get("RAVO_BIN", os.path.join(ROOT, "build-test", "ravo"))
TIME_SCALE = os.environ.get("RAVO_TIME_SCALE", "0.02")
STATIC_DIR = os.path.join(ROOT, "testdata", "datadragon")
EVENT_NAMES = simclient.EVENT_NAMES

BANNER = ("Ravo is running. Enter a champion name to save current keybindings for that champion. "
          "Enter \"default\" to save settings for all other champions.")
OPEN_CLIENT = "Please open the League of Legends client"
SAVED = "Key bindings saved. Please enter another champion name, or \"default\"."


def remove_folder(path):
    """Removes a folder that a running Ravo writes into: when Ravo writes a
    file (its log, a lock taken again) between the last file and the folder,
    the removal is tried again."""
    for _ in range(20):
        try:
            shutil.rmtree(path)
            return
        except OSError:
            time.sleep(0.05)
    shutil.rmtree(path)


def encode_record(events, quickbinds=None):
    """The file content the program writes for these client bindings: the
    binding texts as the client's JSON wrote them, in the fixed order, and
    the quick-cast toggles of the four spells that `quickbinds` holds."""
    members = []
    for name in EVENT_NAMES:
        raw = json.dumps(events.get(name, ""))[1:-1]
        raw = raw.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
        members.append('"%s":"%s"' % (name, raw))
    record = '{"GameEvents":{%s}' % ",".join(members)
    toggles = ['"%s":%s' % (name, "true" if quickbinds[name] else "false")
               for name in simclient.SPELL_TOGGLES if isinstance((quickbinds or {}).get(name), bool)]
    if toggles:
        record += ',"Quickbinds":{%s}' % ",".join(toggles)
    return record + "}"


def client_record(sim):
    """What the program stores of the client's settings now."""
    settings = sim.state()["settings"]
    return encode_record(settings["GameEvents"], settings.get("Quickbinds"))


def other_clients():
    """Command lines of running processes that the program would take for a client."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            continue
        if "LeagueClientUx" in line and "--app-port=" in line:
            found.append(line)
    return found


class Sim:
    """One simulated client process."""

    def __init__(self, cert_dir, *args, program="LeagueClientUx"):
        self.proc = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "simclient", program), "--cert-dir=" + cert_dir, *args],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        info = json.loads(self.proc.stdout.readline())
        self.port, self.token, self.ca = info["port"], info["token"], info["ca"]
        self.url = "https://127.0.0.1:%d/" % self.port
        self.context = ssl.create_default_context(cafile=self.ca)
        # One kept-alive connection per thread: the waits ask many times a
        # second, and a TLS handshake for each would cost more than the
        # program under test.
        self.connections = threading.local()

    def control(self, method, path, body=None):
        data = body if body is None or isinstance(body, bytes) else (
            body if isinstance(body, str) else json.dumps(body)).encode()
        auth = base64.b64encode(("riot:" + self.token).encode()).decode()
        headers = {"Authorization": "Basic " + auth}
        for attempt in (1, 2):
            connection = getattr(self.connections, "kept", None)
            reused = connection is not None
            if connection is None:
                connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=10)
                self.connections.kept = connection
            try:
                connection.request(method, "/sim/" + path, body=data, headers=headers)
                answer = connection.getresponse()
                content = answer.read()
            except BaseException as error:
                connection.close()
                self.connections.kept = None
                # A kept connection the server has closed meanwhile: once
                # more on a new one.
                closed = (http.client.RemoteDisconnected, BrokenPipeError, ConnectionResetError)
                if reused and attempt == 1 and isinstance(error, closed):
                    continue
                raise
            if answer.status >= 400:
                raise urllib.error.HTTPError(self.url + "sim/" + path, answer.status, answer.reason,
                                             answer.headers, None)
            return json.loads(content or b"null")

    def state(self):
        return self.control("GET", "state")

    def requests(self, path=None, method=None):
        return [r for r in self.control("GET", "requests")
                if (path is None or r["path"] == path) and (method is None or r["method"] == method)]

    def count(self, path):
        """How many requests for `path` have arrived (the sim counts them, so
        that a wait does not fetch every request it recorded)."""
        suffix = " " + path
        return sum(n for key, n in self.control("GET", "counts").items() if key.endswith(suffix))

    def set_phase(self, phase, seen=True, timeout=15):
        """Sets the game-flow phase; with `seen`, returns once the program
        has asked for the session twice since, so that it has seen it.
        The sim counts a request as it arrives and answers it with the phase
        it holds then: only a request counted after the change is answered
        with it, and the watcher asks again only once it has handled that
        answer. (Counted before the change, a request that arrived between
        the count and the change would be the first of the two.)"""
        path = "/lol-gameflow/v1/session"
        self.control("POST", "phase", phase)
        if seen:
            self.wait_requests(path, self.count(path) + 2, timeout)

    def wait_polls(self, n, timeout=15):
        """Waits until the program has asked for the session `n` more times:
        the watcher has gone round its loop, and so has had time to do what
        it was going to do."""
        path = "/lol-gameflow/v1/session"
        self.wait_requests(path, self.count(path) + n, timeout)

    def wait_requests(self, path, count, timeout=15):
        """Waits until `count` requests for `path` have arrived in all."""
        deadline = time.time() + timeout
        while self.count(path) < count:
            if time.time() > deadline:
                raise AssertionError("fewer than %d requests for %s" % (count, path))
            time.sleep(0.02)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class Stream:
    """Collects the lines of one output stream of the program."""

    def __init__(self, pipe):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for raw in iter(pipe.readline, b""):
            with self.cond:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self.cond.notify_all()
        pipe.close()

    def wait_for(self, pattern, timeout=15, after=0):
        """Index of the first line at or after `after` that matches `pattern`
        (a text matched whole, or a compiled regular expression searched)."""
        deadline = time.time() + timeout
        with self.cond:
            while True:
                for i in range(after, len(self.lines)):
                    line = self.lines[i]
                    if (pattern.search(line) if hasattr(pattern, "search") else line == pattern):
                        return i
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError("no line %r in:\n%s" % (pattern, "\n".join(self.lines)))
                self.cond.wait(left)

    def wait_count(self, pattern, n, timeout=15):
        """Waits until `n` lines in all match `pattern` (as in wait_for)."""
        def matches(line):
            return pattern.search(line) if hasattr(pattern, "search") else line == pattern
        deadline = time.time() + timeout
        with self.cond:
            while sum(1 for line in self.lines if matches(line)) < n:
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError("%r not written %d times in:\n%s" % (pattern, n, "\n".join(self.lines)))
                self.cond.wait(left)

    def count(self, text):
        with self.cond:
            return sum(1 for line in self.lines if line == text)

    def text(self):
        with self.cond:
            return "\n".join(self.lines)


def wait_until(condition, what, timeout=15):
    """Waits until `condition()` gives something true, and returns it; fails
    naming `what` after `timeout` seconds."""
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.time() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.01)


class Ravo:
    """The program under test, with its home folder in a temporary folder."""

    def __init__(self, home, extra_env=None, command=None, folder=None, stdin=subprocess.PIPE,
                 stdout=subprocess.PIPE):
        env = {k: v for k, v in os.environ.items() if not k.startswith("RAVO_")}
        env.update({"HOME": home, "RAVO_TIME_SCALE": TIME_SCALE})
        env.update(extra_env or {})
        self.home = home
        self.folder = folder or os.path.join(home, "Documents", "RavoData")
        self.proc = subprocess.Popen(command or [RAVO_BIN], stdin=stdin, stdout=stdout,
                                     stderr=subprocess.PIPE, env=env, cwd=home)
        # Standard output handed elsewhere (a pipe nobody reads) is not collected.
        self.out = Stream(self.proc.stdout if self.proc.stdout else open(os.devnull, "rb"))
        self.err = Stream(self.proc.stderr)

    def type(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def file(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read().decode("utf-8")

    def files(self):
        """What the folder holds besides Ravo's own lock file and folder."""
        return sorted(name for name in os.listdir(self.folder) if name not in ("ravo.lock", "ravo"))

    def wait_exit(self, timeout=15):
        return self.proc.wait(timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.proc.stdin is not None and not self.proc.stdin.closed:
            self.proc.stdin.close()
        self.out.thread.join(5)
        self.err.thread.join(5)


class E2ETest(unittest.TestCase):
    """Gives each test a home folder, a certificate folder, and clean-up."""

    def run(self, result=None):
        # When this test fails, show what its programs wrote to standard error.
        before = len(result.failures) + len(result.errors) if result is not None else 0
        outcome = super().run(result)
        if result is not None and len(result.failures) + len(result.errors) > before:
            for ravo in getattr(self, "ravos", []):
                sys.stderr.write("--- standard error of the program:\n%s\n" % ravo.err.text())
        return outcome

    @classmethod
    def setUpClass(cls):
        others = other_clients()
        if others:
            raise RuntimeError("another League client (or simulated one) runs, and the program would find it:\n"
                               + "\n".join(others))
        # A whole run of the tests shares one authority (see the end of this
        # file); a suite run alone makes its own.
        cls.cert_dir = os.environ.get("RAVO_E2E_CERT_DIR")
        cls.own_certs = not cls.cert_dir
        if cls.own_certs:
            cls.cert_dir = tempfile.mkdtemp(prefix="ravo-e2e-certs-")
            simclient.make_certs(cls.cert_dir)

    @classmethod
    def tearDownClass(cls):
        if cls.own_certs:
            shutil.rmtree(cls.cert_dir, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="ravo-e2e-home-")
        self.sims = []
        self.ravos = []
        self.addCleanup(shutil.rmtree, self.home, True)
        self.addCleanup(self._stop_all)

    def _stop_all(self):
        for ravo in self.ravos:
            ravo.stop()
        for sim in self.sims:
            sim.kill()

    def start_sim(self, *args, program="LeagueClientUx"):
        sim = Sim(self.cert_dir, *args, program=program)
        self.sims.append(sim)
        return sim

    def start_static(self, *args):
        """The static-data service, alone in a process of its own so that it
        outlives the simulated clients."""
        return self.start_sim("--static=" + STATIC_DIR, *args, program="datadragon")

    def start_ravo(self, extra_env=None, static=None, stdin=subprocess.PIPE, stdout=subprocess.PIPE):
        env = dict(extra_env or {})
        if "RAVO_DATA_DRAGON_URL" not in env:
            static = static or self.start_static()
            env["RAVO_DATA_DRAGON_URL"] = static.url
            env["SSL_CERT_FILE"] = static.ca
        ravo = Ravo(self.home, env, stdin=stdin, stdout=stdout)
        self.ravos.append(ravo)
        return ravo

    def assert_no_secret(self, ravo, *tokens):
        texts = [ravo.out.text(), ravo.err.text()]
        if os.path.isdir(ravo.folder):
            texts += [ravo.file(name) for name in ravo.files()]
        for token in tokens:
            for text in texts:
                self.assertNotIn(token, text)


if __name__ == "__main__":
    # harness.py --certificates FOLDER: makes the authority and the
    # certificate that the tests of one run share, anew (they last 30 days).
    if len(sys.argv) != 3 or sys.argv[1] != "--certificates":
        sys.exit("usage: harness.py --certificates FOLDER")
    shutil.rmtree(sys.argv[2], ignore_errors=True)
    simclient.make_certs(sys.argv[2])
