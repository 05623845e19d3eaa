"""The client's event stream end to end: a lock-in or a swap reaches the client
at once, also in the last moment of champion select, and a stream that is
refused, dropped, silent or full of what is no event leaves Ravo switching by
its polls."""

import json
import os
import re
import time
import unittest

from harness import BANNER, E2ETest, encode_record, wait_until

SETTINGS = "/lol-game-settings/v1/input-settings"
OPEN = re.compile(r"the client's event stream is open$")
# The program's pauses in real seconds, as a player's: the lobby is asked
# every 10 s, champion select every second.
REAL_TIME = {"RAVO_TIME_SCALE": "1"}



class StreamTest(E2ETest):
    def store(self, file, events):
        folder = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, file), "w", encoding="utf-8") as f:
            f.write(encode_record(events))

    def update_with(self, sim, key):
        """When the first update binding evtCastSpell1 to `key` arrived."""
        for request in sim.requests(SETTINGS, "PATCH"):
            if '"evtCastSpell1":"%s"' % key in request["body"]:
                return request["time"]
        return None

    def test_a_short_champion_select_and_a_last_moment_swap_reach_the_client_in_time(self):
        for file, key in (("default.json", "[d]"), ("ahri.json", "[a]"), ("zed.json", "[z]")):
            self.store(file, {"evtCastSpell1": key})
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(REAL_TIME)
        ravo.out.wait_for(BANNER)
        ravo.err.wait_for(OPEN)
        sim.wait_polls(1)
        # A champion select of 2 s, in a lobby the program asks every 10 s.
        sim.control("POST", "champion", "103")
        locked = time.time()
        sim.control("POST", "phase", "ChampSelect")
        first = wait_until(lambda: self.update_with(sim, "[a]"), "Ahri's update")
        self.assertLess(first - locked, 0.5)
        time.sleep(max(0.0, locked + 1.7 - time.time()))
        # Swapped 0.3 s before the end.
        sim.control("POST", "champion", "238")
        time.sleep(max(0.0, locked + 2.0 - time.time()))
        ended = time.time()
        sim.control("POST", "phase", "InProgress")
        swapped = wait_until(lambda: self.update_with(sim, "[z]"), "Zed's update")
        self.assertLess(swapped, ended)
        ravo.out.wait_for("Successfully set keybindings for Zed")

    def late_update_while_the_stream_lags(self, lag):
        """Ahri's only update held 3 s by the client, answered 2.5 s into the
        game, while the stream tells nothing new from 0.2 s before the game
        (`lag`): the game is not Ahri's."""
        own = encode_record({"evtCastSpell1": "[a]"})
        self.store("ahri.json", {"evtCastSpell1": "[a]"})
        self.store("default.json", {"evtCastSpell1": "[d]"})
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.err.wait_for(OPEN)
        sim.wait_polls(2)
        sim.control("POST", "fault", {"method": "PATCH", "path": SETTINGS, "delay": 3, "count": 1})
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        sim.wait_requests(SETTINGS, 1)
        sent = time.time()
        sim.control("POST", "stream", lag)
        time.sleep(max(0.0, sent + 0.5 - time.time()))
        sim.control("POST", "phase", "InProgress")
        ravo.out.wait_for("The key bindings of Ahri were not applied in champion select (the client took them only "
                          "after champion select had ended), so the key bindings this game ends with will not be "
                          "stored by themselves: after the game, type Ahri, before your next champion select, to "
                          "store them.")
        sim.control("POST", "bindings", {"evtCastSpell1": "[g]"})
        sim.wait_polls(2)
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("The key bindings of Ahri were not applied in champion select (the client took them only "
                          "after champion select had ended), so this game's bindings were not stored over them. Type "
                          "Ahri now, before your next champion select, to store the bindings you ended it with.")
        sim.wait_polls(3)
        self.assertEqual(ravo.file("ahri.json"), own)
        self.assertEqual(ravo.out.count("Saved keybindings for Ahri"), 0)
        self.assertEqual(ravo.out.count("Successfully set keybindings for Ahri"), 0)

    def test_a_stream_holding_its_messages_back_orders_nothing(self):
        self.late_update_while_the_stream_lags({"hold": True})

    def test_a_stream_sending_a_byte_at_a_time_orders_nothing(self):
        self.late_update_while_the_stream_lags({"drip": 0.05})

    def test_a_flickering_stream_sends_no_flood_of_updates(self):
        self.store("ahri.json", {"evtCastSpell1": "[a]"})
        self.store("default.json", {"evtCastSpell1": "[d]"})
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(REAL_TIME)
        ravo.out.wait_for(BANNER)
        ravo.err.wait_for(OPEN)
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        # The local player's champion in the stream's session flips between
        # Ahri and Zed 20 times a second, while the client answers Ahri.
        topic = "OnJsonApiEvent_lol-champ-select_v1_session"
        started = time.time()
        before = len(sim.requests(SETTINGS, "PATCH"))
        flips = 0
        while time.time() < started + 3:
            champion = 238 if flips % 2 else 103
            session = {"localPlayerCellId": 2, "myTeam": [{"cellId": 2, "championId": champion}]}
            sim.control("POST", "stream", {"send": json.dumps(
                [8, topic, {"data": session, "eventType": "Update", "uri": "/lol-champ-select/v1/session"}])})
            flips += 1
            time.sleep(0.05)
        updates = [r["time"] for r in sim.requests(SETTINGS, "PATCH")[before:] if r["time"] >= started]
        # The polls send the set again once a second; an event changes nothing
        # the client holds, so it sends nothing more. At most 3 a second in
        # any case.
        self.assertLessEqual(len(updates), 5, updates)
        for i in range(3, len(updates)):
            self.assertGreaterEqual(updates[i] - updates[i - 3], 0.95, updates)
        self.assertTrue(all('"evtCastSpell1":"[a]"' in r["body"] for r in sim.requests(SETTINGS, "PATCH")))

    def test_a_refused_stream_leaves_polling_working_without_a_storm_of_upgrades(self):
        self.store("default.json", {"evtCastSpell1": "[d]"})
        sim = self.start_sim()
        sim.control("POST", "stream", {"refuse": True})
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        started = time.time()
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        time.sleep(max(0.0, started + 3 - time.time()))
        # Pauses of 1, 2, 4, 8, then 15 s, a fiftieth of that here: about a
        # dozen tries in 3 s, not hundreds.
        self.assertLessEqual(sim.state()["upgrades"], 20)
        self.assertEqual(ravo.err.text().count("the client's event stream cannot be opened"), 1)
        self.assertIn("the server answered 403 Forbidden", ravo.err.text())
        sim.control("POST", "stream", {"refuse": False})
        ravo.err.wait_for(OPEN)
        self.assertEqual(ravo.out.text().count("event stream"), 0)

    def test_a_dropped_stream_is_opened_again_and_what_is_no_event_passes_unheard(self):
        self.store("default.json", {"evtCastSpell1": "[d]"})
        self.store("ahri.json", {"evtCastSpell1": "[a]"})
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.err.wait_for(OPEN)
        for text in ("[8,", "not json", "[8,\"OnJsonApiEvent_x\",{\"uri\":\"/x\",\"data\":1}]", "[8,1,2]",
                     "[8,\"t\",{\"uri\":\"/lol-champ-select/v1/session\",\"data\":{\"myTeam\":7}}]"):
            sim.control("POST", "stream", {"send": text})
        sim.control("POST", "stream", {"large": 5 * 1024 * 1024})
        ravo.err.wait_for(re.compile(r"a message of the client's event stream of at least \d+ bytes was dropped"))
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        self.assertEqual(len(ravo.err.lines), len([l for l in ravo.err.lines if "background loop failed" not in l]))

        sim.control("POST", "stream", {"drop": True})
        ravo.err.wait_for(re.compile(r"the client's event stream closed \(.*\): polling goes on"))
        ravo.err.wait_count(OPEN, 2)
        self.assertEqual(sim.state()["upgrades"], 2)
        self.assertEqual(ravo.err.text().count("was dropped"), 1)

        # A connection reset rather than ended (a client that crashes): the
        # read fails, and the stream is opened again.
        sim.control("POST", "stream", {"reset": True})
        ravo.err.wait_count(re.compile(r"the client's event stream closed \(.*: read: .*\): polling goes on"), 2)
        ravo.err.wait_count(OPEN, 3)
        sim.control("POST", "champion", "0")
        sim.control("POST", "champion", "103")
        sim.wait_requests(SETTINGS, 2)
        self.assertIsNone(ravo.proc.poll())

    def test_a_silent_stream_is_found_out_by_a_poll_and_opened_again(self):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.err.wait_for(OPEN)
        sim.wait_polls(2)
        sim.control("POST", "stream", {"silent": True})
        sim.control("POST", "phase", "Matchmaking")
        ravo.err.wait_for(re.compile(r"the client's event stream closed \(it told nothing of a change a poll saw\)"))
        sim.control("POST", "stream", {"silent": False})
        ravo.err.wait_count(OPEN, 2)


if __name__ == "__main__":
    unittest.main()
