"""Ravo in the Windows notification area, under Wine on a virtual X display:
ravo.exe --tray, driven as a player would through tray_driver.exe (the icon's
clicks, the menu's commands, keys typed in the window, its close box, a
log-off)."""

import os
import re
import subprocess
import time
import unittest

from harness import client_record, wait_until
from wine import BUILD, PREFIX, WINE, WineTest, folder_of

RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
OPEN, OPEN_FOLDER, START_WITH_WINDOWS, QUIT = 1, 2, 3, 4


@unittest.skipUnless(BUILD and PREFIX and os.environ.get("DISPLAY"), "run by tests/windows/run_under_wine.py")
class TrayTest(WineTest):
    def driver(self, *args):
        done = subprocess.run([WINE, os.path.join(BUILD, "tray_driver.exe"), *args], capture_output=True, timeout=90)
        self.assertEqual(done.returncode, 0, (args, done.stderr))
        # (Standard output in text mode writes each line feed as CR LF.)
        return done.stdout.decode("utf-8").replace("\r", "")

    def lines(self):
        return self.driver("lines").split("\n")

    def wait_line(self, pattern, timeout=60):
        match = (lambda line: pattern.search(line)) if hasattr(pattern, "search") else (lambda line: line == pattern)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(match(line) for line in self.lines()):
                return
            time.sleep(0.3)
        self.fail("no line %r in the window:\n%s" % (pattern, "\n".join(self.lines())))

    def run_value(self):
        done = subprocess.run([WINE, "reg", "query", RUN_KEY, "/v", "Ravo"], capture_output=True, timeout=60)
        return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None

    def start_tray(self, static):
        ravo = self.start_exe(static, "--tray", stdin=subprocess.DEVNULL)
        self.driver("wait")
        return ravo

    def folder(self):
        return folder_of([line for line in self.lines() if line.startswith("Your sets are kept in")][0])

    def test_ravo_in_the_notification_area(self):
        static = self.start_static()
        sim = self.start_client()
        ravo = self.start_tray(static)
        # It starts in the notification area: the window opens on a click,
        # with the lines Ravo told meanwhile, and nothing on standard output.
        self.wait_line(re.compile(r"^Your sets are kept in C:\\Users\\[^\\]+\\Documents\\RavoData$"))
        self.wait_line("Found the League client.")
        self.assertEqual(self.driver("visible").strip(), "0")
        self.driver("click")
        wait_until(lambda: self.driver("visible").strip() == "1", what="the window to open", timeout=30)
        ravo.folder = self.folder()

        # What the console takes, typed in the window's input line.
        self.driver("type", "help")
        self.wait_line(re.compile(r"^  start-with-windows on\|off +whether Ravo starts with Windows"))
        self.driver("type", "Lee Sin")
        self.wait_line("Key bindings saved. Please enter another champion name, or \"default\".")
        self.assertEqual(ravo.file("lee sin.json"), client_record(sim))
        self.driver("type", "list")
        self.wait_line("> list")
        # (The Wine prefix keeps the sets of the tests before.)
        self.wait_line(re.compile(r"^  Lee Sin, changed \d{4}-\d\d-\d\d \d\d:\d\d$"))

        # Champion select and the game, with the window closed: Ravo goes on.
        self.driver("close")
        wait_until(lambda: self.driver("visible").strip() == "0", what="the window to hide", timeout=30)
        sim.control("POST", "champion", "64")
        sim.control("POST", "phase", "ChampSelect")
        self.wait_line("Successfully set keybindings for Lee Sin")
        wait_until(lambda: self.driver("title") == "Ravo: Lee Sin's set is in the client",
                   what="the title to say where Ravo stands", timeout=30)
        sim.set_phase("InProgress", timeout=60)
        sim.control("POST", "bindings", {"evtCastSpell1": "[Alt][q]"})
        sim.control("POST", "phase", "EndOfGame")
        self.wait_line("Saved keybindings for Lee Sin")
        self.assertEqual(ravo.file("lee sin.json"), client_record(sim))
        self.assertIsNone(ravo.proc.poll())

        # "Start with Windows": the Run value names this ravo.exe with --tray,
        # and goes again.
        self.driver("menu", str(START_WITH_WINDOWS))
        self.wait_line("Ravo now starts with Windows, in the notification area.")
        self.assertRegex(self.run_value() or "", r'"[A-Z]:\\[^"]*ravo\.exe" --tray')
        self.driver("menu", str(START_WITH_WINDOWS))
        self.wait_line("Ravo no longer starts with Windows.")
        self.assertIsNone(self.run_value())

        # A second ravo.exe brings up the running one's window and ends.
        second = subprocess.run([WINE, os.path.join(BUILD, "ravo.exe")], capture_output=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(second.returncode, 0)
        wait_until(lambda: self.driver("visible").strip() == "1", what="the window to come up", timeout=30)

        # "Quit" ends Ravo as quit does.
        self.driver("menu", str(QUIT))
        self.assertEqual(ravo.wait_exit(30), 0)
        self.assertEqual(ravo.out.lines, [])
        with open(os.path.join(ravo.folder, "ravo", "ravo.log"), encoding="utf-8") as f:
            self.assertIn("Ravo ends: the player typed quit", f.read())

    def test_the_switch_from_the_command_line_and_a_log_off_during_a_save(self):
        for choice, told, there in (("on", "Ravo now starts with Windows, in the notification area.", True),
                                    ("off", "Ravo no longer starts with Windows.", False)):
            done = subprocess.run([WINE, os.path.join(BUILD, "ravo.exe"), "--start-with-windows", choice],
                                  capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout.decode().strip(), told)
            self.assertEqual(self.run_value() is not None, there)

        static = self.start_static()
        sim = self.start_client()
        ravo = self.start_tray(static)
        self.wait_line("Found the League client.")
        ravo.folder = self.folder()
        # The client refuses the first update: a notification, as for all
        # that needs the player; the success after it is none.
        sim.control("POST", "fault", {"method": "PATCH", "path": "/lol-game-settings/v1/input-settings",
                                      "status": 500, "count": 1})
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        self.wait_line(re.compile(r"^Kai'Sa's set could not be put in the client \(the client answered 500"))
        self.wait_line("Successfully set keybindings for Kai'Sa")
        sim.set_phase("InProgress", timeout=60)
        # "Quit" during a game asks once, in the window it opens.
        self.driver("menu", str(QUIT))
        self.wait_line("A game of Kai'Sa is in progress: closing Ravo now leaves the bindings it ends with "
                       "unstored. Type quit again to close anyway.")
        self.assertEqual(self.driver("visible").strip(), "1")
        self.assertIsNone(ravo.proc.poll())
        sim.control("POST", "bindings", {"evtCastSpell4": "[g]"})
        before = len(sim.requests("/lol-gameflow/v1/session"))
        sim.control("POST", "phase", "EndOfGame")
        sim.wait_requests("/lol-gameflow/v1/session", before + 1, 60)
        # The player logs off within the after-game pause: the save is made
        # before Ravo ends.
        self.driver("endsession")
        self.assertEqual(ravo.wait_exit(30), 0)
        self.assertEqual(ravo.file("kai'sa.json"), client_record(sim))
        with open(os.path.join(ravo.folder, "ravo", "ravo.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("Saved keybindings for Kai'Sa", log)
        self.assertIn("Ravo ends: Windows ends the session", log)
        self.assertIn("notified: Kai'Sa's set could not be put in the client (the client answered 500", log)
        self.assertNotIn("notified: Successfully", log)
        self.assertNotIn("notified: Saved", log)


    def test_the_run_value_follows_a_copy_started_from_elsewhere(self):
        # "Start with Windows" was turned on from a copy that has since moved.
        moved = r'"C:\Old\ravo-0.9\ravo.exe" --tray'
        subprocess.run([WINE, "reg", "add", RUN_KEY, "/v", "Ravo", "/t", "REG_SZ", "/d", moved, "/f"],
                       check=True, capture_output=True, timeout=60)
        self.addCleanup(lambda: subprocess.run([WINE, "reg", "delete", RUN_KEY, "/v", "Ravo", "/f"],
                                               capture_output=True, timeout=60))
        static = self.start_static()
        ravo = self.start_tray(static)
        wait_until(lambda: "Old" not in (self.run_value() or "Old"), what="the Run value to follow", timeout=30)
        self.assertRegex(self.run_value(), r'"[A-Z]:\\[^"]*ravo\.exe" --tray')
        self.driver("menu", str(QUIT))
        self.assertEqual(ravo.wait_exit(30), 0)

    def test_a_tray_ravo_beside_a_console_one_says_so_and_ends(self):
        static = self.start_static()
        console = self.start_exe(static)
        console.out.wait_for(re.compile(r"^Type help for the commands\.$"), 60)
        tray = self.start_exe(static, "--tray", stdin=subprocess.DEVNULL)
        self.assertEqual(tray.wait_exit(60), 1)
        tray.err.wait_for(re.compile(r"Ravo is already running for C:\\Users\\.*; this one closes\.$"))
        self.assertIsNone(console.proc.poll())
        console.type("quit")
        self.assertEqual(console.wait_exit(30), 0)


if __name__ == "__main__":
    unittest.main()
