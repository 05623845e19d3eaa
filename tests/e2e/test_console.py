"""The console end to end: start-up, saving the client's bindings under a
typed name, a client that goes away, the end of standard input."""

import fcntl
import json
import os
import pty
import re
import struct
import subprocess
import termios
import threading
import time
import unittest

import harness

from harness import BANNER, OPEN_CLIENT, SAVED, E2ETest, client_record, encode_record, remove_folder, wait_until


class Window:
    """What a pseudo-terminal shows, line by line."""

    def __init__(self, primary):
        self.primary = primary
        self.text = ""
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                data = os.read(self.primary, 65536)
            except OSError:
                break
            if not data:
                break
            with self.cond:
                self.text += data.decode("utf-8", "replace")
                self.cond.notify_all()

    def lines(self):
        with self.cond:
            return [line.rstrip("\r") for line in self.text.split("\n")]

    def wait_count(self, pattern, n, timeout=15):
        def matches(line):
            return pattern.search(line) if hasattr(pattern, "search") else line == pattern
        deadline = time.time() + timeout
        with self.cond:
            while sum(1 for line in self.text.split("\n") if matches(line.rstrip("\r"))) < n:
                left = deadline - time.time()
                if left <= 0:
                    raise AssertionError("%r not shown %d times in:\n%s" % (pattern, n, self.text))
                self.cond.wait(left)

    def wait_for(self, pattern, timeout=15):
        self.wait_count(pattern, 1, timeout)

    def close(self):
        try:
            os.close(self.primary)
        except OSError:
            pass



