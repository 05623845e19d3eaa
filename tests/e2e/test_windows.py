"""The Windows program end to end under Wine: ravo.exe finds a stand-in
LeagueClientUx.exe through the native process listing, talks to the simulated
client over WinHTTP, and keeps its files in the Windows settings folder of
the Wine prefix. It is the build players run: every wait is real."""

import os
import re
import signal
import subprocess
import time
import unittest

from harness import BANNER, SAVED, client_record, encode_record
from wine import BUILD, PREFIX, WINE, WineTest, folder_of

SETTINGS = "/lol-game-settings/v1/input-settings"


@unittest.skipUnless(BUILD and PREFIX, "run by tests/windows/run_under_wine.py")
class WindowsTest(WineTest):
    def test_version_help_and_wrong_arguments(self):
        cases = [(["--version"], 0, "ravo ", ""), (["--help"], 0, "Ravo keeps your", ""),
                 (["--hepl"], 2, "", "unknown argument --hepl: ravo --help says what it takes")]
        for args, status, out, err in cases:
            done = subprocess.run([WINE, os.path.join(BUILD, "ravo.exe"), *args], capture_output=True, timeout=60)
            self.assertEqual(done.returncode, status, args)
            self.assertTrue(done.stdout.decode().startswith(out), (args, done.stdout))
            self.assertTrue(done.stderr.decode().startswith(err), (args, done.stderr))
        # Paths as Windows shows them.
        self.assertIn("C:\\Users\\", subprocess.run([WINE, os.path.join(BUILD, "ravo.exe"), "-h"], capture_output=True,
                                                  timeout=60).stdout.decode())

    def test_console_champion_select_and_after_game_save(self):
        static = self.start_static()
        sim = self.start_sim("--client", program="simclient.py")
        self.start_stand_in(sim)
        ravo = self.start_exe(static)
        first = re.compile(r"^Your sets are kept in C:\\Users\\[^\\]+\\Documents\\RavoData$")
        self.assertEqual(ravo.out.wait_for(first, 60), 0)
        ravo.out.wait_for(BANNER, 60)
        ravo.err.wait_for(re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d UI loop started$"))
        ravo.folder = folder_of(ravo.out.lines[0])

        events = sim.state()["settings"]["GameEvents"]
        ravo.type("Lee Sin")
        ravo.out.wait_count(SAVED, 1, 30)
        self.assertEqual(ravo.file("lee sin.json"), client_record(sim))
        # A name no champion has stores nothing; one stored by an earlier
        # Ravo is listed, non-ASCII letters and all.
        ravo.type("\u00c9lise")
        ravo.out.wait_for('No champion is called "\u00c9lise". Did you mean Elise? Nothing was stored.', 30)
        with open(os.path.join(ravo.folder, "\u00e9lise.json"), "w", encoding="utf-8") as f:
            f.write(encode_record(events))
        ravo.type("help")
        ravo.out.wait_for(re.compile(r"^  quit \(or exit\) +ends Ravo"), 30)
        ravo.type("list")
        ravo.out.wait_for("1 set stored, and 1 other file.", 30)
        self.assertRegex(ravo.out.lines[-3], r"^  Lee Sin, changed \d{4}-\d\d-\d\d \d\d:\d\d$")
        self.assertRegex(ravo.out.lines[-2], "^  \u00e9lise \\(names no champion\\), changed ")

        sim.control("POST", "champion", "157")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("No default key bindings found. Set current key bindings as default.", 30)
        ravo.out.wait_for("Successfully set keybindings for Yasuo", 30)
        patches = [r["body"] for r in sim.requests(SETTINGS, "PATCH")]
        self.assertEqual(patches[0], ravo.file("default.json"))
        self.assertNotIn("Content-Type", sim.requests(SETTINGS, "PATCH")[0]["headers"])

        sim.set_phase("InProgress", timeout=30)
        sim.control("POST", "bindings", {"evtCastSpell1": "[Alt][q],[Button 4]"})
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("Saved keybindings for Yasuo", 40)
        self.assertEqual(ravo.file("yasuo.json"), client_record(sim))
        self.assert_no_secret(ravo, sim.token)

        # The after-game save made Yasuo's first set: undo takes it back.
        ravo.type("undo Yasuo")
        ravo.out.wait_for(re.compile(r"^Yasuo: back to no set of its own, as before \d{4}-\d\d-\d\d \d\d:\d\d\.$"), 30)
        self.assertNotIn("yasuo.json", ravo.files())
        ravo.type("quit")
        self.assertEqual(ravo.wait_exit(30), 0)

    def test_the_client_event_stream_over_winhttp(self):
        static = self.start_static()
        sim = self.start_sim("--client", program="simclient.py")
        self.start_stand_in(sim)
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_exe(static)
        ravo.out.wait_for(BANNER, 60)
        opened = re.compile(r"the client's event stream is open$")
        ravo.err.wait_for(opened, 60)
        sim.wait_polls(1, 60)
        # A lock-in reaches the client at once, in a lobby asked every 10 s;
        # a message of 300 kB comes in pieces, one of 5 MiB is dropped.
        sim.control("POST", "stream", {"large": 300000})
        sim.control("POST", "stream", {"large": 5 * 1024 * 1024})
        ravo.err.wait_for(re.compile(r"a message of the client's event stream of at least \d+ bytes was dropped"), 60)
        sim.control("POST", "champion", "103")
        locked = time.time()
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri", 30)
        self.assertLess(sim.requests(SETTINGS, "PATCH")[0]["time"] - locked, 1.0)
        self.assertEqual(ravo.err.text().count("was dropped"), 1)
        # A watcher built again (an answer it cannot read) closes its stream
        # and opens a new one; so does a stream the client drops.
        sim.control("POST", "fault", {"path": "/lol-gameflow/v1/session", "status": 200,
                                      "body": '{"phase":"ChampSelect","gameData":{"gameId":1.5}}'})
        ravo.err.wait_count(opened, 2, 60)
        sim.control("POST", "stream", {"drop": True})
        ravo.err.wait_count(opened, 3, 60)
        ravo.type("quit")
        self.assertEqual(ravo.wait_exit(30), 0)

    def test_ctrl_c_finishes_an_after_game_save_under_way(self):
        # Wine hands a SIGINT to a console program as Ctrl-C, through the
        # console control handler. (The close, log-off and shut-down events
        # need a console window, which a program under test has not.)
        static = self.start_static()
        sim = self.start_sim("--client", program="simclient.py")
        self.start_stand_in(sim)
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_exe(static)
        ravo.out.wait_for(BANNER, 60)
        ravo.folder = folder_of(ravo.out.lines[0])
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Kai'Sa", 60)
        sim.set_phase("InProgress", timeout=60)
        sim.control("POST", "bindings", {"evtCastSpell4": "[g]"})
        before = len(sim.requests("/lol-gameflow/v1/session"))
        sim.control("POST", "phase", "EndOfGame")
        sim.wait_requests("/lol-gameflow/v1/session", before + 1, 60)
        ravo.proc.send_signal(signal.SIGINT)
        self.assertEqual(ravo.wait_exit(30), 0)
        ravo.stop()
        at = ravo.out.wait_for("Storing the bindings Kai'Sa ended the game with before closing... (Ctrl-C again closes Ravo at once)")
        ravo.out.wait_for("Saved keybindings for Kai'Sa", after=at)
        self.assertEqual(ravo.file("kai'sa.json"), client_record(sim))
        ravo.err.wait_for(re.compile(r"Ravo ends: Ctrl-C$"))


if __name__ == "__main__":
    unittest.main()
