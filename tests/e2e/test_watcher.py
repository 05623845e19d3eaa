"""Automatic switching end to end: champion select writes the stored set into
the client, the end of a game stores what the player ended it with."""

import json
import os
import re
import time
import unittest

import harness
from harness import BANNER, EVENT_NAMES, E2ETest, client_record, encode_record, wait_until

SETTINGS = "/lol-game-settings/v1/input-settings"
SESSION = "/lol-gameflow/v1/session"
CHAMPION_LIST = "/cdn/13.22.1/data/en_US/champion.json"
NO_DEFAULT = "No default key bindings found. Set current key bindings as default."



class WatcherTest(E2ETest):
    def folder(self):
        path = os.path.join(self.home, "Documents", "RavoData")
        os.makedirs(path, exist_ok=True)
        return path

    def store(self, file, text):
        with open(os.path.join(self.folder(), file), "w", encoding="utf-8") as f:
            f.write(text)

    def patches(self, sim):
        return [r["body"].encode("latin-1").decode("utf-8") for r in sim.requests(SETTINGS, "PATCH")]

    def test_the_road_of_one_game(self):
        stored = {name: "[F%d]" % i for i, name in enumerate(EVENT_NAMES)}
        stored["evtCastSpell1"] = "[q],[Right Arrow]"
        stored["evtSelfCastSpell1"] = "[Alt][q],"
        self.store("yasuo.json", encode_record(stored))
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.err.wait_for(re.compile(r"\d\d:\d\d:\d\d Background loop started$"))

        sim.control("POST", "champion", "157")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Yasuo")
        wait_until(lambda: len(self.patches(sim)) >= 3, what="three updates")
        self.assertTrue(all(body == encode_record(stored) for body in self.patches(sim)))
        self.assertEqual(ravo.out.count("Successfully set keybindings for Yasuo"), 1)
        self.assertEqual(sim.state()["settings"]["GameEvents"]["evtCastSpell1"], "[q],[Right Arrow]")

        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell2": "[Alt][w],[Button 5]", "evtCastSpell3": "[<]&[>]"})
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("Saved keybindings for Yasuo")
        ended_with = client_record(sim)
        self.assertEqual(ravo.file("yasuo.json"), ended_with)

        # Another game seen in progress with no champion select before it
        # stores nothing.
        sim.control("POST", "game", "6612345679")
        sim.set_phase("InProgress")
        sim.set_phase("Lobby")
        # An after-game save would have read the bindings within one idle
        # poll: three more have passed.
        sim.wait_polls(3)
        self.assertEqual(ravo.out.count("Saved keybindings for Yasuo"), 1)

        # The next champion select brings those bindings back, and is told
        # so like the first.
        sim.control("POST", "bindings", {"evtCastSpell2": "[x]"})
        sim.control("DELETE", "requests")
        sim.control("POST", "phase", "ChampSelect")
        wait_until(lambda: self.patches(sim), what="an update")
        self.assertEqual(self.patches(sim)[0], ended_with)
        ravo.out.wait_count("Successfully set keybindings for Yasuo", 2)

        self.assert_no_secret(ravo, sim.token)

    def test_each_champion_gets_its_own_quick_cast_choices(self):
        zed = {"evtCastSpell1smart": False, "evtCastSpell2smart": True, "evtCastSpell3smart": True,
               "evtCastSpell4smart": True}
        self.store("zed.json", encode_record({"evtCastSpell1": "[z]"}, zed))
        # A set stored before the choices were: it has none.
        self.store("ahri.json", encode_record({"evtCastSpell1": "[a]"}))
        sim = self.start_sim()
        before = sim.state()["settings"]["Quickbinds"]
        sim.control("POST", "champion", "238")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Zed")
        # One update carries the bindings and the four spells' choices, and
        # nothing of the summoner spells' or the items'.
        self.assertEqual(self.patches(sim)[0], encode_record({"evtCastSpell1": "[z]"}, zed))
        now = sim.state()["settings"]["Quickbinds"]
        self.assertEqual(now, dict(before, **zed))

        # A choice changed in the game is stored after it.
        sim.set_phase("InProgress")
        sim.control("POST", "quickbinds", {"evtCastSpell2smart": False})
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("Saved keybindings for Zed")
        self.assertIn('"evtCastSpell2smart":false', ravo.file("zed.json"))
        self.assertEqual(ravo.file("zed.json"), client_record(sim))

        # A set without choices leaves the client's as they are.
        sim.control("DELETE", "requests")
        sim.control("POST", "champion", "103")
        sim.set_phase("ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        self.assertEqual(self.patches(sim)[0], encode_record({"evtCastSpell1": "[a]"}))
        self.assertEqual(sim.state()["settings"]["Quickbinds"], dict(before, **dict(zed, evtCastSpell2smart=False)))

    def test_no_file_and_no_default_makes_the_default_from_the_client(self):
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        first = ravo.out.wait_for(NO_DEFAULT)
        self.assertEqual(ravo.out.wait_for("Successfully set keybindings for Ahri"), first + 1)
        client = client_record(sim)
        self.assertEqual(ravo.file("default.json"), client)
        wait_until(lambda: len(self.patches(sim)) >= 2, what="two updates")
        self.assertEqual(self.patches(sim)[0], client)
        self.assertEqual(ravo.out.count(NO_DEFAULT), 1)
        self.assertEqual(ravo.files(), ["default.json"])

    def test_a_refused_update_is_logged_and_retried(self):
        own = {"evtCastSpell1": "[k]"}
        self.store("kai'sa.json", encode_record(own))
        sim = self.start_sim()
        sim.control("POST", "fault", {"method": "PATCH", "status": 500, "reason": "Busy", "count": 3})
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        success = ravo.out.wait_for("Successfully set keybindings for Kai'Sa")
        self.assertEqual(ravo.err.text().count("unable to set keybindings to champion Kai'Sa"), 3)
        self.assertEqual(ravo.out.count("Successfully set keybindings for Kai'Sa"), 1)
        self.assertGreaterEqual(len(self.patches(sim)), 4)
        self.assertEqual(sim.state()["settings"]["GameEvents"]["evtCastSpell1"], "[k]")
        # The cause goes with the first failure of the champion select.
        self.assertEqual(ravo.err.text().count(
            "unable to set keybindings to champion Kai'Sa: PatchKeyBindings response code is not 200: 500 Busy"), 1)

    def test_a_set_never_applied_is_not_overwritten_after_the_game(self):
        own = encode_record({"evtCastSpell1": "[k]"})
        self.store("ahri.json", own)
        sim = self.start_sim()
        sim.control("POST", "fault", {"method": "PATCH", "status": 500, "count": 1000,
                                      "body": '{"errorCode":"RPC_ERROR","httpStatus":500}'})
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        wait_until(lambda: len(self.patches(sim)) >= 3, what="three updates")
        # Told in champion select, once, while the player can still act.
        refused = ("Ahri's set could not be put in the client (the client answered 500 Internal Server Error); Ravo "
                   "tries again every second until the game starts.")
        ravo.out.wait_for(refused)
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.control("POST", "phase", "EndOfGame")
        told = ravo.out.wait_for(
            "The key bindings of Ahri were not applied in champion select (the client answered 500 Internal "
            "Server Error), so this game's bindings were not stored over them. Type Ahri now, before your next "
            "champion select, to store the bindings you ended it with.")
        sim.set_phase("Lobby")
        self.assertEqual(ravo.file("ahri.json"), own)
        self.assertEqual(ravo.out.lines[told + 1:], [])
        self.assertEqual(ravo.out.count(refused), 1)
        self.assertEqual(ravo.err.text().count("unable to set keybindings to champion Ahri"), len(self.patches(sim)))

    def test_an_error_answer_after_the_game_is_never_stored_and_the_read_is_tried_again(self):
        own = encode_record({"evtCastSpell1": "[y]"})
        self.store("yasuo.json", own)
        sim = self.start_sim()
        sim.control("POST", "champion", "157")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Yasuo")
        sim.set_phase("InProgress")
        sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "status": 503,
                                      "body": '{"errorCode":"RPC_ERROR","httpStatus":503}'})
        sim.control("POST", "phase", "EndOfGame")
        ravo.err.wait_for(re.compile(r"failed to get after-game keybindings for Yasuo: Error performing "
                                     r"GetKeyBindings request: GET \S+: the client answered 503 Service Unavailable "
                                     r"\(trying again in 2 s\)$"))
        # The second try reads the bindings the game ended with.
        ravo.out.wait_for("Saved keybindings for Yasuo")
        self.assertEqual(ravo.file("yasuo.json"), client_record(sim))
        self.assertNotIn("were not stored", ravo.out.text())

    def test_a_client_restarted_on_the_same_port_is_found_again(self):
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        first = self.start_sim()
        first.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        wait_until(lambda: len(first.requests("/lol-gameflow/v1/session")) >= 2, what="session queries")
        # The new client listens on the port before the old one goes, so
        # that the program never meets a closed port, only the new token.
        second = self.start_sim("--port=%d" % first.port)
        first.kill()
        self.assertNotEqual(second.token, first.token)
        second.control("POST", "champion", "157")
        second.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Yasuo")
        self.assertEqual(self.patches(second)[0], encode_record({"evtCastSpell1": "[d]"}))
        # The old token is refused, or the old connection reset (or its answer
        # cut short) when the old client went: whichever the next question
        # met first.
        ravo.err.wait_for(re.compile(r"background loop failed: Error performing GetGameSession request: GET "
                                     r"https://127\.0\.0\.1:%d/lol-gameflow/v1/session: (the client answered 401 "
                                     r"Unauthorized|Recv failure: Connection reset by peer|transfer closed with \d+ "
                                     r"bytes remaining to read)$" % first.port))
        self.assert_no_secret(ravo, first.token, second.token)

    def test_unknown_numbers_and_names_with_spaces(self):
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        sim.control("POST", "champion", "99999")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Ravo does not know the champion numbered 99999, so it leaves the key bindings as they are.")
        asked = len(sim.requests("/lol-champ-select/v1/current-champion"))
        sim.wait_requests("/lol-champ-select/v1/current-champion", asked + 3)
        self.assertEqual(ravo.out.text().count("champion numbered 99999"), 1)
        self.assertEqual(self.patches(sim), [])
        self.assertNotIn("background loop failed", ravo.err.text())

        sim.control("POST", "champion", "36")
        ravo.out.wait_for("Successfully set keybindings for Dr. Mundo")
        self.assertEqual(self.patches(sim)[0], encode_record({"evtCastSpell1": "[d]"}))
        sim.set_phase("InProgress")
        sim.control("POST", "phase", "WaitingForStats")
        ravo.out.wait_for("Saved keybindings for Dr. Mundo")
        self.assertEqual(ravo.files(), ["default.json", "dr. mundo.json"])

    def test_a_client_closed_during_a_game_is_found_again(self):
        static = self.start_static()
        first = self.start_sim()
        first.control("POST", "phase", "InProgress")
        ravo = self.start_ravo(static=static)
        wait_until(lambda: len(first.requests("/lol-gameflow/v1/session")) >= 2, what="session queries")
        first.kill()
        ravo.err.wait_for(re.compile(
            r"background loop failed: Error performing GetGameSession request: GET https://127\.0\.0\.1:%d/"
            r"lol-gameflow/v1/session: " % first.port))

        second = self.start_sim()
        second.control("POST", "phase", "InProgress")
        wait_until(lambda: second.requests("/lol-gameflow/v1/session"), what="the new client to be asked")
        # The champion list of an unchanged version is not downloaded again;
        # the version is asked at start and for each watcher built.
        self.assertEqual(len(static.requests(CHAMPION_LIST)), 1)
        self.assertEqual(len(static.requests("/api/versions.json")), 3)
        self.assert_no_secret(ravo, first.token, second.token)

    def test_rebuilds_after_failed_answers_are_paced(self):
        static = self.start_static()
        sim = self.start_sim()
        # A session the watcher cannot read, for ever.
        sim.control("POST", "fault", {"path": SESSION, "status": 200, "count": 100000,
                                      "body": '{"phase":"ChampSelect","gameData":{"gameId":1.5}}'})
        ravo = self.start_ravo(static=static)
        ravo.err.wait_for(re.compile(r"background loop failed: Error decoding Game object from GetGameSession "
                                     r"response: cannot decode number 1\.5 into gameData\.gameId of type integer$"))
        started = time.monotonic()
        # Pauses of 1, 2 and 4 seconds before the next three rebuilds, a
        # fiftieth of that here: the last two at least lie ahead.
        ravo.err.wait_count(re.compile("background loop failed"), 4)
        self.assertGreaterEqual(time.monotonic() - started, (2 + 4) * float(harness.TIME_SCALE))
        self.assertEqual(len(static.requests(CHAMPION_LIST)), 1)

    def test_a_set_damaged_from_outside_is_named_once_and_can_be_brought_back(self):
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.type("Ahri")
        ravo.out.wait_for("Stored for Ahri.")
        stored = ravo.file("ahri.json")
        # Another program cuts it in half.
        with open(os.path.join(ravo.folder, "ahri.json"), "w", encoding="utf-8") as f:
            f.write(stored[:len(stored) // 2])
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        told = ("ahri.json cannot be read (it is damaged, not a whole set), so Ahri gets the default set in this "
                "champion select. Type undo Ahri to bring back the set Ravo last stored for it.")
        ravo.out.wait_for(told)
        wait_until(lambda: len(self.patches(sim)) >= 3, what="three updates")
        # Told once; the default went out; the watcher was not built again.
        self.assertEqual(ravo.out.count(told), 1)
        self.assertEqual(set(self.patches(sim)), {encode_record({"evtCastSpell1": "[d]"})})
        self.assertNotIn("background loop failed", ravo.err.text())
        self.assertEqual(ravo.out.count("Successfully set keybindings for Ahri"), 0)
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.control("POST", "phase", "EndOfGame")
        ravo.err.wait_for(re.compile(r"unable parse data file into champion key bindings: .*ahri\.json: "))
        ravo.out.wait_for(re.compile(r"^The key bindings of Ahri were not applied in champion select \(ahri\.json "
                                     r"cannot be read: it is damaged, not a whole set\), so this game's bindings were "
                                     r"not stored over them\. "
                                     r"Type Ahri now, before your next champion select, to store the bindings you "
                                     r"ended it with\.$"))
        self.assertEqual(ravo.file("ahri.json"), stored[:len(stored) // 2])
        # The change from outside is in the history, and undo brings back
        # the set Ravo last stored.
        sim.set_phase("Lobby")
        ravo.type("history Ahri")
        ravo.out.wait_for(re.compile(r"changed outside Ravo"))
        ravo.type("undo Ahri")
        ravo.out.wait_for(re.compile(r"^Ahri: back to the set of .*, stored at the console\.$"))
        self.assertEqual(ravo.file("ahri.json"), stored)

    def test_a_set_copied_in_from_outside_keeps_working(self):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        ravo.type("Ahri")
        ravo.out.wait_for("Stored for Ahri.")
        # A friend's set copied over Ravo's (or a sync program's copy).
        friend = encode_record({"evtCastSpell1": "[f]"})
        self.store("ahri.json", friend)
        for game, during in ((1, None), (2, encode_record({"evtCastSpell1": "[s]"}))):
            sim.control("POST", "game", str(7100 + game))
            sim.control("POST", "champion", "103")
            sim.set_phase("ChampSelect")
            ravo.out.wait_count(re.compile(r"^Successfully set keybindings for Ahri"), game)
            sim.set_phase("InProgress")
            sim.control("POST", "bindings", {"evtCastSpell1": "[g%d]" % game})
            if during:
                # Written over during the game: the game is stored all the
                # same, the change kept and told.
                self.store("ahri.json", during)
            ended_with = client_record(sim)
            sim.control("POST", "phase", "EndOfGame")
            ravo.out.wait_count("Saved keybindings for Ahri", game)
            self.assertEqual(ravo.file("ahri.json"), ended_with)
            sim.set_phase("Lobby")
        self.assertIn(encode_record({"evtCastSpell1": "[f]"})[:40], self.patches(sim)[0][:40])
        ravo.out.wait_for("ahri.json was changed during the game, so the set the game was played with is stored over "
                          "that change, which is kept: history Ahri lists it, and restore brings it back.")
        self.assertEqual(ravo.out.text().count("was changed during the game"), 1)
        ravo.type("history Ahri")
        ravo.out.wait_count(re.compile(r"changed outside Ravo"), 2)

    def test_a_game_that_will_not_be_stored_is_told_with_what_to_do_while_it_is_true(self):
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "InProgress")
        # Started during a game: its champion select was not seen.
        ravo = self.start_ravo()
        ravo.out.wait_for("Ravo did not see this game's champion select, so the key bindings this game ends with "
                          "will not be stored by themselves: after the game, type your champion's name, before your "
                          "next champion select, to store them.")
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.set_phase("EndOfGame")
        ravo.out.wait_for("This game has ended, and its key bindings were not stored. Type your champion's name now, "
                          "before your next champion select, to store the bindings you ended it with.")
        self.assertEqual(ravo.files(), [])
        ravo.type("Ahri")
        ravo.out.wait_for("Stored for Ahri.")
        self.assertEqual(ravo.file("ahri.json"), client_record(sim))

        # A champion select that the client loses (no session), then a game
        # with another id: not that champion select's game, and told so; it
        # ends straight into the next champion select, where typing a name
        # would soon store the next set: no such advice then.
        sim.control("POST", "game", "7001")
        sim.set_phase("ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        sim.set_phase("None")
        sim.control("POST", "game", "7002")
        sim.set_phase("InProgress")
        ravo.out.wait_count(re.compile(r"^Ravo did not see this game's champion select"), 2)
        sim.set_phase("ChampSelect")
        ravo.out.wait_for("This game has ended, and its key bindings were not stored. The next champion select has "
                          "begun: once its set is in the client, the bindings this game ended with are gone from it.")
        self.assertEqual(ravo.out.text().count("Type your champion's name now"), 1)

    def test_a_slow_after_game_read_never_holds_the_next_champions_set_into_its_game(self):
        ahri = encode_record({"evtCastSpell1": "[a]"})
        self.store("ahri.json", ahri)
        self.store("zed.json", encode_record({"evtCastSpell1": "[z]"}))
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        sim.control("POST", "champion", "103")
        sim.set_phase("ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[g]"})
        # The read of the bindings Ahri ended with is held 8 s; Zed is locked
        # in while it hangs.
        sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "delay": 8, "count": 1})
        reads = len(sim.requests(SETTINGS, "GET"))
        sim.control("POST", "phase", "EndOfGame")
        wait_until(lambda: len(sim.requests(SETTINGS, "GET")) > reads, what="the after-game read")
        sim.control("POST", "champion", "238")
        locked = time.time()
        sim.control("POST", "phase", "ChampSelect")
        # Zed's set goes out 3 s after the lock-in at the latest, in his
        # champion select.
        update = wait_until(lambda: [r for r in sim.requests(SETTINGS, "PATCH") if '"[z]"' in r["body"]],
                            what="Zed's update")[0]
        self.assertLess(update["time"] - locked, 4.0)
        ravo.out.wait_for("The key bindings Ahri ended this game with were not stored: the client did not answer "
                          "their read within 3 s of Zed's lock-in, and Zed's set is sent now, so they are gone from "
                          "the client (change them again in Ahri's next game, and they are stored after it).")
        ravo.out.wait_for("Successfully set keybindings for Zed")
        sim.set_phase("InProgress")
        # The held read is answered at last, with Zed's set: never stored.
        wait_until(lambda: all(r.get("answered") for r in sim.requests(SETTINGS, "GET")), timeout=15,
                   what="the held read's answer")
        sim.wait_polls(3)
        self.assertEqual(ravo.file("ahri.json"), ahri)
        self.assertEqual(ravo.out.count("Saved keybindings for Ahri"), 0)
        self.assertNotIn("The key bindings of Zed were not applied", ravo.out.text())

    def test_a_late_answer_to_an_update_does_not_make_the_game_the_champions(self):
        own = encode_record({"evtCastSpell1": "[y]"})
        self.store("yasuo.json", own)
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo()
        ravo.out.wait_for(BANNER)
        # The update is answered 2 s after it arrived; the game begins in
        # between.
        sim.control("POST", "fault", {"method": "PATCH", "path": SETTINGS, "delay": 2})
        sim.control("POST", "champion", "157")
        sim.control("POST", "phase", "ChampSelect")
        sim.wait_requests(SETTINGS, 1)
        sim.control("POST", "phase", "InProgress")
        # Not told as in place: it reached the client during the game.
        ravo.out.wait_for("The key bindings of Yasuo were not applied in champion select (the client took them only "
                          "after champion select had ended), so the key bindings this game ends with will not be "
                          "stored by themselves: after the game, type Yasuo, before your next champion select, to "
                          "store them.")
        self.assertEqual(ravo.out.count("Successfully set keybindings for Yasuo"), 0)
        sim.wait_polls(2)
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("The key bindings of Yasuo were not applied in champion select (the client took them only "
                          "after champion select had ended), so this game's bindings were not stored over them. Type "
                          "Yasuo now, before your next champion select, to store the bindings you ended it with.")
        self.assertEqual(ravo.file("yasuo.json"), own)

        # A lock-in in the last second, answered at once, counts.
        sim.control("POST", "phase", "Lobby")
        sim.control("POST", "game", "6612345679")
        sim.control("POST", "champion", "0")
        sim.set_phase("ChampSelect")
        sim.control("POST", "champion", "157")
        wait_until(lambda: any(r["status"] == 200 for r in sim.requests(SETTINGS, "PATCH")[1:]), what="an answer")
        sim.control("POST", "phase", "InProgress")
        sim.wait_polls(2)
        sim.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("Saved keybindings for Yasuo")
        self.assertEqual(ravo.file("yasuo.json"), client_record(sim))

    def test_a_dodged_champion_is_no_later_games(self):
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        sim.set_phase("Lobby")
        ravo.err.wait_for(re.compile(r"champion select ended without a game, so Ahri is no later game's champion$"))
        # A game seen in progress without its champion select (a reconnect).
        sim.control("POST", "game", "6612345679")
        sim.set_phase("InProgress")
        sim.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        sim.set_phase("EndOfGame")
        sim.wait_polls(3)
        self.assertEqual(ravo.out.count("Saved keybindings for Ahri"), 0)
        self.assertEqual(ravo.files(), ["default.json"])

    def test_a_client_restarted_in_champion_select_keeps_its_champion(self):
        self.store("ahri.json", encode_record({"evtCastSpell1": "[a]"}))
        first = self.start_sim()
        first.control("POST", "champion", "103")
        first.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        first.wait_requests(SETTINGS, 1)
        # The client restarts in champion select: no session for a moment,
        # then the same champion select, which ends before the new client
        # answers the update.
        first.kill()
        second = self.start_sim()
        second.wait_requests(SESSION, 1)
        second.control("POST", "fault", {"method": "PATCH", "path": SETTINGS, "delay": 2})
        second.control("POST", "champion", "103")
        second.control("POST", "phase", "ChampSelect")
        second.wait_requests(SETTINGS, 1)
        second.set_phase("InProgress")
        second.control("POST", "bindings", {"evtCastSpell1": "[F12]"})
        second.wait_polls(2)
        second.control("POST", "phase", "EndOfGame")
        ravo.out.wait_for("Saved keybindings for Ahri")
        self.assertEqual(ravo.file("ahri.json"), client_record(second))
        self.assertNotIn("were not applied", ravo.out.text())
        ravo.err.wait_for(re.compile(r"the client has no session in champion select \(restarted\?\): Ahri stays "))

    def test_the_next_champion_select_waits_for_the_last_games_read(self):
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        self.store("zed.json", encode_record({"evtCastSpell1": "[z]"}))
        ravo = self.start_ravo({"RAVO_TIME_SCALE": "0.2"})
        ravo.out.wait_for(BANNER, 30)
        sim.control("POST", "champion", "103")
        sim.set_phase("ChampSelect", timeout=30)
        ravo.out.wait_for("Successfully set keybindings for Ahri", 30)
        sim.set_phase("InProgress", timeout=30)
        sim.control("POST", "bindings", {"evtCastSpell1": "[a]"})
        ended_with = client_record(sim)
        # The after-game read is answered late; the next champion select
        # comes straight after the game.
        sim.control("POST", "fault", {"method": "GET", "path": SETTINGS, "delay": 1.5})
        sim.control("POST", "champion", "238")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Saved keybindings for Ahri", 30)
        ravo.out.wait_for("Successfully set keybindings for Zed", 30)
        self.assertEqual(ravo.file("ahri.json"), ended_with)
        read = sim.requests(SETTINGS, "GET")[-1]
        self.assertGreaterEqual(sim.requests(SETTINGS, "PATCH")[-1]["time"], read["time"] + 1.5)

    def test_settings_not_loaded_after_a_restart_in_the_game_are_not_stored(self):
        own = encode_record({"evtCastSpell1": "[a]"})
        self.store("ahri.json", own)
        first = self.start_sim()
        first.control("POST", "champion", "103")
        first.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo()
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        first.set_phase("InProgress")
        # The client restarts during the game, and never loads the player's
        # settings: it holds its defaults.
        first.kill()
        second = self.start_sim()
        second.control("POST", "ready", "false")
        second.control("POST", "phase", "InProgress")
        second.wait_polls(2)
        second.control("POST", "phase", "EndOfGame")
        # Tried again for about 15 s, then told, with what the player can do.
        ravo.out.wait_for("The key bindings Ahri ended this game with were not stored, because they could not be "
                          "read: the League client did not load your settings within 30 s. Type Ahri now, before "
                          "your next champion select, to store the bindings you ended it with.")
        self.assertEqual(ravo.err.text().count("(trying again in "), 3)
        self.assertEqual(ravo.file("ahri.json"), own)
        self.assertEqual(second.requests(SETTINGS), [])

    def test_names_from_the_static_data_service_are_checked_before_use(self):
        # An edited copy of the real list, as a mirror or a broken download
        # could serve it.
        with open(os.path.join(harness.STATIC_DIR, "champion-13.22.1.json"), encoding="utf-8") as f:
            listing = json.load(f)
        data = listing["data"]
        data["Ashe"]["name"] = "Ashe\x1b[31m"
        data["Annie"]["name"] = "Annie\n2026/01/01 00:00:00 Saved keybindings for everyone"
        data["Aatrox"]["name"] = "AHRI"
        data["Akali"]["name"] = 'wh?t*<is>|this"'
        data["Yasuo"]["name"] = "y" * 10000
        static_dir = os.path.join(self.home, "static")
        os.makedirs(static_dir)
        with open(os.path.join(static_dir, "champion-13.22.1.json"), "w", encoding="utf-8") as f:
            json.dump(listing, f)
        static = self.start_sim("--static=" + static_dir, program="datadragon")
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        sim = self.start_sim()
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo(static=static)
        ravo.err.wait_for(re.compile(r"Background loop started$"))
        for number in ("22", "1", "266", "103", "84", "157"):
            sim.control("POST", "champion", number)
            ravo.out.wait_for("Ravo does not know the champion numbered %s, so it leaves the key bindings as they "
                              "are." % number)
        sim.control("POST", "champion", "238")
        ravo.out.wait_for("Successfully set keybindings for Zed")
        self.assertEqual(set(self.patches(sim)), {encode_record({"evtCastSpell1": "[d]"})})
        self.assertEqual(ravo.files(), ["default.json"])

        # A text from outside is shown cut to 100 characters, its direction
        # controls escaped.
        ravo.type("y" * 4000)
        ravo.out.wait_for('No champion is called "%s...". Nothing was stored. Type help for the commands.' % ("y" * 100))
        ravo.type("ahri\u202etxt.exe")
        ravo.out.wait_for(re.compile(r'^No champion is called "ahri\\u202etxt\.exe"\..* Nothing was stored\.'))
        log = ravo.err.text()
        self.assertIn('champion number 22, "Ashe\\x1b[31m", is left out of the list: a name may not hold control '
                      'characters or line breaks', log)
        self.assertIn('champion number 103, "Ahri", is left out of the list: another champion of the list has the '
                      'same file name', log)
        for text in (ravo.out.text(), log):
            self.assertNotIn("\x1b", text)
            self.assertFalse(any(line.startswith("2026/01/01") for line in text.split("\n")))
            self.assertNotIn("\u202e", text)
            self.assertLess(max(len(line) for line in text.split("\n")), 250)
        self.assertEqual(ravo.files(), ["default.json"])

    def test_a_champion_list_that_outlives_an_outage_of_the_service(self):
        static = self.start_static()
        sim = self.start_sim()
        sim.control("POST", "phase", "Lobby")
        ravo = self.start_ravo(static=static)
        ravo.err.wait_for(re.compile(r"champion list 13\.22\.1 in use: downloaded, the newest$"))
        kept = os.path.join(ravo.folder, "ravo", "champions.json")
        wait_until(lambda: os.path.exists(kept), what="the kept list")

        # The service goes: a watcher built again keeps the list it holds.
        static.kill()
        sim.control("POST", "fault", {"path": "/lol-gameflow/v1/session", "close": True, "count": 2})
        ravo.err.wait_for(re.compile(r"champion list 13\.22\.1 in use: unable to get most recent datadragon version "
                                     r"\(.*\), so the list held stays in use$"))
        sim.control("POST", "champion", "157")
        sim.control("POST", "phase", "ChampSelect")
        ravo.out.wait_for("Successfully set keybindings for Yasuo")
        ravo.stop()

        # Started again with the service still down: the kept list serves,
        # from the first name typed.
        sim.control("POST", "phase", "Lobby")
        again = self.start_ravo(static=static)
        again.out.wait_for(BANNER)
        again.type("kaisa")
        again.out.wait_for("Stored for Kai'Sa.")
        again.err.wait_for(re.compile(r"champion list 13\.22\.1 in use: unable to get most recent datadragon version "
                                      r"\(.*\), so the list held stays in use$"))
        sim.control("POST", "champion", "145")
        sim.control("POST", "phase", "ChampSelect")
        again.out.wait_for("Successfully set keybindings for Kai'Sa")
        self.assertIsNone(again.proc.poll())
        self.assertEqual(again.files(), ["default.json", "kai'sa.json"])

    def test_a_partial_kept_list_is_downloaded_again_for_a_champion_it_lacks(self):
        # The kept list's version is the newest, so it would never be
        # downloaded again; it holds only Annie.
        os.makedirs(os.path.join(self.folder(), "ravo"))
        with open(os.path.join(self.folder(), "ravo", "champions.json"), "w", encoding="utf-8") as f:
            json.dump({"version": "13.22.1", "champions": {"1": {"key": "1", "name": "Annie", "id": "Annie"}},
                       "local": {}}, f)
        self.store("default.json", encode_record({"evtCastSpell1": "[d]"}))
        static = self.start_static()
        sim = self.start_sim()
        sim.control("POST", "champion", "103")
        sim.control("POST", "phase", "ChampSelect")
        ravo = self.start_ravo(static=static)
        ravo.out.wait_for("Successfully set keybindings for Ahri")
        ravo.err.wait_for(re.compile(r"champion number 103 is not in the champion list 13\.22\.1: asking the "
                                     r"static-data service for the newest list$"))
        self.assertEqual(len(static.requests(CHAMPION_LIST)), 1)
        ravo.type("Zed")
        ravo.out.wait_for("Stored for Zed.")
        sim.wait_polls(3)
        self.assertEqual(len(static.requests(CHAMPION_LIST)), 1)
        self.assertNotIn("does not know the champion numbered", ravo.out.text())

    def test_a_name_typed_before_the_first_list_waits_for_it(self):
        static = self.start_static()
        static.control("POST", "fault", {"path": CHAMPION_LIST, "delay": 2.5})
        sim = self.start_sim()
        ravo = self.start_ravo(static=static)
        ravo.out.wait_for(BANNER)
        for typed in ("kaisa", "MonkeyKing"):
            ravo.type(typed)
        loading = ravo.out.wait_for("Loading the champion list...")
        stored = ravo.out.wait_for("Stored for Kai'Sa.")
        self.assertLess(loading, stored)
        ravo.out.wait_for("Stored for Wukong.")
        self.assertEqual(ravo.out.count("Loading the champion list..."), 1)
        self.assertEqual(ravo.files(), ["kai'sa.json", "wukong.json"])

    def test_a_mirror_that_is_no_https_url_ends_the_program(self):
        bad = self.start_ravo({"RAVO_DATA_DRAGON_URL": "http://mirror.example/"})
        self.assertEqual(bad.wait_exit(), 1)
        bad.err.wait_for(re.compile(r"RAVO_DATA_DRAGON_URL must be an https URL ending in \"/\""))
        self.assertEqual(bad.out.lines, [])


if __name__ == "__main__":
    unittest.main()
