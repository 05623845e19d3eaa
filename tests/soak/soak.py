#!/usr/bin/env python3
"""A long run of games under faults, against the real program (a test build,
whose waits are scaled down) and the simulated League client.

Usage: soak.py --bin BUILD/ravo [--games N] [--seed S]

Each game: lobby, champion select (one of the 165 real champions, now and then
a number no list has, now and then a switch to another champion), in progress
(the client's bindings and quick-cast choices changed to real values), end of
game. Console saves are typed at random moments. Faults are injected at their
own rates, among them the player closing Ravo right after a game, a second
Ravo started after the lock file was removed, a Ravo killed in the middle of a
change, files that are not Ravo's in its folders, and the client's timing: a
ready answer that stays false or is junk, an update answered late around the
game's start, dodges, a game that goes straight into the next champion
select, a slow after-game read, a swap in the last moment of champion
select, an after-game read held past an immediate next lock-in, and the
client's event stream refused, dropped, reset, silent, late (its messages
held back, or sent a byte at a time) or full of what is no event.
Where the machine allows it, the settings folder is a small file system of
its own, so that a full disk and a read-only folder are real.
Invariants are checked while it runs; each breach is printed with its game
number, the seed and what was expected and seen. The last line is
"soak: <N> games, <F> faults, <V> violations"; the exit status is 0 exactly
when no invariant was breached.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
import simclient  # noqa: E402

SCALE = float(harness.TIME_SCALE)
# Told as a game begins that will not be stored: its champion's last read in
# champion select failed, its champion select was not seen (or was lost with
# the client), its set was not applied.
NOT_STORED_AHEAD = ("This game's champion could not be read in champion select",
                    "Ravo did not see this game's champion select",
                    "were not applied in champion select")
AFTER_GAME_PAUSE = 5 * SCALE
SESSION = "/lol-gameflow/v1/session"
CHAMPION = "/lol-champ-select/v1/current-champion"
SETTINGS = "/lol-game-settings/v1/input-settings"
UNKNOWN_NUMBER = "99999"
READY = "/lol-game-settings/v1/ready"
# How long the program may take, in real seconds, for what it must do soon.
MARGIN = 5.0
# A program's memory, threads and descriptors are sampled first BASE_AFTER
# games after it started (its champion list, connections and threads are
# made by then), and checked against its last sample when it lived at least
# CHECKED_OVER games more.
BASE_AFTER = 10
CHECKED_OVER = 20
# The most CPU the program may use per simulated hour, in seconds (1 % of a core).
CPU_PER_HOUR = 36.0

# Binding texts as the client writes them.
BINDING_TEXTS = [
    "[q]", "[w]", "[e]", "[r]", "[p],[Right Arrow]", "[Alt][q],", "[Shift][w],[Button 4]", "[<Unbound>]",
    "null", "", "[Ctrl] [Button 2], [Alt] [e]", "[Num 5]", "[Page Up]", "[\u00e9]", "[\u4e2d][\u00df]",
    "[<]&[>]", '["]', "[\\]", "[\t]", "[a],[b],[c]",
]

LISTING = json.load(open(os.path.join(ROOT, "testdata", "datadragon", "champion-13.22.1.json"), encoding="utf-8"))
CHAMPIONS = sorted((v["key"], v["name"], v["id"]) for v in LISTING["data"].values())


def file_of(name):
    return name.lower() + ".json"


def complete_record(content):
    """Whether a settings file is a whole record that reads back."""
    try:
        record = json.loads(content)
    except ValueError:
        return False
    events = record.get("GameEvents") if isinstance(record, dict) else None
    toggles = record.get("Quickbinds", {}) if isinstance(record, dict) else None
    return (isinstance(events, dict) and sorted(events) == sorted(simclient.EVENT_NAMES)
            and all(isinstance(v, str) for v in events.values())
            and isinstance(toggles, dict) and set(toggles) <= set(simclient.SPELL_TOGGLES)
            and all(isinstance(v, bool) for v in toggles.values()))


class Disk(threading.Thread):
    """Watches the settings folder: every file at every look must be a whole
    record (files the soak damaged on purpose aside), and each content a file
    held is kept with the time it was first seen."""

    def __init__(self, folder, soak):
        super().__init__(daemon=True)
        self.folder, self.soak = folder, soak
        self.lock = threading.Lock()
        self.history = {}  # file name -> [(time, content)]
        self.damaged = set()
        self.stopping = False
        self.looked = threading.Condition()
        self.looks = 0

    def run(self):
        while not self.stopping:
            self.look()
            with self.looked:
                self.looks += 1
                self.looked.notify_all()
            time.sleep(0.005)

    def settle(self):
        """Returns once a whole look at the folder has begun after the call,
        so that the history holds what the files hold now."""
        with self.looked:
            target = self.looks + 2
            while self.looks < target and self.is_alive():
                self.looked.wait(1)

    def look(self):
        try:
            names = os.listdir(self.folder)
        except OSError:
            return
        for name in names:
            if not name.endswith(".json"):
                continue
            try:
                with open(os.path.join(self.folder, name), "rb") as f:
                    content = f.read().decode("utf-8", "replace")
            except OSError:
                continue
            with self.lock:
                seen = self.history.setdefault(name, [])
                changed = not seen or seen[-1][1] != content
                if changed:
                    seen.append((time.time(), content))
                damaged = name in self.damaged
            if damaged or not changed:
                continue
            if not complete_record(content):
                self.soak.violation("every settings file is a whole record", "a whole record in " + name,
                                    repr(content[:80]))
            elif content not in self.soak.allowed.get(name, ()):
                # A stored set only ever changes to the bindings of a game
                # played with that champion's set applied, to the client's
                # bindings when the player typed that name, or, for the
                # default, to the client's bindings the first time.
                self.soak.violation("a stored set changes only to what the player chose",
                                    "one of the %d sets allowed for %s" % (len(self.soak.allowed.get(name, ())), name),
                                    "%r; the last lines: %s; the last log lines: %s"
                                    % (content[:100], self.soak.ravo.out.lines[-4:], self.soak.ravo.err.lines[-6:]))

    def held_since(self, name, since):
        """The contents the file held at some moment from `since` on."""
        with self.lock:
            seen = self.history.get(name, [])
            held = [c for t, c in seen if t >= since]
            before = [c for t, c in seen if t < since]
        return (before[-1:] if before else []) + held

    def current(self, name):
        with self.lock:
            seen = self.history.get(name, [])
            return seen[-1][1] if seen else None


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.game = 0
        self.faults = {}
        self.recent_faults = []
        self.violations = 0
        self.tokens = []
        self.work = tempfile.mkdtemp(prefix="ravo-soak-")
        self.home = os.path.join(self.work, "home")
        self.folder = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(self.folder)
        self.cert_dir = os.path.join(self.work, "certs")
        simclient.make_certs(self.cert_dir)
        self.static = harness.Sim(self.cert_dir, "--static=" + harness.STATIC_DIR, program="datadragon")
        self.sim = None
        self.ravo = None
        self.disk = Disk(self.folder, self)
        self.events = simclient.default_game_events()
        self.quickbinds = simclient.default_quickbinds()
        self.foreign = {}  # files put into Ravo's own folders: path -> content
        self.touched = set()  # set files the soak itself wrote or removed
        self.samples = {}
        self.processes = []
        # What each file may come to hold (see Disk.check_allowed).
        self.allowed = {}
        self.earlier_requests = []
        # The phase the last game ended into ("ChampSelect" when it went
        # straight into the next champion select).
        self.select_phase = None
        self.in_progress_at = None
        self.stream_refused_until = 0
        self.damaged_contents = {}  # file name -> what Ravo had stored before the soak damaged it
        # The settings folder on a small file system of its own, where the
        # machine allows it: a full disk and a read-only folder are real there.
        self.tmpfs = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64m", "tmpfs", self.folder],
                                    capture_output=True).returncode == 0

    # ---- reporting

    def violation(self, invariant, expected, seen):
        self.violations += 1
        print("violation in game %d (seed %d): %s: expected %s, saw %s; faults of this game and the last: %s"
              % (self.game, self.args.seed, invariant, expected, seen, self.recent_faults), flush=True)
        if self.ravo is not None:
            # The program's whole output, for what the line above cannot hold.
            kept = os.path.join(os.path.dirname(os.path.abspath(self.args.bin)),
                                "soak-seed%d-game%d.txt" % (self.args.seed, self.game))
            with open(kept, "w", encoding="utf-8") as f:
                f.write("== standard output\n%s\n== standard error\n%s\n"
                        % ("\n".join(self.ravo.out.lines), "\n".join(self.ravo.err.lines)))
            print("the program's output: %s" % kept, flush=True)

    def fault(self, kind):
        self.faults[kind] = self.faults.get(kind, 0) + 1
        self.recent_faults.append((self.game, kind))
        del self.recent_faults[:-6]

    # ---- the client and the program

    def start_client(self, port=None):
        if self.sim is not None:
            self.sim.kill()
        args = ["--port=%d" % port] if port else []
        if self.rng.random() < 0.5:
            # The client loads the player's settings from its servers first.
            args.append("--ready-after=%.2f" % (self.rng.random() * 0.5))
        self.sim = harness.Sim(self.cert_dir, "--static=" + harness.STATIC_DIR, *args)
        self.tokens.append(self.sim.token)
        if self.rng.random() < 0.2:
            # Its first answers to whether the settings are loaded are no
            # boolean: "not yet".
            junk = self.rng.choice([{"status": 500, "body": '{"httpStatus":500}'}, {"status": 200, "body": '"true"'},
                                    {"status": 200, "body": "<html>true</html>"}])
            self.sim.control("POST", "fault", dict(junk, method="GET", path=READY, count=self.rng.randint(1, 4)))
            self.fault("ready answers junk")
        # A client keeps its settings across a restart.
        self.sim.control("PUT", "bindings", self.events)
        self.sim.control("POST", "quickbinds", self.quickbinds)

    def start_ravo(self):
        env = {"RAVO_DATA_DRAGON_URL": self.static.url, "SSL_CERT_FILE": self.static.ca}
        self.ravo = harness.Ravo(self.home, env)
        self.stdin_open = True
        self.processes.append({"pid": self.ravo.proc.pid, "started": time.time(), "first_game": self.game,
                               "base": None})
        self.ravo.out.wait_for(harness.BANNER, 60)
        self.ravo.err.wait_for(re.compile(r"Background loop started$"), 60)

    def counts(self):
        return self.sim.control("GET", "counts")

    def count(self, method, path):
        return self.counts().get(method + " " + path, 0)

    def wait_count(self, method, path, n, timeout=MARGIN):
        deadline = time.time() + timeout
        while self.count(method, path) < n:
            if time.time() > deadline:
                return False
            time.sleep(0.02)
        return True

    def wait_answered(self, method, path, timeout=MARGIN):
        """Waits until the first request of `method` on `path` is answered."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(r.get("answered") for r in self.sim.requests(path, method)):
                return True
            time.sleep(0.02)
        return False

    def set_phase(self, phase):
        """Sets the phase and waits until the watcher has asked twice since
        (counted after the change: a request counted before it may be
        answered with the phase before)."""
        self.sim.control("POST", "phase", phase)
        return self.wait_count("GET", SESSION, self.count("GET", SESSION) + 2)

    def alive(self):
        return self.ravo.proc.poll() is None

    def set_bindings(self):
        for name in self.rng.sample(simclient.EVENT_NAMES, self.rng.randint(1, 6)):
            self.events[name] = self.rng.choice(BINDING_TEXTS)
        self.sim.control("PUT", "bindings", self.events)
        # The choices in the game are those champion select gave the client;
        # now and then the player ticks or clears a "Quick Cast" box or two.
        self.quickbinds = dict(self.sim.state()["settings"]["Quickbinds"])
        if self.rng.random() < 0.5:
            for name in self.rng.sample(simclient.QUICKBIND_NAMES, self.rng.randint(1, 2)):
                self.quickbinds[name] = not self.quickbinds[name]
            self.sim.control("POST", "quickbinds", self.quickbinds)

    def damage(self, name):
        """Writes what is no set into a set's file, as another program could."""
        self.damaged_contents[name] = self.disk.current(name)
        self.touched.add(name)
        with self.disk.lock:
            self.disk.damaged.add(name)
        with open(os.path.join(self.folder, name), "w") as f:
            f.write("{damaged")
        return name

    def allow(self, name, content):
        with self.disk.lock:
            self.allowed.setdefault(name, set()).add(content)

    def client_record(self):
        return harness.client_record(self.sim)

    # ---- console saves

    def console_save(self, name, typed=None):
        """Types a name; returns the file the save goes to, or None."""
        if not self.stdin_open:
            return None
        self.allow(file_of(name), self.client_record())
        before = self.ravo.out.count(harness.SAVED)
        try:
            self.ravo.type(typed or name)
        except OSError:
            return None
        if not self.read_only:
            try:
                self.ravo.out.wait_count(harness.SAVED, before + 1, MARGIN)
            except AssertionError:
                pass  # a fault of the client's may fail the save; the console then starts again
        return file_of(name)

    # ---- samples for the memory, threads and descriptors invariant

    def sample(self):
        pid = self.ravo.proc.pid
        try:
            with open("/proc/%d/status" % pid) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/smaps_rollup" % pid) as f:
                rollup = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return None
        private = sum(int(rollup.get(k, "0 kB").split()[0]) for k in ("Private_Clean", "Private_Dirty"))
        ticks = os.sysconf("SC_CLK_TCK")
        return {"private_kb": private, "threads": int(status["Threads"]),
                "fds": len(os.listdir("/proc/%d/fd" % pid)),
                "cpu": (int(fields[11]) + int(fields[12])) / ticks, "time": time.time()}

    # ---- one game

    def play(self):
        rng = self.rng
        self.read_only = False
        self.in_progress_at = None
        # The files damaged in this game (a stored file, and the file of a
        # champion swapped onto may both be).
        damaged = []
        # A client restarted in champion select may fail the watcher's read of
        # the champion as it goes, or end its champion select for the watcher;
        # when no read answers before the game begins, the game is no
        # champion's (another may have been swapped in meanwhile), and the
        # player is told so, with what to do.
        restarted_in_select = False
        told_ahead_before = self.told_ahead()
        if rng.random() < 0.004:
            self.static_down_during_a_rebuild()
        if not self.set_phase("Lobby"):
            self.violation("the program keeps asking the client", "session requests in the lobby", "none")
        if self.stdin_open and rng.random() < 0.3:
            key, name, ident = rng.choice(CHAMPIONS)
            self.console_save(name, rng.choice([name, name.upper(), ident, name.replace("'", "")]))
        if rng.random() < 0.03:
            self.dodge()
        self.stream_fault()

        # Faults that stand for the whole game.
        if rng.random() < 0.03 and self.set_read_only(True):
            self.read_only = True
            self.fault("settings folder read-only")
        if rng.random() < 0.02:
            stored = [n for n in os.listdir(self.folder) if n.endswith(".json") and n != "default.json"]
            if stored and not self.read_only:
                damaged.append(self.damage(rng.choice(stored)))
                self.fault("settings file damaged")

        # Champion select.
        self.sim.control("DELETE", "requests")
        self.sim.control("POST", "game", str(6600000000 + self.game))
        if rng.random() < 0.05:
            champion = None
            self.sim.control("POST", "champion", UNKNOWN_NUMBER)
        else:
            champion = rng.choice(CHAMPIONS)
            self.sim.control("POST", "champion", champion[0])
        self.inject_request_fault("champion select")
        # Every update of this champion select refused, with the client's
        # error object.
        refused_all = rng.random() < 0.03
        if refused_all:
            self.sim.control("POST", "fault", {"method": "PATCH", "path": SETTINGS, "status": 500, "count": 100000,
                                               "body": '{"errorCode":"RPC_ERROR","httpStatus":500}'})
            self.fault("every update refused")
        if not os.path.exists(os.path.join(self.folder, "default.json")):
            self.allow("default.json", self.client_record())
        self.earlier_requests = []
        select_started = time.time()
        locked = [(select_started, champion)]
        # The first update is answered late, and the game may begin before
        # the answer (the update then counts for nothing) or after it.
        slow_update = champion is not None and not refused_all and rng.random() < 0.03
        if slow_update:
            self.sim.control("DELETE", "faults")
            self.sim.control("POST", "fault", {"method": "PATCH", "path": SETTINGS, "delay": rng.uniform(1.5, 2.5)})
            self.fault("update answered late around the game's start")
        self.set_phase("ChampSelect")
        if slow_update:
            self.wait_count("PATCH", SETTINGS, 1)
            if rng.random() < 0.5:
                # The game begins while the update hangs.
                self.in_progress_at = time.time()
                self.sim.control("POST", "phase", "InProgress")
            self.wait_answered("PATCH", SETTINGS)
        else:
            self.wait_count("GET", CHAMPION, 2)
        swap = 1.0 if slow_update else rng.random()
        last_moment = False
        if not slow_update and champion and rng.random() < 0.03:
            # A swap in the last moment of champion select: the game begins
            # a few hundredths of a second after it.
            last_moment = True
            self.wait_count("GET", CHAMPION, 2)
            champion = rng.choice(CHAMPIONS)
            locked.append((time.time(), champion))
            self.sim.control("POST", "champion", champion[0])
            time.sleep(rng.uniform(0.0, 0.05))
            self.in_progress_at = time.time()
            self.sim.control("POST", "phase", "InProgress")
            self.fault("swap in the last moment of champion select")
            swap = 1.0
        if swap < 0.12:
            champion = rng.choice(CHAMPIONS)
            if swap < 0.02 and not self.read_only and locked[0][1] and champion != locked[0][1]:
                # A swap onto a champion whose file is damaged.
                damaged.append(self.damage(file_of(champion[1])))
                self.fault("swap onto a damaged file")
            locked.append((time.time(), champion))
            self.sim.control("POST", "champion", champion[0])
            before = self.count("GET", CHAMPION)
            self.wait_count("GET", CHAMPION, before + 3)
        if not refused_all:
            self.sim.control("DELETE", "faults")
        if self.in_progress_at is None:
            before = self.count("GET", CHAMPION)
            self.wait_count("GET", CHAMPION, before + 2)
            if rng.random() < 0.02:
                self.restart_client("champion select")
                restarted_in_select = True
        self.check_updates(locked, damaged)

        # In progress. Whether the champion's set was applied is known once
        # the program has seen the game begin.
        if self.in_progress_at is None:
            self.in_progress_at = time.time()
        self.set_phase("InProgress")
        # None when the update and the start of the game came within moments
        # of each other: whichever the program heard first counts.
        applied = self.applied(locked, damaged)
        # A client restarted mid-game may make the program see an end at once.
        not_applied_before = self.ravo.out.text().count("were not applied in champion select")
        if refused_all:
            self.sim.control("DELETE", "faults")
        self.sim.control("DELETE", "requests")
        self.set_bindings()
        if champion and applied is not False:
            # A client restarted in the game says "no game" for a moment, and
            # the bindings of then, the game's, may be stored at once.
            self.allow(file_of(champion[1]), harness.encode_record(self.events, self.quickbinds))
        never_loaded = False
        if rng.random() < 0.02:
            self.restart_client("in progress")
            if rng.random() < 0.3:
                # The client restarted in the game never loads the player's
                # settings: what it holds are its defaults.
                self.sim.control("POST", "ready", "false")
                never_loaded = True
                self.fault("settings never loaded after a restart")
            self.sim.control("POST", "phase", "InProgress")
        self.inject_request_fault("in progress")
        time.sleep(rng.random() * 0.2)
        self.sim.control("DELETE", "faults")
        before = self.count("GET", SESSION)
        self.wait_count("GET", SESSION, before + 3, timeout=MARGIN * 2)

        # The end of the game, and the after-game save.
        if not self.alive():
            return
        saved_before = self.ravo.out.count("Saved keybindings for %s" % champion[1]) if champion else 0
        failures_before = self.ravo.err.text().count("after-game keybindings for")
        ended = time.time()
        ended_with = harness.encode_record(self.events, self.quickbinds)
        read_error = rng.random() < 0.03
        if read_error:
            status = rng.choice([500, 503])
            self.sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "status": status, "count": 1,
                                               "body": '{"errorCode":"RPC_ERROR","httpStatus":%d}' % status})
            self.fault("error answer to the after-game read")
        disk_full = self.tmpfs and not self.read_only and rng.random() < 0.02
        if disk_full:
            self.fill_disk(rng.uniform(0, 4.0))
            self.fault("disk full")
        read_overtaken = False
        if not read_error and rng.random() < 0.03:
            self.sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "delay": rng.uniform(0.5, 2.0)})
            self.fault("slow after-game read")
        elif not read_error and rng.random() < 0.02:
            # The read hangs past the next lock-in, which comes at once: the
            # next set cannot wait for it, and the game is told as not stored.
            self.sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "delay": rng.uniform(3.5, 6.0)})
            read_overtaken = True
            self.fault("after-game read held past the next lock-in")
        self.select_phase = None
        self.not_stored_before = (self.ravo.out.text().count("%s ended this game with were not stored" % champion[1])
                                  if champion else 0)
        if read_overtaken or rng.random() < 0.03:
            # Straight into the next champion select, the same champion
            # locked in: the game's read comes before its update.
            self.select_phase = "ChampSelect"
            self.fault("a game straight into the next champion select")
        self.sim.control("POST", "phase", self.select_phase or rng.choice(["EndOfGame", "WaitingForStats",
                                                                           "PreEndOfGame", "Lobby"]))
        client_gone = False
        if rng.random() < 0.02:
            time.sleep(AFTER_GAME_PAUSE * rng.random())
            self.restart_client("after-game pause")
            client_gone = True
        if champion and self.stdin_open and rng.random() < 0.1 and not self.read_only:
            time.sleep(AFTER_GAME_PAUSE * rng.random())
            self.console_save(champion[1])
        closed = self.alive() and rng.random() < 0.02
        if closed:
            # The player closes Ravo right after the game: the save under
            # way is finished first, or a line says why not.
            time.sleep(AFTER_GAME_PAUSE * rng.random())
            self.close_ravo(rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP]))
            self.fault("Ravo closed right after a game")
        if champion and restarted_in_select and self.told_ahead() > told_ahead_before:
            pass
        elif champion and applied is None:
            self.check_either(champion, ended, ended_with, saved_before, not_applied_before)
        elif champion and not applied:
            self.check_not_applied(champion, ended, not_applied_before)
        else:
            self.check_after_game(champion, ended, ended_with, saved_before, failures_before,
                                  client_gone or read_error or disk_full or never_loaded or read_overtaken, damaged)
        if never_loaded:
            self.sim.control("POST", "ready", "true")
        if closed:
            self.start_ravo()
        if disk_full:
            self.empty_disk()

        if self.read_only:
            self.set_read_only(False)
        for file in damaged:
            self.bring_back(file)
        if self.stdin_open and rng.random() < 0.002:
            self.ravo.close_input()
            self.stdin_open = False
            self.fault("standard input closed")
        if rng.random() < 0.01:
            self.second_ravo_after_the_lock_was_removed()
        if self.stdin_open and rng.random() < 0.01:
            self.kill_in_the_middle_of_a_change()
        if rng.random() < 0.01:
            self.foreign_file_in_a_versions_folder()

    def stream_fault(self):
        """The client's event stream fails now and then: refused for a few
        games, dropped, reset, silent, or sending what is no event or too
        much. The program switches by its polls meanwhile."""
        rng = self.rng
        if self.stream_refused_until and self.game >= self.stream_refused_until:
            self.sim.control("POST", "stream", {"refuse": False, "silent": False, "hold": False, "drip": 0})
            self.stream_refused_until = 0
        if rng.random() > 0.05:
            return
        kind = rng.choice(["refused", "dropped", "reset", "silent", "bad messages", "oversized message", "held back",
                           "dripping"])
        if kind == "refused":
            self.sim.control("POST", "stream", {"refuse": True, "drop": True})
            self.stream_refused_until = self.game + rng.randint(1, 3)
        elif kind == "dropped":
            self.sim.control("POST", "stream", {"drop": True})
        elif kind == "reset":
            self.sim.control("POST", "stream", {"reset": True})
        elif kind == "silent":
            self.sim.control("POST", "stream", {"silent": True})
            self.stream_refused_until = self.game + 1
        elif kind in ("held back", "dripping"):
            # Late, not lost: its messages come after what they tell, all
            # of them once the next game begins.
            self.sim.control("POST", "stream", {"hold": True} if kind == "held back" else {"drip": 0.002})
            self.stream_refused_until = self.game + 1
        elif kind == "bad messages":
            for text in ("[8,", "{}", '[8,"x",{"uri":"/lol-champ-select/v1/session","data":{"myTeam":1}}]'):
                self.sim.control("POST", "stream", {"send": text})
        else:
            self.sim.control("POST", "stream", {"large": 5 * 1024 * 1024})
        self.fault("event stream " + kind)

    def dodge(self):
        """A champion select left for the lobby (a dodge), then, now and
        then, a game seen in progress without its champion select (a
        reconnect): the champion of the dodged select is no game's."""
        key, name, ident = self.rng.choice(CHAMPIONS)
        if not os.path.exists(os.path.join(self.folder, "default.json")):
            self.allow("default.json", self.client_record())
        self.sim.control("POST", "game", str(6700000000 + self.game))
        self.sim.control("POST", "champion", key)
        self.set_phase("ChampSelect")
        self.wait_count("GET", CHAMPION, 2)
        self.set_phase("Lobby")
        self.fault("champion select dodged")
        if self.rng.random() < 0.5:
            saved = self.ravo.out.count("Saved keybindings for %s" % name)
            self.set_phase("InProgress")
            self.set_bindings()
            self.set_phase("EndOfGame")
            before = self.count("GET", SESSION)
            self.wait_count("GET", SESSION, before + 3)
            if self.ravo.out.count("Saved keybindings for %s" % name) > saved:
                self.violation("a game seen without its champion select stores nothing", "no save for " + name,
                               "one; the last lines: %s" % self.ravo.out.lines[-4:])
            self.set_phase("Lobby")

    def bring_back(self, damaged):
        """A set damaged from outside is brought back with undo, as the
        player is told, to what Ravo had stored; or removed."""
        before = self.damaged_contents.pop(damaged, None)
        if self.stdin_open and before and complete_record(before) and self.alive():
            name = next((n for k, n, i in CHAMPIONS if file_of(n) == damaged), None)
            if name:
                self.ravo.type("undo " + name)
                deadline = time.time() + MARGIN
                while time.time() < deadline and self.disk.current(damaged) != before:
                    time.sleep(0.02)
                if self.disk.current(damaged) != before:
                    self.violation("undo brings back the set Ravo last stored in a file damaged from outside",
                                   repr(before[:60]), "%r; the last lines: %s"
                                   % ((self.disk.current(damaged) or "")[:60], self.ravo.out.lines[-3:]))
                with self.disk.lock:
                    self.disk.damaged.discard(damaged)
                return
        os.remove(os.path.join(self.folder, damaged))
        with self.disk.lock:
            self.disk.damaged.discard(damaged)

    def inject_request_fault(self, stage):
        rng = self.rng
        if rng.random() > 0.25:
            return
        paths = [CHAMPION, SETTINGS, SESSION] if stage == "champion select" else [SESSION, SETTINGS]
        path = rng.choice(paths)
        kind = rng.choice(["status", "reset", "slow", "malformed", "wrong type"])
        fault = {"path": path, "count": rng.randint(1, 3)}
        if path == SETTINGS and stage == "champion select":
            fault["method"] = rng.choice(["GET", "PATCH"])
        else:
            fault["method"] = "GET"
        if kind == "status":
            status = rng.choice([500, 503, 404, 204])
            fault["status"] = status
            # Mid-game, a session error object says "no game" for a moment,
            # as a client that lost the game briefly does.
            if status == 404 or (path == SETTINGS and fault["method"] == "GET"):
                fault["body"] = '{"errorCode":"RPC_ERROR","httpStatus":%d}' % status
        elif kind == "reset":
            fault["close"] = True
        elif kind == "slow":
            fault["delay"] = rng.uniform(0.2, 1.5)
        elif kind == "malformed":
            fault["status"] = 200
            # Only the first JSON value of an answer is read, so a truncated or
            # broken one never starts with a whole value ("157x" is 157).
            fault["body"] = rng.choice(['{"phase":"InPro', '{"GameEvents":{"evtCastSpell1":"[q]"', "{,}", "[157",
                                        "x157"])
        else:
            fault["status"] = 200
            fault["body"] = ('{"phase":"InProgress","gameData":{"gameId":1.5}}' if path == SESSION
                             else '"157"' if path == CHAMPION else '{"GameEvents":{"evtCastSpell1":5}}')
        self.sim.control("POST", "fault", fault)
        self.fault("%s answer" % kind)

    def static_down_during_a_rebuild(self):
        """The static-data service is out of reach when the watcher is built
        again: the program goes on with the champion list it holds, and a
        program the player starts meanwhile uses the list kept in the folder."""
        self.static.kill()
        started = "Background loop started"
        before = self.ravo.err.text().count(started)
        self.sim.control("POST", "fault", {"path": SESSION, "close": True, "count": 3})
        deadline = time.time() + MARGIN * 3
        # A client connection that breaks is tried again once, so the faults
        # may make one rebuild only: one shows that the set-up goes on.
        while self.ravo.err.text().count(started) < before + 1 and self.alive() and time.time() < deadline:
            time.sleep(0.02)
        time.sleep(0.2)
        if self.ravo.err.text().count(started) < before + 1 or not self.alive():
            self.violation("an outage of the static-data service costs nothing", "a watcher built again",
                           "the last log lines: %s" % self.ravo.err.lines[-4:])
        self.sim.control("DELETE", "faults")
        self.fault("static-data service down during a rebuild")
        if not self.alive():
            return
        # Started again with the service still down.
        self.ravo.stop()
        self.start_ravo()
        self.static = harness.Sim(self.cert_dir, "--static=" + harness.STATIC_DIR, program="datadragon")

    def told_ahead(self):
        """How many lines so far said that a game will not be stored."""
        text = self.ravo.out.text()
        return sum(text.count(line) for line in NOT_STORED_AHEAD)

    def restart_client(self, when):
        state = self.sim.state()
        self.earlier_requests += self.sim.control("GET", "requests")
        if self.rng.random() < 0.5:
            # Killed while it answers: the watcher's next question is held.
            self.sim.control("POST", "fault", {"path": SESSION, "delay": 2})
            time.sleep(0.1)
        if self.rng.random() < 0.5:
            # Back on the port it had, with a new token.
            self.start_client(port=self.sim.port)
            self.fault("client restarted on its port")
        else:
            self.start_client()
        # It finds the same game again, after a moment without a session.
        self.sim.control("POST", "game", str(state["gameId"]))
        self.sim.control("POST", "phase", state["phase"])
        self.sim.control("POST", "champion", state["champion"])
        self.fault("client restarted")

    # ---- invariants 3 and 4

    def check_updates(self, locked, damaged):
        """Every update carries the set stored for the champion locked in at
        that moment, or the default set."""
        for request in self.earlier_requests + self.sim.control("GET", "requests"):
            if request["method"] != "PATCH":
                continue
            body = request["body"].encode("latin-1").decode("utf-8")
            sent = request["time"]
            champions = [c for t, c in locked if t <= sent] or [locked[0][1]]
            allowed = []
            for champion in champions[-2:]:
                if champion is None:
                    continue
                own = self.disk.held_since(file_of(champion[1]), sent - 1.0)
                allowed += own or []
                allowed += self.disk.held_since("default.json", sent - 1.0)
            if body not in allowed:
                names = [c[1] if c else "(unknown number)" for c in champions[-2:]]
                history = {n: [(round(t - sent, 3), c[:50]) for t, c in self.disk.history.get(n, [])][-4:]
                           for n in [file_of(c[1]) for c in champions[-2:] if c] + ["default.json"]}
                self.violation("an update carries the stored set",
                               "the set stored for %s or the default set, one of %d" % (" or ".join(names),
                                                                                          len(allowed)),
                               "%s, %.3f s after champion select began; files (time from the update, "
                               "content): %s" % (body[:120], sent - locked[0][0], history))

    def applied(self, locked, damaged):
        """Whether the client accepted an update after the last lock-in, with
        no file of that champion damaged: only then may the game be stored
        under it."""
        last_locked, last_champion = locked[-1]
        if last_champion and file_of(last_champion[1]) in damaged:
            return False
        requests = self.earlier_requests + self.sim.control("GET", "requests")
        # Taken in time: a session request came after the answer, while the
        # champion select still went on.
        sessions = [r["time"] for r in requests if r["path"] == SESSION and r["time"] < self.in_progress_at]
        taken = [r for r in requests if r["method"] == "PATCH" and r["time"] >= last_locked and r.get("status") == 200]
        if any(any(t >= r["answered"] for t in sessions) for r in taken):
            return True
        # Answered within a second of the game's start: the program orders the
        # two by the client's event stream, or by how promptly the answer
        # came; either way may count.
        if any(abs(r["answered"] - self.in_progress_at) < 1.0 for r in taken):
            return None
        return False

    def check_not_applied(self, champion, ended, told_before):
        """A game played without the champion's set stores nothing over it,
        and the player is told why."""
        deadline = ended + AFTER_GAME_PAUSE + MARGIN
        while time.time() < deadline and self.alive():
            if self.ravo.out.text().count("were not applied in champion select") > told_before:
                return
            time.sleep(0.02)
        if self.alive() and self.ravo.out.count("Saved keybindings for %s" % champion[1]) == 0:
            self.violation("the player is told why a game was not stored", "a line for " + champion[1],
                           "none; the last lines: %s" % self.ravo.out.lines[-4:])

    def check_either(self, champion, ended, ended_with, saved_before, told_before):
        """A game whose update came in the last moment: stored, or told as not
        applied."""
        deadline = ended + AFTER_GAME_PAUSE + MARGIN
        name = champion[1]
        not_stored = "%s ended this game with were not stored" % name
        while time.time() < deadline and self.alive():
            if self.ravo.out.text().count("were not applied in champion select") > told_before:
                return
            if self.ravo.out.count("Saved keybindings for %s" % name) > saved_before:
                return
            # Stored but for a fault after the game (the client gone, a full
            # disk), which a line names.
            if self.ravo.out.text().count(not_stored) > self.not_stored_before:
                return
            time.sleep(0.02)
        if self.alive():
            self.violation("a game whose update came in the last moment is stored or told", "a line for " + name,
                           "none; the last lines: %s" % self.ravo.out.lines[-4:])

    def set_read_only(self, on):
        if self.tmpfs:
            return subprocess.run(["mount", "-o", "remount," + ("ro" if on else "rw"), self.folder],
                                  capture_output=True).returncode == 0
        if not shutil.which("chattr"):
            return False
        return subprocess.run(["chattr", "+i" if on else "-i", self.folder], capture_output=True).returncode == 0

    def fill_disk(self, seconds):
        """Fills the settings folder's file system, and frees it again after
        `seconds`."""
        filler = os.path.join(self.folder, ".filler")
        try:
            with open(filler, "wb") as f:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
        except OSError:
            pass
        self.filler_timer = threading.Timer(seconds, self.empty_disk)
        self.filler_timer.start()

    def empty_disk(self):
        try:
            os.remove(os.path.join(self.folder, ".filler"))
        except OSError:
            pass

    # ---- closing, the lock, kills, foreign files

    def close_ravo(self, sig):
        """Sends a signal that asks Ravo to close, and waits for its end."""
        self.ravo.proc.send_signal(sig)
        try:
            status = self.ravo.wait_exit(MARGIN * 3)
        except subprocess.TimeoutExpired:
            status = None
        if status != 0:
            self.violation("closing Ravo ends it as quit does", "exit status 0 after %s" % signal.Signals(sig).name,
                           "%s; the last log lines: %s" % (status, self.ravo.err.lines[-4:]))
        self.ravo.stop()

    def second_ravo_after_the_lock_was_removed(self):
        """The lock file removed, and a second Ravo started: exactly one of
        the two goes on, and only it writes to the folder."""
        try:
            os.remove(os.path.join(self.folder, "ravo.lock"))
        except OSError:
            return
        env = {"RAVO_DATA_DRAGON_URL": self.static.url, "SSL_CERT_FILE": self.static.ca}
        second = harness.Ravo(self.home, env)
        self.fault("lock file removed and a second Ravo started")
        deadline = time.time() + MARGIN * 3
        while time.time() < deadline and self.alive() and second.proc.poll() is None:
            time.sleep(0.02)
        time.sleep(0.2)
        alive = [r for r in (self.ravo, second) if r.proc.poll() is None]
        if len(alive) != 1:
            self.violation("exactly one Ravo writes to the folder", "one Ravo running",
                           "%d; the last log lines: %s / %s" % (len(alive), self.ravo.err.lines[-3:],
                                                                second.err.lines[-3:]))
        if second.proc.poll() is None and not self.alive():
            # The second took the folder: the first said why it closed.
            if not any("now holds the settings folder" in line for line in self.ravo.out.lines):
                self.violation("a Ravo that lost its lock says why", "a line", self.ravo.out.lines[-3:])
            self.ravo.stop()
            self.ravo = second
            self.stdin_open = True
            self.processes.append({"pid": second.proc.pid, "started": time.time(), "first_game": self.game,
                                   "base": None})
            second.out.wait_for(harness.BANNER, 60)
            second.err.wait_for(re.compile(r"Background loop started$"), 60)
        else:
            second.stop()
            if not self.alive():
                self.ravo_ended()

    def kill_in_the_middle_of_a_change(self):
        """A console save, and Ravo killed while it may be writing."""
        key, name, ident = self.rng.choice(CHAMPIONS)
        self.allow(file_of(name), self.client_record())
        try:
            self.ravo.type(name)
        except OSError:
            return
        time.sleep(self.rng.random() * 0.01)
        self.ravo.proc.kill()
        self.ravo.stop()
        self.fault("Ravo killed in the middle of a change")
        self.start_ravo()
        self.check_history()

    def foreign_file_in_a_versions_folder(self):
        versions = os.path.join(self.folder, "ravo", "versions")
        try:
            folders = sorted(os.listdir(versions))
        except OSError:
            return
        if not folders:
            return
        path = os.path.join(versions, self.rng.choice(folders),
                            self.rng.choice(["9999999999.json", "9999999999.pending.json"]))
        content = self.rng.choice(["{damaged", "not a version", "{}"])
        try:
            with open(path, "w") as f:
                f.write(content)
        except OSError:
            return
        self.foreign[path] = content
        self.fault("a file that is not Ravo's in a versions folder")

    def check_history(self):
        """The history lists only changes that happened: the newest version
        kept of each set is what a change replaced, so the set's file no
        longer holds it; and no version is left half-kept."""
        versions = os.path.join(self.folder, "ravo", "versions")
        for name in (os.listdir(versions) if os.path.isdir(versions) else []):
            folder = os.path.join(versions, name)
            numbered = []
            for entry in os.listdir(folder):
                if entry.endswith(".pending.json") and os.path.join(folder, entry) not in self.foreign:
                    self.violation("no change is left half-done after a start", "no pending version", entry)
                match = re.fullmatch(r"(\d{10,18})\.json", entry)
                if match and os.path.join(folder, entry) not in self.foreign:
                    numbered.append((int(match.group(1)), entry))
                    if int(match.group(1)) >= 9999999999:
                        self.violation("version numbers come only from Ravo's own files", "a number of Ravo's",
                                       os.path.join(folder, entry))
            if not numbered:
                continue
            try:
                with open(os.path.join(folder, max(numbered)[1]), encoding="utf-8") as f:
                    newest = json.load(f)
            except (OSError, ValueError):
                continue
            path = os.path.join(self.folder, name)
            if name in self.touched:
                continue
            try:
                with open(path, encoding="utf-8") as f:
                    now = f.read()
            except OSError:
                now = None
            if (now is None and not newest.get("existed", True)) or (
                    now is not None and newest.get("existed", True) and newest.get("content") == now):
                self.violation("the history lists only changes that happened",
                               "the newest version of %s to differ from the file" % name, repr(now)[:80])

    def check_after_game(self, champion, ended, ended_with, saved_before, failures_before, client_gone, damaged):
        if champion is None:
            return
        name = champion[1]
        prevented = self.read_only or client_gone or file_of(name) in damaged
        # The after-game pause, and the tries of a write that failed.
        deadline = ended + AFTER_GAME_PAUSE * (1 + 1 + 6 + 24) + MARGIN
        not_stored = "%s ended this game with were not stored" % name
        told_before = self.not_stored_before
        while time.time() < deadline:
            if self.ravo.out.count("Saved keybindings for %s" % name) > saved_before:
                break
            if prevented and self.ravo.err.text().count("after-game keybindings for") > failures_before:
                break
            if prevented and self.ravo.out.text().count(not_stored) > told_before:
                break
            if not self.alive():
                break
            time.sleep(0.02)
        self.disk.settle()
        if not prevented and not self.alive() and ended_with not in self.disk.held_since(file_of(name), ended):
            # Ravo was closed: the save was finished, or a line says why not.
            said = ("%s ended this game with were not stored" % name, "while a game of %s is in progress" % name)
            if not any(why in line for line in self.ravo.out.lines for why in said):
                self.violation("every game played with its set applied reaches its file or a line says why",
                               "the game's bindings in %s, or a line" % file_of(name),
                               "neither; the last lines: %s" % self.ravo.out.lines[-4:])
            return
        if not self.alive():
            return  # a program that ended of itself is told by the next game
        if prevented and not self.ravo.out.count("Saved keybindings for %s" % name) > saved_before:
            if (self.ravo.err.text().count("after-game keybindings for") <= failures_before and not damaged
                    and self.ravo.out.text().count(not_stored) <= told_before):
                why = [w for w, on in (("folder read-only", self.read_only), ("client restarted", client_gone)) if on]
                self.violation("a save a fault prevented is logged", "a failure line for " + name,
                               "none (%s); the last log lines: %s"
                               % (", ".join(why), self.ravo.err.lines[-8:]))
            return
        self.disk.settle()
        held = self.disk.held_since(file_of(name), ended)
        if ended_with not in held:
            self.violation("the champion's file holds the bindings the game ended with",
                           ended_with[:60], "%s; the last lines: %s; the last log lines: %s"
                           % ([h[:60] for h in held], self.ravo.out.lines[-3:], self.ravo.err.lines[-5:]))

    # ---- the run

    def run(self):
        self.disk.start()
        self.start_client()
        self.start_ravo()
        started = time.time()
        for self.game in range(1, self.args.games + 1):
            if not self.alive():
                self.ravo_ended()
            self.play()
            process = self.processes[-1]
            if self.alive():
                if process["base"] is None and self.game - process["first_game"] >= BASE_AFTER:
                    process["base"] = self.sample()
                    process["base_game"] = self.game
                last = self.sample()
                if last and process["base"] is not None:
                    process.setdefault("memory", []).append(last["private_kb"])
                    process.setdefault("threads", []).append(last["threads"])
                    process.setdefault("fds", []).append(last["fds"])
                process["last"] = last
                process["last_game"] = self.game
            self.sim.control("DELETE", "requests")
            if self.game % 25 == 0:
                last = process.get("last") if self.alive() else None
                print("progress: game %d of %d, %d faults, %d violations, %.1f s, private memory %s kB, "
                      "%s threads, %s descriptors"
                      % (self.game, self.args.games, sum(self.faults.values()), self.violations,
                         time.time() - started, last["private_kb"] if last else "-",
                         last["threads"] if last else "-", last["fds"] if last else "-"), flush=True)
        return self.finish(time.time() - started)

    def ravo_ended(self):
        """The program ended, which no fault of the soak's may make it do."""
        self.ravo.wait_exit(MARGIN)
        self.violation("the program keeps running", "a running program", "it ended: " + self.ravo.err.text()[-300:])
        self.ravo.stop()
        self.start_ravo()

    def finish(self, wall):
        self.disk.stopping = True
        self.disk.join(5)
        self.check_history()
        for path, content in self.foreign.items():
            try:
                with open(path) as f:
                    kept = f.read() == content
            except OSError:
                kept = False
            if not kept:
                self.violation("a file that is not Ravo's is left as it is", "the file unchanged", path)
        # The token appears in no output, log line or file.
        texts = [self.ravo.out.text(), self.ravo.err.text()]
        for folder, _, names in os.walk(self.folder):  # the log file and the versions too
            for name in names:
                with open(os.path.join(folder, name), "rb") as f:
                    texts.append(f.read().decode("utf-8", "replace"))
        for token in self.tokens:
            if any(token in text for text in texts):
                self.violation("the token stays secret", "no token in output, log or files", "a token")
        # Memory, threads and descriptors of each program that lived
        # CHECKED_OVER games past its first BASE_AFTER (the faults that close,
        # kill or replace Ravo start a new one every twenty games or so).
        checked = 0
        for process in self.processes:
            base, last = process.get("base"), process.get("last")
            if not base or not last or process["last_game"] - process["base_game"] < CHECKED_OVER:
                continue
            checked += 1
            # The level moves by a few megabytes from one sample to the next
            # (what a request or a save holds at that moment), both ways; what
            # a leak raises is the floor: the least of the last ten samples
            # against the least of the first ten.
            memory = process.get("memory") or [base["private_kb"]]
            floor_first, floor_last = min(memory[:10]), min(memory[-10:])
            if floor_last > floor_first + 2048:
                self.violation("memory does not grow", "at most %d kB (the first floor, and 2 MB)" % (
                    floor_first + 2048), "%d kB (the least of the last ten samples)" % floor_last)
            # Threads and descriptors move with the client's event stream (open
            # or refused) and the connections of the moment: what grows is
            # the least of the last samples past the most of the first.
            for what, key in (("threads", "threads"), ("descriptors", "fds")):
                samples = process.get(key) or [base[key]]
                if min(samples[-10:]) > max(samples[:10]) + 2:
                    self.violation("%s do not grow" % what, "at most %d (the most of the first ten samples, and 2)"
                                   % (max(samples[:10]) + 2), "%d (the least of the last ten)" % min(samples[-10:]))
            simulated_hours = (last["time"] - process["started"]) / SCALE / 3600
            per_hour = last["cpu"] / simulated_hours if simulated_hours > 0 else 0
            print("program from game %d: private memory %d kB, %d threads, %d descriptors at game %d; %d kB, %d "
                  "threads, %d descriptors at game %d; least private memory of the first and last ten samples %d "
                  "and %d kB; %.1f s of CPU in %.2f simulated hours, %.1f s per simulated hour (bound %.0f s)"
                  % (process["first_game"], base["private_kb"], base["threads"], base["fds"], process["base_game"],
                     last["private_kb"], last["threads"], last["fds"], process["last_game"], floor_first, floor_last,
                     last["cpu"], simulated_hours, per_hour, CPU_PER_HOUR))
            if per_hour > CPU_PER_HOUR:
                self.violation("the program does not spin", "at most %.0f s of CPU per simulated hour" % CPU_PER_HOUR,
                               "%.1f s" % per_hour)
        print("programs whose memory, threads, descriptors and CPU were checked: %d of %d"
              % (checked, len(self.processes)))
        if self.args.games >= 200 and checked == 0:
            self.violation("memory, threads and descriptors are checked", "a program that lived %d games"
                           % (BASE_AFTER + CHECKED_OVER), "none")
        print("faults: " + (", ".join("%s %d" % kv for kv in sorted(self.faults.items())) or "none"))
        print("wall time: %.0f s, %d program starts" % (wall, len(self.processes)))
        self.ravo.stop()
        self.sim.kill()
        self.static.kill()
        self.set_read_only(False)
        if self.tmpfs:
            subprocess.run(["umount", self.folder], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)
        print("soak: %d games, %d faults, %d violations" % (self.args.games, sum(self.faults.values()),
                                                             self.violations), flush=True)
        return self.violations


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--games", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    harness.RAVO_BIN = os.path.abspath(args.bin)
    soak = Soak(args)
    violations = soak.run()
    sys.exit(0 if violations == 0 else 1)


if __name__ == "__main__":
    main()
