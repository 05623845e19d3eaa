"""Closing Ravo never costs a game: quit, Ctrl-C, a closed terminal or a
polite kill finish an after-game save under way, a write waiting for its next
try is tried at once, and a window that takes no lines never stalls the
watcher."""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import subprocess
import termios
import time
import unittest

import harness
from harness import BANNER, E2ETest, client_record, encode_record

SESSION = "/lol-gameflow/v1/session"
SETTINGS = "/lol-game-settings/v1/input-settings"
# Waits long enough to act within them: the after-game pause is 1 s here.
SLOWER = {"RAVO_TIME_SCALE": "0.2"}
FINISHING = "Storing the bindings Kai'Sa ended the game with before closing... (Ctrl-C again closes Ravo at once)"


class ClosingTest(E2ETest):
    def play_to_the_end(self, sim, ravo, champion="145", name="Kai'Sa", in_the_game=None):
        """A champion select, a game in which the player changes a binding,
        and its end: returns the bindings the game ended with, once the watcher
        has seen the end (the after-game pause has begun)."""
        sim.control("POST", "champion", champion)
        sim.set_phase("ChampSelect", timeout=30)
        ravo.out.wait_for("Successfully set keybindings for " + name, 30)
        sim.set_phase("InProgress", timeout=30)
        sim.control("POST", "bindings", {"evtCastSpell4": "[g]"})
        if in_the_game:
            in_the_game()
        before = sim.count(SESSION)
        sim.control("POST", "phase", "EndOfGame")
        sim.wait_requests(SESSION, before + 1, 30)
        return client_record(sim)

    def signal_within_the_after_game_pause(self, sig, what):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(SLOWER)
        ravo.out.wait_for(BANNER, 30)
        ended_with = self.play_to_the_end(sim, ravo)
        ravo.proc.send_signal(sig)
        self.assertEqual(ravo.wait_exit(30), 0)
        ravo.stop()
        at = ravo.out.wait_for(FINISHING)
        ravo.out.wait_for("Saved keybindings for Kai'Sa", after=at)
        self.assertEqual(ravo.file("kai'sa.json"), ended_with)
        ravo.err.wait_for(re.compile(r"Ravo ends: %s$" % re.escape(what)))

    def test_closing_during_a_game_ends_within_its_deadline_when_the_client_hangs(self):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(SLOWER)
        ravo.out.wait_for(BANNER, 30)
        sim.control("POST", "champion", "145")
        sim.set_phase("ChampSelect", timeout=30)
        ravo.out.wait_for("Successfully set keybindings for Kai'Sa", 30)
        sim.set_phase("InProgress", timeout=30)
        # From now every request hangs for longer than a request may take.
        for path in (SESSION, SETTINGS):
            sim.control("POST", "fault", {"path": path, "delay": 40, "count": 1000})
        before = sim.count(SESSION)
        sim.wait_requests(SESSION, before + 1, 30)
        asked = time.time()
        ravo.proc.send_signal(signal.SIGINT)
        self.assertEqual(ravo.wait_exit(30), 0)
        # Closing's deadline is 10 s, 2 s here: the last look at the game is
        # bounded by it, not by the request's 30 s.
        self.assertLess(time.time() - asked, 4.0)
        ravo.stop()
        ravo.out.wait_for("Ravo closes while a game of Kai'Sa is in progress, so the bindings it ends with will not "
                          "be stored.")

    def test_ctrl_c_within_the_after_game_pause_finishes_the_save(self):
        self.signal_within_the_after_game_pause(signal.SIGINT, "Ctrl-C")

    def test_sigterm_within_the_after_game_pause_finishes_the_save(self):
        self.signal_within_the_after_game_pause(signal.SIGTERM, "SIGTERM")

    def test_a_closed_terminal_within_the_after_game_pause_finishes_the_save(self):
        self.signal_within_the_after_game_pause(signal.SIGHUP, "the terminal was closed")

    def test_the_end_of_input_at_a_terminal_quits(self):
        # Ctrl-D at a terminal (a pseudo-terminal here) ends Ravo as quit does.
        primary, secondary = pty.openpty()
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        try:
            ravo = self.start_ravo(SLOWER, stdin=secondary)
        finally:
            os.close(secondary)
        ravo.out.wait_for(BANNER, 30)
        ended_with = self.play_to_the_end(sim, ravo)
        os.write(primary, b"\x04")
        self.assertEqual(ravo.wait_exit(30), 0)
        ravo.stop()
        os.close(primary)
        at = ravo.out.wait_for(FINISHING)
        ravo.out.wait_for("Saved keybindings for Kai'Sa", after=at)
        self.assertEqual(ravo.file("kai'sa.json"), ended_with)
        ravo.err.wait_for(re.compile(r"Ravo ends: standard input ended at the terminal$"))

    def test_at_a_terminal_lines_fit_its_width_and_follow_an_echoed_ctrl_c_on_their_own(self):
        primary, secondary = pty.openpty()
        # A terminal of 60 columns.
        fcntl.ioctl(secondary, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 60, 0, 0))
        static = self.start_static()
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        env = {k: v for k, v in os.environ.items() if not k.startswith("RAVO_")}
        env.update({"HOME": self.home, "RAVO_TIME_SCALE": harness.TIME_SCALE,
                    "RAVO_DATA_DRAGON_URL": static.url, "SSL_CERT_FILE": static.ca})

        def own_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        proc = subprocess.Popen([harness.RAVO_BIN], stdin=secondary, stdout=secondary, stderr=subprocess.PIPE,
                                env=env, cwd=self.home, preexec_fn=own_terminal)
        os.close(secondary)
        shown = b""

        def read_until(text, timeout=30):
            nonlocal shown
            deadline = time.time() + timeout
            while text not in shown and time.time() < deadline:
                ready, _, _ = select.select([primary], [], [], 0.1)
                if ready:
                    try:
                        shown += os.read(primary, 4096)
                    except OSError:
                        break
            return text in shown

        try:
            self.assertTrue(read_until(b"Successfully set keybindings for Ahri"), shown)
            sim.set_phase("InProgress")
            # The player presses Ctrl-C during the game: the terminal echoes
            # "^C" where the cursor stands, and sends SIGINT.
            os.write(primary, b"\x03")
            self.assertEqual(proc.wait(30), 0)
            read_until(b"\0", timeout=1)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stderr.close()
            os.close(primary)
        lines = shown.decode("utf-8").replace("\r\n", "\n").split("\n")
        for line in lines:
            self.assertLessEqual(len(line), 60, lines)
        # The banner, wrapped at a space.
        self.assertIn("Ravo is running. Enter a champion name to save current", lines)
        # What Ravo says after it starts on a line of its own.
        self.assertIn("Ravo closes while a game of Ahri is in progress, so the", lines)
        self.assertTrue(any(line.endswith("^C") for line in lines), lines)

    def test_a_second_ctrl_c_ends_ravo_at_once_saying_what_it_leaves(self):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(SLOWER)
        ravo.out.wait_for(BANNER, 30)
        # The after-game read takes its time.
        self.play_to_the_end(sim, ravo, in_the_game=lambda: sim.control(
            "POST", "fault", {"method": "GET", "path": SETTINGS, "delay": 5}))
        ravo.proc.send_signal(signal.SIGINT)
        ravo.out.wait_for(FINISHING)
        ravo.proc.send_signal(signal.SIGINT)
        self.assertEqual(ravo.wait_exit(5), 130)
        ravo.stop()
        ravo.out.wait_for("The key bindings Kai'Sa ended this game with were not stored: Ravo was closed at once.")
        self.assertFalse(os.path.exists(os.path.join(ravo.folder, "kai'sa.json")))

    def test_closing_while_a_typed_name_waits_on_the_client_says_it_was_not_stored(self):
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER, 30)
        sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "delay": 5})
        ravo.type("Ahri")
        sim.wait_requests(SETTINGS, 1)
        ravo.proc.send_signal(signal.SIGTERM)
        self.assertEqual(ravo.wait_exit(5), 0)
        ravo.stop()
        at = ravo.out.wait_for("Storing the client's bindings for Ahri before closing... (Ctrl-C again closes Ravo at once)")
        ravo.out.wait_for("Nothing was stored for Ahri: Ravo was closed while it waited for the League client.",
                          after=at)
        self.assertEqual(ravo.files(), [])

    def test_quitting_while_a_write_waits_for_its_next_try(self):
        # The champion's file cannot be written (a folder stands in its place):
        # the write waits for its next try when the player quits.
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(SLOWER)
        ravo.out.wait_for(BANNER, 30)
        self.play_to_the_end(sim, ravo, in_the_game=lambda: os.makedirs(
            os.path.join(ravo.folder, "kai'sa.json", "inside")))
        ravo.err.wait_for(re.compile(r"failed to save after-game keybindings for Kai'Sa: .*Is a directory \(trying "
                                     r"again in 5 s\)$"), 30)
        ravo.type("quit")
        self.assertEqual(ravo.wait_exit(30), 0)
        ravo.stop()
        told = "The key bindings Kai'Sa ended this game with were not stored in kai'sa.json: is a directory."
        at = ravo.out.wait_for(FINISHING)
        ravo.out.wait_for(told, after=at)
        # The log keeps the sentence, and the technical reason right after it.
        with open(os.path.join(ravo.folder, "ravo", "ravo.log"), encoding="utf-8") as f:
            self.assertIn(told + "\n", f.read())
        ravo.err.wait_for(re.compile(re.escape("unable to store Kai'Sa's set: rename %s/kai'sa.json: Is a directory"
                                               % ravo.folder) + "$"))
        # Tried again at once, and only once.
        self.assertEqual(ravo.err.text().count("failed to save after-game keybindings for Kai'Sa"), 1)

    def test_a_window_that_takes_no_lines_never_stalls_the_watcher(self):
        # Standard output is a pipe that is full and that nobody reads, as a
        # console the player has clicked into, or a terminal held with Ctrl-S.
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        try:
            while True:
                os.write(writer, b"x" * 4096)
        except BlockingIOError:
            pass
        os.set_blocking(writer, True)
        self.store_set("zed.json", {"evtCastSpell1": "[z]"})
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        try:
            ravo = self.start_ravo(stdout=writer)
        finally:
            os.close(writer)
        sim.wait_requests(SETTINGS, 2)  # the first default read, and Ahri's update
        # A swap, and the update follows; then the game, stored after it.
        sim.control("POST", "champion", "238")
        harness.wait_until(lambda: any("[z]" in r["body"] for r in sim.requests(SETTINGS, "PATCH")), "Zed's update")
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[y]"})
        sim.control("POST", "phase", "EndOfGame")
        harness.wait_until(lambda: '"[y]"' in open(os.path.join(ravo.folder, "zed.json"), encoding="utf-8").read(),
                           "the game's bindings in zed.json")
        self.assertIsNone(ravo.proc.poll())
        os.close(reader)

    def store_set(self, file, events):
        folder = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, file), "w", encoding="utf-8") as f:
            f.write(encode_record(events))


if __name__ == "__main__":
    unittest.main()
