"""Ravo in the Windows notification area, under Wine on a virtual X display:
ravo.exe --tray, driven as a player would through tray_driver.exe (the icon's
clicks, the menu's commands, keys typed in the window, its close box, a
log-off)."""

import os
import re
import subprocess
import time
import unittest

from harness import E2ETest, Ravo, client_record, wait_until

BUILD = os.environ.get("RAVO_WINDOWS_BUILD", "")
WINE = os.environ.get("RAVO_WINE", "wine64")
PREFIX = os.environ.get("WINEPREFIX", "")
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
OPEN, OPEN_FOLDER, START_WITH_WINDOWS, QUIT = 1, 2, 3, 4


@unittest.skipUnless(BUILD and PREFIX and os.environ.get("DISPLAY"), "run by tests/windows/run_under_wine.py")
class TrayTest(E2ETest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The static-data client checks certificates against the Windows store.
        subprocess.run([WINE, os.path.join(BUILD, "import_root_certificate.exe"),
                        "Z:" + os.path.join(cls.cert_dir, "ca.pem")], check=True)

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

    def start_tray(self, static, *args):
        ravo = Ravo(self.home, {"RAVO_DATA_DRAGON_URL": static.url},
                    command=[WINE, os.path.join(BUILD, "ravo.exe"), "--tray", *args], stdin=subprocess.DEVNULL)
        self.ravos.append(ravo)
        self.driver("wait")
        return ravo

    def test_ravo_in_the_notification_area(self):
        static = self.start_static()
        sim = self.start_sim("--client", program="simclient.py")
        stand_in = subprocess.Popen(
            [WINE, os.path.join(BUILD, "LeagueClientUx.exe"), "--app-port=%d" % sim.port,
             "--remoting-auth-token=" + sim.token], stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait()))
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_tray(static)
        # It starts in the notification area: the window opens on a click,
        # with the lines Ravo told meanwhile, and nothing on standard output.
        self.wait_line(re.compile(r"^Your sets are kept in C:\\Users\\[^\\]+\\Documents\\RavoData$"))
        self.wait_line("Found the League client.")
        self.assertEqual(self.driver("visible").strip(), "0")
        self.driver("click")
        wait_until(lambda: self.driver("visible").strip() == "1", what="the window to open", timeout=30)
        user = [line for line in self.lines() if line.startswith("Your sets are kept in")][0].split("\\")[2]
        ravo.folder = os.path.join(PREFIX, "drive_c", "users", user, "Documents", "RavoData")

        # What the console takes, typed in the window's input line.
        self.driver("type", "help")
        self.wait_line(re.compile(r"^  start-with-windows on\|off +whether Ravo starts with Windows"))
        self.driver("type", "Lee Sin")
        self.wait_line("Key bindings saved. Please enter another champion name, or \"default\".")
        self.assertEqual(ravo.file("lee sin.json"), client_record(sim))
        self.driver("type", "list")
        self.wait_line("> list")
        self.wait_line("1 set stored.")

        # Champion select and the game, with the window closed: Ravo goes on.
        self.driver("close")
        wait_until(lambda: self.driver("visible").strip() == "0", what="the window to hide", timeout=30)
        sim.control("POST", "champion", "64")
        sim.control("POST", "phase", "ChampSelect")
        self.wait_line("Successfully set keybindings for Lee Sin")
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
        sim = self.start_sim("--client", program="simclient.py")
        stand_in = subprocess.Popen(
            [WINE, os.path.join(BUILD, "LeagueClientUx.exe"), "--app-port=%d" % sim.port,
             "--remoting-auth-token=" + sim.token], stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: (stand_in.kill(), stand_in.wait()))
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_tray(static)
        self.wait_line("Found the League client.")
        user = [line for line in self.lines() if line.startswith("Your sets are kept in")][0].split("\\")[2]
        ravo.folder = os.path.join(PREFIX, "drive_c", "users", user, "Documents", "RavoData")
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        self.wait_line("Successfully set keybindings for Kai'Sa")
        sim.set_phase("InProgress", timeout=60)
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


if __name__ == "__main__":
    unittest.main()