class ConsoleTest(E2ETest):
    def test_start_up_then_names_typed_are_stored_as_the_client_encodes_them(self):
        ravo = self.start_ravo()
        # The console answers from the first second; the watcher waits for
        # the client.
        self.assertEqual(ravo.out.wait_for(OPEN_CLIENT), 3)
        self.assertEqual(ravo.out.lines, ["Your sets are kept in " + ravo.folder, BANNER, "Type help for the commands.",
                                          OPEN_CLIENT])
        ravo.type("Ahri")
        ravo.out.wait_for("The League client is not open, so nothing was stored for Ahri: open it, then type Ahri "
                          "again.")

        sim = self.start_sim()
        self.assertEqual(ravo.out.wait_for("Found the League client."), 5)
        sim.wait_polls(1)
        self.assertEqual(ravo.out.count(OPEN_CLIENT), 1)
        ravo.err.wait_for(re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d UI loop started$"))
        sim.control("POST", "bindings", {"evtCastSpell1": "[a]&[b]", "evtSelfCastSpell2": "[\u00e9]"})
        events = sim.state()["settings"]["GameEvents"]

        cases = [
            ("Kai'Sa", "kai'sa.json"),
            ("   Lee    Sin  ", "lee sin.json"),
            ("Nunu & Willump", "nunu & willump.json"),
            ("default", "default.json"),
            ('"DEFAULT"', "default.json"),
        ]
        for typed, file in cases:
            before = ravo.out.count(SAVED)
            ravo.type(typed)
            ravo.out.wait_count(SAVED, before + 1)
            self.assertEqual(ravo.file(file), client_record(sim), typed)
        self.assertEqual(ravo.files(), ["default.json", "kai'sa.json", "lee sin.json", "nunu & willump.json"])

        # An empty line asks again and sends nothing to the client.
        settings = "/lol-game-settings/v1/input-settings"
        asked = len(sim.requests(settings))
        ravo.type("   ")
        ravo.out.wait_for("Empty input. Please try again")
        ravo.type("Ahri")
        ravo.out.wait_count(SAVED, len(cases) + 1)
        self.assertEqual(len(sim.requests(settings)), asked + 1)
        self.assert_no_secret(ravo, sim.token)

    def test_a_save_waits_until_the_client_has_loaded_the_players_settings(self):
        sim = self.start_sim()
        ravo = self.start_ravo({"RAVO_TIME_SCALE": "0.2"})
        ravo.out.wait_for(BANNER, 30)
        # A client just started: the player's settings are still on their way.
        sim.control("POST", "ready", "false")
        ravo.type("Ahri")
        ravo.out.wait_for("Waiting for the League client to load your settings...")
        settings = "/lol-game-settings/v1/input-settings"
        self.assertEqual(sim.requests(settings), [])
        loaded = time.time()
        sim.control("POST", "ready", "true")
        ravo.out.wait_for(SAVED)
        self.assertGreaterEqual(sim.requests(settings)[0]["time"], loaded)
        # The toggles of the four spells are the set's too.
        self.assertIn('"Quickbinds":{"evtCastSpell1smart":true,"evtCastSpell2smart":true,'
                      '"evtCastSpell3smart":true,"evtCastSpell4smart":false}}', ravo.file("ahri.json"))
        self.assertEqual(ravo.file("ahri.json"), client_record(sim))
        self.assertEqual(ravo.out.count("Waiting for the League client to load your settings..."), 1)

    def test_settings_the_client_has_not_loaded_are_never_stored(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        settings = "/lol-game-settings/v1/input-settings"
        ready = "/lol-game-settings/v1/ready"
        # Never loaded: after the wait, nothing is read or stored.
        sim.control("POST", "ready", "false")
        ravo.type("Ahri")
        ravo.out.wait_for("Waiting for the League client to load your settings...")
        ravo.out.wait_for("Nothing was stored for Ahri: the client's key bindings could not be read (the League "
                          "client did not load your settings within 30 s). Please try again")
        self.assertEqual(sim.requests(settings), [])
        self.assertEqual(ravo.files(), [])

        # An answer that is no boolean is "not yet", however it reads: an
        # error status, a text, a page.
        sim.control("POST", "ready", "true")
        sim.control("DELETE", "requests")
        for fault in ({"status": 500, "body": '{"httpStatus":500}'}, {"status": 200, "body": '"true"'},
                      {"status": 200, "body": "<html>true</html>"}):
            sim.control("POST", "fault", dict(fault, method="GET", path=ready, count=3))
        ravo.type("Zed")
        ravo.out.wait_for("Stored for Zed.")
        asked = sim.requests(ready)
        self.assertEqual(len(asked), 10)
        self.assertGreater(sim.requests(settings)[0]["time"], asked[-1]["time"])
        self.assertEqual(ravo.err.text().count("answered whether it has loaded your settings with 500 Internal "
                                               "Server Error {\"httpStatus\":500}: Ravo waits as for \"not yet\""),
                         1)
        self.assertEqual(ravo.files(), ["zed.json"])

    def test_typed_names_reach_the_champion_champion_select_reads(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        # The console matches names once the watcher holds the champion list.
        ravo.err.wait_for(re.compile(r"Background loop started$"))
        cases = [
            ("kaisa", "kai'sa.json", "Stored for Kai'Sa."),
            ("MonkeyKing", "wukong.json", "Stored for Wukong."),
            ("Dr Mundo", "dr. mundo.json", "Stored for Dr. Mundo."),

            ('"Default"', "default.json", "Stored as the default set, for every champion without a set of its own."),
        ]
        for typed, file, told in cases:
            before = len(ravo.out.lines)
            ravo.type(typed)
            at = ravo.out.wait_for(SAVED, after=before)
            if told is not None:
                self.assertEqual(ravo.out.lines[at - 1], told)
            else:
                self.assertEqual(at, before)
            self.assertEqual(ravo.file(file), client_record(sim))
        self.assertEqual(ravo.files(), ["default.json", "dr. mundo.json", "kai'sa.json", "wukong.json"])

    def test_the_window_shows_sentences_that_fit_and_answers_at_once(self):
        # Ravo in a terminal of 80 columns, as a player's window: its standard
        # streams are a pseudo-terminal.
        primary, secondary = pty.openpty()
        fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 80, 0, 0))
        static = self.start_static()
        env = {k: v for k, v in os.environ.items() if not k.startswith("RAVO_")}
        env.update({"HOME": self.home, "RAVO_TIME_SCALE": harness.TIME_SCALE, "RAVO_DATA_DRAGON_URL": static.url,
                    "SSL_CERT_FILE": static.ca})
        proc = subprocess.Popen([harness.RAVO_BIN], stdin=secondary, stdout=secondary, stderr=secondary, env=env,
                                cwd=self.home)
        os.close(secondary)
        window = Window(primary)
        self.addCleanup(lambda: (proc.poll() is None and proc.kill(), proc.wait(), window.close()))

        # No client: the console answers at once all the same.
        window.wait_for(OPEN_CLIENT)
        for typed, answer in (("help", re.compile(r"^  quit \(or exit\) +ends Ravo")),
                              ("list", re.compile(r"^No set is stored yet")),
                              ("Ahri", re.compile(r"^The League client is not open, so nothing was stored for"))):
            asked = time.time()
            os.write(primary, typed.encode() + b"\n")
            window.wait_for(answer)
            self.assertLess(time.time() - asked, 1.0, typed)

        sim = self.start_sim()
        window.wait_for("Found the League client.")
        sim.control("POST", "champion", "103")
        sim.set_phase("ChampSelect")
        window.wait_for("Successfully set keybindings for Ahri")
        sim.set_phase("InProgress")
        sim.control("POST", "phase", "EndOfGame")
        window.wait_for("Saved keybindings for Ahri")
        sim.kill()
        window.wait_count(OPEN_CLIENT, 2)
        os.write(primary, b"quit\n")
        self.assertEqual(proc.wait(15), 0)

        lines = window.lines()
        self.assertFalse([line for line in lines if re.match(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", line)], lines)
        self.assertFalse([line for line in lines if len(line) > 80 and line != BANNER], lines)
        with open(os.path.join(self.home, "Documents", "RavoData", "ravo", "ravo.log"), encoding="utf-8") as f:
            log = f.read()
        for kept in ("UI loop started", "Background loop started", "background loop failed", "Ravo ends: the player "
                     "typed quit", "Saved keybindings for Ahri"):
            self.assertIn(kept, log)

    def test_a_client_closed_while_the_console_waits_then_a_new_client(self):
        first = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        first.kill()

        # A name typed while no client runs asks to open it, at once.
        ravo.type("Ahri")
        ravo.out.wait_for("The League client is not open, so nothing was stored for Ahri: open it, then type Ahri "
                          "again.")
        ravo.out.wait_for(OPEN_CLIENT)
        self.assertFalse(os.path.exists(os.path.join(ravo.folder, "ahri.json")))
        second = self.start_sim()
        self.assertNotEqual(second.token, first.token)
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        self.assertEqual(ravo.file("ahri.json"), client_record(second))
        self.assertEqual(len(second.requests("/lol-game-settings/v1/input-settings", "GET")), 1)
        self.assertEqual(ravo.out.count(OPEN_CLIENT), 1)
        self.assertEqual(ravo.out.count(BANNER), 1)
        self.assert_no_secret(ravo, first.token, second.token)

    def test_a_client_restarted_on_the_same_port_gets_the_name_typed(self):
        first = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        # The new client listens before the old one goes: the name typed
        # meets the new token, not a closed port.
        second = self.start_sim("--port=%d" % first.port)
        first.kill()
        second.control("POST", "bindings", {"evtCastSpell1": "[F7]"})
        ravo.type("Zed")
        ravo.out.wait_count(SAVED, 2)
        self.assertEqual(ravo.file("zed.json"), client_record(second))
        self.assertEqual(ravo.out.count(BANNER), 1)
        self.assertNotIn("Nothing was stored", ravo.out.text())
        ravo.err.wait_for(re.compile(r"the client is gone \(.*: the client answered 401 Unauthorized\): looking for "
                                     r"it again$"))
        self.assert_no_secret(ravo, first.token, second.token)

    def test_an_error_answer_is_never_stored(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        cases = [
            (500, None, '{"errorCode":"RPC_ERROR","httpStatus":500,"message":"Error"}', "500 Internal Server Error"),
            (503, "Service Unavailable", '{"errorCode":"RPC_ERROR","httpStatus":503}', "503 Service Unavailable"),
        ]
        for status, reason, body, told in cases:
            fault = {"method": "GET", "path": "/lol-game-settings/v1/input-settings", "status": status, "body": body}
            if reason:
                fault["reason"] = reason
            sim.control("POST", "fault", fault)
            ravo.type("Zed")
            ravo.out.wait_for("Nothing was stored for Zed: the client's key bindings could not be read (the client "
                              "answered %s). Please try again" % told)
            # The request is the log's, not the player's.
            ravo.err.wait_for(re.compile(r"Error performing GetKeyBindings request: GET https://127\.0\.0\.1:\d+/"
                                         r"lol-game-settings/v1/input-settings: the client answered %s$" % told))
        self.assertFalse(os.path.exists(os.path.join(ravo.folder, "zed.json")))
        ravo.type("Zed")
        ravo.out.wait_for(SAVED)
        self.assertEqual(ravo.file("zed.json"), client_record(sim))

    def test_a_sentence_is_told_once_in_the_window_and_kept_in_the_log_file(self):
        self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        os.makedirs(os.path.join(ravo.folder, "zed.json", "inside"))
        ravo.type("Zed")
        told = ravo.out.wait_for(re.compile(r"^Nothing was stored for Zed: "))
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        sentence = ravo.out.lines[told]
        self.assertNotIn("nothing was stored", ravo.err.text().lower())
        with open(os.path.join(ravo.folder, "ravo", "ravo.log"), encoding="utf-8") as f:
            logged = f.read().splitlines()
        self.assertEqual(sum(1 for line in logged if line.endswith(" " + sentence)), 1)
        self.assertTrue(any(line.endswith(" Key bindings saved. Please enter another champion name, or \"default\".")
                            for line in logged))

    def test_a_settings_file_that_cannot_be_written_costs_one_line(self):
        self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        os.makedirs(os.path.join(ravo.folder, "zed.json", "inside"))
        ravo.type("Zed")
        ravo.out.wait_for("Nothing was stored for Zed: zed.json could not be written (is a directory). Please try "
                          "again")
        ravo.err.wait_for(re.compile(re.escape("unable to store Zed's set: rename %s/zed.json: Is a directory"
                                               % ravo.folder) + "$"))
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        self.assertEqual(ravo.files(), ["ahri.json", "zed.json"])
        self.assertEqual(ravo.out.count(BANNER), 1)

    def test_the_end_of_standard_input_stops_only_the_console(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.close_input()
        ravo.err.wait_for(re.compile(r"standard input has ended: the console has stopped"))
        sim.wait_polls(3)  # the watcher goes on
        self.assertIsNone(ravo.proc.poll())
        self.assertEqual(ravo.out.lines.count(BANNER), 1)

    def test_standard_input_that_cannot_be_read_stops_only_the_console(self):
        # Started detached, under nohup, or with its input on a folder: every
        # read fails at once, and no new console could read it either.
        sim = self.start_sim()
        cases = [
            ("a folder", lambda: os.open(self.home, os.O_RDONLY), "Is a directory"),
            ("a stream open for writing", lambda: os.open(os.devnull, os.O_WRONLY), "Bad file descriptor"),
        ]
        for what, opener, reason in cases:
            with self.subTest(what):
                fd = opener()
                try:
                    ravo = self.start_ravo(stdin=fd)
                finally:
                    os.close(fd)
                ravo.err.wait_for(re.compile(
                    r"standard input cannot be read \(read standard input: %s\): the console has stopped, "
                    r"Ravo goes on until it is closed$" % reason))
                ravo.err.wait_for(re.compile(r"Background loop started$"))
                sim.wait_polls(3)  # the watcher goes on
                self.assertIsNone(ravo.proc.poll())
                self.assertEqual(ravo.out.count(BANNER), 1)
                self.assertEqual(ravo.err.text().count("UI loop started"), 1)
                ravo.stop()

    def test_names_the_store_refuses_and_over_long_lines_cost_only_a_line(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        # With the champion list held, such a name is no champion's, and no
        # file of the store's.
        cases = [
            ("con", re.compile(r'^No champion is called "con"\..* Nothing was stored\.')),
            ("show COM1.txt", 'No champion is called "COM1.txt".'),
            ("undo ../qqq", 'No champion is called "../qqq".'),
            ("x" * 100000, "That line is longer than 4096 bytes and was ignored. Please try again"),
        ]
        for typed, told in cases:
            ravo.type(typed)
            ravo.out.wait_for(told)
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        self.assertEqual(ravo.files(), ["ahri.json"])
        self.assertEqual(ravo.out.count(BANNER), 1)
        self.assertNotIn("Nothing was stored for", ravo.out.text())
        self.assertEqual(len(sim.requests("/lol-game-settings/v1/input-settings")), 1)

    def test_temporary_files_left_by_a_killed_process_are_removed_at_start(self):
        folder = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(folder)
        names = ["ahri.json", "ahri.json.0123456789abcdef.tmp", "zed.json.4242.0.tmp", "notes.tmp"]
        for name in names:
            with open(os.path.join(folder, name), "w") as f:
                f.write("{}")
        ravo = self.start_ravo()
        ravo.out.wait_for(OPEN_CLIENT)
        self.assertEqual(ravo.files(), ["ahri.json", "notes.tmp"])

    def test_a_lock_file_removed_is_taken_again_and_a_lock_lost_stops_writing(self):
        sim = self.start_sim()
        first = self.start_ravo()
        first.out.wait_for(BANNER)
        lock = os.path.join(first.folder, "ravo.lock")
        # Removed, or the whole folder removed: the running Ravo takes the
        # lock again (the folder made again gets its lock first), and a second
        # Ravo started afterwards closes.
        for remove in (lambda: os.remove(lock), lambda: remove_folder(first.folder)):
            remove()
            wait_until(lambda: os.path.exists(lock), "the lock taken again")
            second = self.start_ravo()
            self.assertEqual(second.wait_exit(), 1)
            second.err.wait_for(re.compile(r"Ravo is already running for %s \(process %d\); this one closes\.$"
                                           % (re.escape(first.folder), first.proc.pid)))
        first.err.wait_for(re.compile(r"the lock file %s was gone, so this Ravo took it again$" % re.escape(lock)))

    def test_a_ravo_whose_lock_another_took_writes_nothing_more(self):
        # The lock file removed while the first Ravo waits between two polls
        # (real time here: 10 s), and a second Ravo started meanwhile: the
        # second holds the folder now, and the first stops writing.
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        first = self.start_ravo({"RAVO_TIME_SCALE": "1"})
        first.out.wait_for(BANNER, 30)
        # Its first poll, and the one at once when the client's event stream
        # opens; then nothing moves in the lobby for 10 s.
        first.err.wait_for(re.compile(r"the client's event stream is open$"), 30)
        sim.wait_requests("/lol-gameflow/v1/session", 2, 30)
        os.remove(os.path.join(first.folder, "ravo.lock"))
        second = self.start_ravo()
        second.out.wait_for(BANNER, 30)
        sim.control("POST", "bindings", {"evtCastSpell1": "[a1]"})
        first.type("Zed")
        self.assertEqual(first.wait_exit(), 1)
        first.out.wait_for("Another Ravo (process %d) now holds the settings folder %s, so this one writes nothing "
                           "more to it and closes." % (second.proc.pid, first.folder))
        self.assertFalse(os.path.exists(os.path.join(first.folder, "zed.json")))
        sim.control("POST", "bindings", {"evtCastSpell1": "[b1]"})
        second.type("Zed")
        second.out.wait_for(SAVED)
        self.assertIn('"[b1]"', second.file("zed.json"))
        self.assertIsNone(second.proc.poll())

    def test_one_ravo_per_settings_folder(self):
        sim = self.start_sim()
        first = self.start_ravo()
        first.out.wait_for(BANNER)
        # A write of the first in progress, which the second leaves alone.
        leftover = os.path.join(first.folder, "ahri.json.0123456789abcdef.tmp")
        with open(leftover, "w") as f:
            f.write("{}")
        second = self.start_ravo()
        self.assertEqual(second.wait_exit(), 1)
        second.err.wait_for(re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Ravo is already running for %s "
                                       r"\(process %d\); this one closes\.$" % (re.escape(first.folder), first.proc.pid)))
        second.stop()
        self.assertEqual(second.out.lines, [])
        self.assertEqual(len(second.err.lines), 1)
        self.assertTrue(os.path.exists(leftover))

        # A Ravo that crashed never blocks the next.
        first.proc.kill()
        first.stop()
        third = self.start_ravo()
        third.out.wait_for(BANNER)
        third.type("Ahri")
        third.out.wait_for(SAVED)
        self.assertEqual(third.files(), ["ahri.json"])

    def test_a_settings_folder_removed_while_ravo_runs_is_made_again(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.type("Ahri")
        ravo.out.wait_for(SAVED)
        remove_folder(ravo.folder)
        ravo.type("Zed")
        ravo.out.wait_count(SAVED, 2)
        ravo.err.wait_for(re.compile(r"the settings folder %s was gone, so it was made again$"
                                     % re.escape(ravo.folder)))
        self.assertEqual(ravo.files(), ["zed.json"])
        self.assertEqual(ravo.file("zed.json"), client_record(sim))

        # Champion select with the folder gone again: the default is made
        # from the client and sent.
        remove_folder(ravo.folder)
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        self.assertEqual(ravo.files(), ["default.json"])
        self.assertNotIn("background loop failed", ravo.err.text())

    def test_commands_at_the_console(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for("Type help for the commands.", after=ravo.out.wait_for(BANNER))
        ravo.err.wait_for(re.compile(r"Background loop started$"))
        ravo.type("  HELP ")
        ravo.out.wait_for(re.compile(r"^  quit \(or exit\) +ends Ravo"))
        ravo.type("?")
        ravo.out.wait_count("  list              the stored sets", 2)
        # A command word with words it does not take is no name, and stores
        # nothing; a name no champion has, and no set, neither.
        for typed, told in (("quit now", "quit takes nothing after it: type quit alone."),
                            ("exit please", "exit takes nothing after it: type exit alone."),
                            ("list all", "list takes nothing after it: type list alone."),
                            ("show kaisa please", "The command takes one name, with nothing after it, as in: Kai'Sa"),
                            ("save kaisa", "To store the client's key bindings for Kai'Sa, type Kai'Sa alone; help "
                                           "lists the commands. Nothing was stored."),
                            ("ls", re.compile(r'^No champion is called "ls"\..*Type help for the commands\.$')),
                            ("list", "No set is stored yet: type a champion's name to store the client's key "
                                     "bindings for it."),
                            ("show xyzzy", 'No champion is called "xyzzy".'),
                            ("history Quin", 'No champion is called "Quin". Did you mean Quinn or Jhin?')):
            ravo.type(typed)
            ravo.out.wait_for(told)
        self.assertIsNone(ravo.proc.poll())

        # A typo stores nothing.
        ravo.type("Leee sin")
        ravo.out.wait_for('No champion is called "Leee sin". Did you mean Lee Sin? Nothing was stored.')
        self.assertEqual(ravo.files(), [])

        sim.control("POST", "bindings", {"evtCastSpell1": "[1]"})
        ravo.type("Ahri")
        ravo.out.wait_count(SAVED, 1)
        first = ravo.file("ahri.json")
        sim.control("POST", "bindings", {"evtCastSpell1": "[2]"})
        ravo.type("ahri")
        ravo.out.wait_count(SAVED, 2)
        # The set as the game names its keys, escapes read, one mark for a
        # key not bound, within 80 columns.
        ravo.type("show AHRI")
        at = ravo.out.wait_for("The set of Ahri:")
        table = ravo.out.lines[at + 1:ravo.out.wait_for(re.compile(r"^  Quick Self with Indicator "), after=at) + 1]
        self.assertRegex(table[0], r"^ {28}Q {12}W {12}E {12}R$")
        self.assertEqual(table[1], "  Cast mode                 quick cast   quick cast   quick cast   normal cast")
        self.assertEqual(table[2], "  Cast                      2            W            E            R")
        self.assertEqual(table[3], "  Normal Cast               -            -            -            -")
        self.assertEqual(table[5], "  Quick Cast                Shift+Q /    Shift+W /    Shift+E /    Shift+R /")
        self.assertTrue(all(len(line) <= 80 for line in table), table)
        self.assertNotIn("\\u003c", "".join(table))
        ravo.type("history Ahri")
        at = ravo.out.wait_for("restore Ahri N brings version N back.")
        self.assertRegex(ravo.out.lines[at - 4], r"^Ahri now: the set \d\d:\d\d, stored at the console\.$")
        self.assertEqual(ravo.out.lines[at - 3], "Earlier versions, newest first:")
        self.assertRegex(ravo.out.lines[at - 2], r"^  1  \d\d:\d\d  stored at the console$")
        self.assertRegex(ravo.out.lines[at - 1], r"^  2  no set \(before \d\d:\d\d\)$")
        # A version that is no set is not brought back by restore.
        ravo.type("restore Ahri 2")
        ravo.out.wait_for("Version 2 of Ahri is no set: bringing it back would remove the set. To remove it, type "
                          "delete Ahri.")
        ravo.type("restore Ahri 7")
        ravo.out.wait_for("Ahri has versions 1 to 2 (history Ahri lists them).")
        ravo.type("undo Ahri")
        ravo.out.wait_for(re.compile(r"^Ahri: back to the set of \d{4}-\d\d-\d\d \d\d:\d\d, stored at the console\.$"))
        self.assertEqual(ravo.file("ahri.json"), first)
        # What the undo replaced comes back with restore: no change is final.
        asked = len(ravo.out.lines)
        ravo.type("history Ahri")
        listed = ravo.out.wait_for(re.compile(r"^  1  \d\d:\d\d  stored at the console$"), after=asked)
        ravo.type("restore Ahri 1")
        ravo.out.wait_for(re.compile(r"^Ahri: back to the set of .*, stored at the console \(undo Ahri takes it "
                                     r"back\)\.$"), after=listed)
        self.assertNotEqual(ravo.file("ahri.json"), first)
        ravo.type("undo Ahri")
        ravo.out.wait_count(re.compile(r"^Ahri: back to the set of .*, stored at the console\.$"), 2)
        self.assertEqual(ravo.file("ahri.json"), first)
        ravo.type("delete Ahri")
        ravo.out.wait_for("The set of Ahri was removed (undo Ahri brings it back).")
        self.assertEqual(ravo.files(), [])
        removed = ravo.out.wait_for("The set of Ahri was removed (undo Ahri brings it back).")
        ravo.type("undo ahri")
        ravo.out.wait_for(re.compile(r"^Ahri: back to the set of .*, stored at the console\.$"), after=removed)
        self.assertEqual(ravo.file("ahri.json"), first)

        # A game played with Ahri's set, then undone.
        sim.control("POST", "champion", "103")
        sim.set_phase("ChampSelect")
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.control("POST", "phase", "EndOfGame")
        saved = ravo.out.wait_for("Saved keybindings for Ahri")
        self.assertNotEqual(ravo.file("ahri.json"), first)
        ravo.type("undo Ahri")
        ravo.out.wait_for(re.compile(r"^Ahri: back to the set of .*, stored at the console\.$"), after=saved)
        self.assertEqual(ravo.file("ahri.json"), first)

        # The list: a set under a name that is no champion's, a damaged one,
        # and the copies a sync program leaves; only what champion select
        # can use is counted, and each file is reached by the name shown.
        for name, content in (("leee sin.json", first), ("zed.json", "{damaged"), ("ahri (1).json", first),
                              ("ahri-DESKTOP-PC.json", first)):
            with open(os.path.join(ravo.folder, name), "w") as f:
                f.write(content)
        ravo.type("list")
        ravo.out.wait_for("1 set stored, and 4 other files.")
        listed = ravo.out.lines[-6:-1]
        self.assertRegex(listed[2], r"^  Ahri, changed \d{4}-\d\d-\d\d \d\d:\d\d$")
        self.assertEqual(listed[0], "  ahri (1): a copy of Ahri's set that another program left; champion select "
                                    "does not use it (to use it, rename it ahri.json; to remove it, type delete ahri "
                                    "(1))")
        self.assertEqual(listed[1], "  ahri-DESKTOP-PC: a copy of Ahri's set that another program left; champion "
                                    "select does not use it (to use it, rename it ahri.json; to remove it, type "
                                    "delete ahri-DESKTOP-PC)")
        self.assertRegex(listed[3], r"^  leee sin \(names no champion\), changed ")
        self.assertEqual(listed[4], "  Zed: damaged, not a whole set (type undo Zed to bring back the set Ravo last "
                                    "stored, or delete Zed)")
        ravo.type("show leee sin.json")
        ravo.out.wait_for("The set of leee sin:")
        ravo.type("delete leee sin")
        ravo.out.wait_for("The set of leee sin was removed (undo leee sin brings it back).")
        for name in ("ahri (1)", "ahri-DESKTOP-PC"):
            ravo.type("delete " + name)
            ravo.out.wait_for("The set of %s was removed (undo %s brings it back)." % (name, name))
        self.assertEqual(sorted(n for n in ravo.files() if n.startswith("ahri")), ["ahri.json"])

        # The log, also in a file the player can send.
        ravo.type("log")
        ravo.out.wait_for("The log is %s; its last lines:" % os.path.join(ravo.folder, "ravo", "ravo.log"))
        ravo.out.wait_for(re.compile(r"^  \d{4}/\d\d/\d\d \d\d:\d\d:\d\d Background loop started$"))
        with open(os.path.join(ravo.folder, "ravo", "ravo.log"), encoding="utf-8") as f:
            logged = f.read()
        self.assertIn("UI loop started", logged)
        self.assertNotIn(sim.token, logged)

        ravo.type("Quit")
        self.assertEqual(ravo.wait_exit(), 0)

    def test_names_are_checked_from_the_first_start_before_the_client_is_found(self):
        # A first start (no list kept) with no client: the list is downloaded
        # at once all the same.
        folder = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(folder)
        with open(os.path.join(folder, "ahri.json"), "w", encoding="utf-8") as f:
            f.write(encode_record({"evtCastSpell1": "[a]"}))
        ravo = self.start_ravo()
        ravo.out.wait_for(OPEN_CLIENT)
        for typed, answer in (
                ("clearlist", re.compile(r'^No champion is called "clearlist"\. .*Nothing was stored\.')),
                ("show xyzzy", 'No champion is called "xyzzy".'),
                ("누누", "Ravo learns the champions' names in the client's language from the League client, which it "
                        "has not found yet: type \"누누\" again once the client is open, or type the name in "
                        "English. Nothing was stored."),
                ("kaisa", "The League client is not open, so nothing was stored for Kai'Sa: open it, then type "
                          "Kai'Sa again."),
                ("list", re.compile(r"^  Ahri, changed ")),
        ):
            ravo.type(typed)
            ravo.out.wait_for(answer)
        self.assertNotIn("xyzzy has no set", ravo.out.text())
        self.assertEqual(ravo.files(), ["ahri.json"])

    def test_a_first_start_without_the_network_goes_on_and_says_what_works(self):
        static = self.start_static()
        # The computer's network is not up yet: every connection is closed.
        static.control("POST", "fault", {"path": "/api/versions.json", "close": True, "count": 100000})
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(static=static)
        ravo.out.wait_for("The champion list could not be downloaded (the static-data service could not be "
                          "reached), so Ravo cannot check the names you type or give champion select its sets yet; "
                          "it tries again, every minute at most. Meanwhile list, show, history, undo, restore and "
                          "delete work.")
        ravo.type("list")
        ravo.out.wait_for(re.compile(r"^No set is stored yet"))
        ravo.err.wait_for(re.compile(r"unable to get most recent datadragon version: .* \(trying again in 5 s\)$"))
        self.assertIsNone(ravo.proc.poll())
        # The network is up: the list comes, and everything works.
        static.control("DELETE", "faults")
        ravo.out.wait_for("The champion list is in: names are checked, and champion select gets its sets.")
        ravo.type("clearlist")
        ravo.out.wait_for(re.compile(r'^No champion is called "clearlist"\.'))
        sim.control("POST", "champion", "145")
        sim.set_phase("ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Kai'Sa")
        self.assertEqual(ravo.out.count("The champion list is in: names are checked, and champion select gets its "
                                        "sets."), 1)
        self.assertEqual(ravo.out.count("The champion list could not be downloaded (the static-data service could "
                                        "not be reached), so Ravo cannot check the names you type or give champion "
                                        "select its sets yet; it tries again, every minute at most. Meanwhile list, "
                                        "show, history, undo, restore and delete work."), 1)

    def test_names_in_the_clients_language_reach_their_champion(self):
        # A client set to Korean: its own champion list names the champions.
        summary = os.path.join(self.home, "summary-ko.json")
        with open(summary, "w", encoding="utf-8") as f:
            json.dump([{"id": -1, "name": "\uc5c6\uc74c", "description": "", "alias": "None"},
                       {"id": 145, "name": "\uce74\uc774\uc0ac", "description": "\uacf5\ud5c8\uc758 \ub538",
                        "alias": "Kaisa"},
                       {"id": 62, "name": "\uc624\uacf5", "description": "\uc6d0\uc22d\uc774 \uc655",
                        "alias": "MonkeyKing"},
                       {"id": 20, "name": "\ub204\ub204\uc640 \uc70c\ub7fc", "description": "\uc124\uc778\uacfc "
                        "\uc18c\ub144", "alias": "Nunu"},
                       {"id": 60001, "name": "\uce74\uc774\uc0ac", "description": "", "alias": "Jade_Kaisa"}],
                      f, ensure_ascii=False)
        sim = self.start_sim("--summary=" + summary)
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.err.wait_for(re.compile(r"Background loop started$"))
        sim.control("POST", "bindings", {"evtCastSpell1": "[k]"})
        ravo.type("\uce74\uc774\uc0ac")
        at = ravo.out.wait_for(SAVED)
        self.assertEqual(ravo.out.lines[at - 1], "Stored for Kai'Sa (\uce74\uc774\uc0ac).")
        self.assertEqual(ravo.files(), ["kai'sa.json"])
        ravo.type("\uc624\uacf9")
        ravo.out.wait_for('No champion is called "\uc624\uacf9". Did you mean \uc624\uacf5 (Wukong)? '
                          "Nothing was stored.")
        # How players write Nunu & Willump: the one champion whose name begins so.
        ravo.type("\ub204\ub204")
        ravo.out.wait_for('No champion is called "\ub204\ub204". Did you mean Nunu & Willump (\ub204\ub204\uc640 '
                          '\uc70c\ub7fc)? Nothing was stored.')
        self.assertEqual(ravo.files(), ["kai'sa.json"])
        ravo.type("list")
        ravo.out.wait_for(re.compile(r"^  Kai'Sa \(\uce74\uc774\uc0ac\), changed "))

        # Champion select sends the set stored under the Korean name.
        stored = ravo.file("kai'sa.json")
        sim.control("POST", "bindings", {"evtCastSpell1": "[x]"})
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Kai'Sa")
        self.assertEqual(sim.requests("/lol-game-settings/v1/input-settings", "PATCH")[0]["body"], stored)

    def test_version_help_and_wrong_arguments(self):
        usage = re.compile(r"^Ravo keeps your League of Legends .*\nusage: ravo \[--help \| -h \| --version\]\n.*"
                           r"  restore NAME N .*The sets are kept in\s+%s/Documents/RavoData,\s+one file.*"
                           r"RAVO_DATA_DRAGON_URL" % re.escape(self.home), re.S)
        cases = [(["--version"], 0, re.compile(r"^ravo \d+\.\d+\.\d+\n$"), None),
                 (["--help"], 0, usage, None),
                 (["-h"], 0, usage, None),
                 (["--help", "x"], 2, None, "unknown argument x: ravo --help says what it takes\n"),
                 (["--hepl"], 2, None, "unknown argument --hepl: ravo --help says what it takes\n"),
                 (["default"], 2, None, "unknown argument default: ravo --help says what it takes\n")]
        for args, status, out, err in cases:
            done = subprocess.run([harness.RAVO_BIN, *args], capture_output=True, timeout=30,
                                  env=dict(os.environ, HOME=self.home))
            self.assertEqual(done.returncode, status, args)
            if out:
                self.assertRegex(done.stdout.decode(), out)
                self.assertEqual(done.stderr, b"")
                self.assertTrue(all(len(line) <= 80 for line in done.stdout.decode().splitlines()))
            else:
                # One line that names it.
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), err)
        self.assertFalse(os.path.exists(os.path.join(self.home, "Documents")))

    def test_a_settings_folder_that_cannot_be_made_ends_the_program(self):
        ravo = self.start_ravo({"HOME": "/proc/ravo-no-home"})
        self.assertEqual(ravo.wait_exit(), 1)
        ravo.err.wait_for(re.compile(
            r"unable to build settings db\. Path not valid: mkdir /proc/ravo-no-home: No such file or directory$"))
        self.assertEqual(ravo.out.lines, [])


if __name__ == "__main__":
    unittest.main()
