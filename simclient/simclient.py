"""A simulated League client: the client's local HTTPS interface, and the public
static-data service, on the loopback address.

The client side checks Basic credentials (user "riot", its token) and answers
the four requests Ravo makes: the game-flow session with the phase it holds,
the champion it holds as locked in, and the input settings it holds (a PATCH
merges the given GameEvents members, as the real client does, and answers 200).
The static side serves a version list and the champion list from a folder.

The client side also serves its event stream, as the real client does: a
WebSocket on the same port (WAMP 1.0 text messages), publishing each change of
the game-flow phase and of the champion-select session, and the session again
several times a second while champion select goes on.

Both are driven over HTTPS under /sim/ (same credentials): set the phase, lock
in a champion, change bindings, inject faults, read the requests received.
See the README for the commands.
"""

import base64
import copy
import gzip
import hashlib
import json
import os
import secrets
import select
import shutil
import signal
import socket
import struct
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

EVENT_KINDS = [
    "Cast", "NormalCast", "SelfCast", "SmartCast", "SmartCastWithIndicator",
    "SmartPlusSelfCast", "SmartPlusSelfCastWithIndicator",
]
EVENT_NAMES = ["evt%sSpell%d" % (kind, slot) for slot in range(1, 5) for kind in EVENT_KINDS]
# The quick-cast toggles of the four spells, which a champion's set holds.
SPELL_TOGGLES = ["evtCastSpell%dsmart" % slot for slot in range(1, 5)]
# The client's whole "Quickbinds" section: the spells', then the summoner
# spells', the items' and the vision item's, which are the player's for every
# champion.
QUICKBIND_NAMES = SPELL_TOGGLES + ["evtCastAvatarSpell1smart", "evtCastAvatarSpell2smart"] + [
    "evtUseItem%dsmart" % slot for slot in range(1, 7)] + ["evtUseVisionItemsmart", "evtCastRoleBoundsmart"]


def default_game_events():
    """Bindings as a real client holds them, with the texts it really uses."""
    keys = "qwer"
    events = {}
    for slot in range(1, 5):
        key = keys[slot - 1]
        events["evtCastSpell%d" % slot] = "[%s]" % key
        events["evtNormalCastSpell%d" % slot] = "null"
        events["evtSelfCastSpell%d" % slot] = "[Alt][%s]," % key
        events["evtSmartCastSpell%d" % slot] = "[Shift][%s],[Button %d]" % (key, slot)
        events["evtSmartCastWithIndicatorSpell%d" % slot] = ""
        events["evtSmartPlusSelfCastSpell%d" % slot] = "[Alt] [Button 2], [Ctrl] [%s]" % key
        events["evtSmartPlusSelfCastWithIndicatorSpell%d" % slot] = "null"
    events["evtCastSpell4"] = "[r],[<Unbound>]"
    events["evtCameraSnap"] = "[Space]"
    events["evtShowCharacterMenu"] = "[c]"
    return events


def default_quickbinds():
    """Quick cast on Q, W and E but not on R; on for the summoner spells,
    off for the items."""
    quickbinds = {name: False for name in QUICKBIND_NAMES}
    for name in SPELL_TOGGLES[:3] + ["evtCastAvatarSpell1smart", "evtCastAvatarSpell2smart"]:
        quickbinds[name] = True
    return quickbinds


def settings_from_ini(path):
    """The client's answer to its input settings for a game's input.ini: the
    sections GameEvents, HUDEvents and ShopEvents with each value a text as
    the file has it, and Quickbinds with =1 as true and =0 as false."""
    settings, section = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                continue
            if section not in ("GameEvents", "HUDEvents", "ShopEvents", "Quickbinds") or "=" not in line:
                continue
            name, value = line.split("=", 1)
            settings.setdefault(section, {})[name] = value == "1" if section == "Quickbinds" else value
    return settings


def make_certs(folder):
    """A certificate authority and a certificate for 127.0.0.1 signed by it."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if os.path.exists(cert):
        return ca_cert, cert, key
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj", "/CN=Ravo test authority",
        "-keyout", ca_key, "-out", ca_cert)
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", csr)
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-days", "30",
        "-extfile", ext, "-out", cert)
    return ca_cert, cert, key


WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
PHASE_URI = "/lol-gameflow/v1/gameflow-phase"
SESSION_URI = "/lol-champ-select/v1/session"
# The real client sends large messages in pieces: so does this one.
FRAGMENT = 4096


def topic_of(uri):
    return "OnJsonApiEvent" + uri.replace("/", "_")


class EventStream:
    """One open event stream: its connection, the topics it subscribed to,
    and what waits to be sent. Only the thread that serves the connection
    reads or writes it; others queue messages and wake it."""

    def __init__(self, connection):
        self.connection = connection
        self.topics = set()
        self.lock = threading.Lock()
        self.outgoing = []
        self.wake_read, self.wake_write = socket.socketpair()
        self.wake_read.setblocking(False)
        self.dropping = False

    def queue(self, frames):
        with self.lock:
            self.outgoing.extend(frames)
        try:
            self.wake_write.send(b"w")
        except OSError:
            pass

    def wants(self, topic):
        return "OnJsonApiEvent" in self.topics or topic in self.topics


def frames_of(text, opcode=1, fragment=FRAGMENT):
    """The frames of one message from the server (unmasked), in pieces of
    `fragment` bytes."""
    payload = text.encode() if isinstance(text, str) else text
    pieces = [payload[i:i + fragment] for i in range(0, len(payload), fragment)] or [b""]
    frames = []
    for i, piece in enumerate(pieces):
        first = (opcode if i == 0 else 0) | (0x80 if i == len(pieces) - 1 else 0)
        if len(piece) < 126:
            head = struct.pack("!BB", first, len(piece))
        elif len(piece) < 65536:
            head = struct.pack("!BBH", first, 126, len(piece))
        else:
            head = struct.pack("!BBQ", first, 127, len(piece))
        frames.append(head + piece)
    return frames


class State:
    def __init__(self, token, static_dir, versions, settings_file=None, ready_after=0.0):
        self.lock = threading.Lock()
        self.token = token
        self.static_dir = static_dir
        self.initial_versions = versions
        self.settings_file = settings_file
        self.connections = 0
        # The client loads the player's settings from its servers after it
        # starts: until then "ready" answers false.
        self.ready_at = time.time() + ready_after
        self.reset()

    def reset(self):
        self.versions = list(self.initial_versions)
        self.phase = "None"  # "None": no session (the client answers 404)
        self.champion = "0"  # raw JSON text of the current-champion answer
        self.game_id = 6612345678  # the id of the game its session names
        if self.settings_file:
            self.settings = settings_from_ini(self.settings_file)
        else:
            self.settings = {
                "GameEvents": default_game_events(),
                "HUDEvents": {"evtToggleFPSAndLatency": "[Ctrl][f]"},
                "Quickbinds": default_quickbinds(),
            }
        self.faults = []
        self.requests = []
        self.streams = []
        self.stream_faults = {"refuse": False, "silent": False, "hold": False, "drip": 0}
        self.upgrades = 0

    def publish(self, uri, event_type, data):
        """Sends an event of the resource `uri` on every stream subscribed to
        it (the lock is held)."""
        if self.stream_faults["silent"]:
            return
        topic = topic_of(uri)
        for stream in list(self.streams):
            if stream.wants(topic):
                message = json.dumps([8, "OnJsonApiEvent" if "OnJsonApiEvent" in stream.topics else topic,
                                      {"data": data, "eventType": event_type, "uri": uri}])
                stream.queue(frames_of(message))

    def session_data(self):
        """The champion-select session, the local player in cell 2."""
        team = [{"cellId": cell, "championId": int(self.champion) if cell == 2 and self.champion.isdigit() else 0,
                 "championPickIntent": 0, "summonerId": 1000 + cell, "assignedPosition": ""}
                for cell in range(5)]
        return {"localPlayerCellId": 2, "myTeam": team, "theirTeam": [], "actions": [],
                "timer": {"phase": "BAN_PICK", "adjustedTimeLeftInPhase": 30000}, "gameId": self.game_id}

    def set_phase(self, phase):
        """The phase changes, and the stream says so (the lock is held)."""
        before, self.phase = self.phase, phase
        if before == phase:
            return
        self.publish(PHASE_URI, "Update", phase)
        if phase == "ChampSelect":
            self.publish(SESSION_URI, "Create", self.session_data())
        elif before == "ChampSelect":
            self.publish(SESSION_URI, "Delete", None)

    def set_champion(self, champion):
        self.champion = champion
        if self.phase == "ChampSelect":
            self.publish(SESSION_URI, "Update", self.session_data())

    def take_fault(self, method, path):
        with self.lock:
            for fault in self.faults:
                if fault.get("method", method) == method and fault.get("path", path) == path:
                    fault["count"] = fault.get("count", 1) - 1
                    if fault["count"] <= 0:
                        self.faults.remove(fault)
                    return dict(fault)
        return None


def session_body(phase, game_id):
    """A game-flow session with members of the types the real client sends."""
    return {
        "gameClient": {"observerServerIp": "", "observerServerPort": 0, "running": phase == "InProgress",
                       "serverIp": "", "serverPort": 0, "visible": False},
        "gameData": {"gameId": game_id, "gameName": "", "isCustomGame": False, "password": "",
                     "playerChampionSelections": [], "queue": {"id": 420, "mapId": 11, "isRanked": True,
                     "gameMode": "CLASSIC", "allowablePremadeSizes": [1, 2], "gameTypeConfig": {"id": 18,
                     "pickMode": "TournamentPickStrategy"}, "queueRewards": {"isIpEnabled": True,
                     "partySizeIpRewards": []}}, "spectatorsAllowed": False, "teamOne": [], "teamTwo": []},
        "gameDodge": {"dodgeIds": [], "phase": "None", "state": "Invalid"},
        "map": {"id": 11, "name": "Summoner's Rift", "assets": {"map-north": "x.png"},
                "categorizedContentBundles": {}, "properties": {"suppressRunesMasteriesPerks": False}},
        "phase": phase,
    }


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "simclient"

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        # Headers and body leave in two writes: without this the body waits
        # for the peer's delayed acknowledgement.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with self.server.state.lock:
            self.server.state.connections += 1

    def do_GET(self):
        self.serve("GET")

    def do_PATCH(self):
        self.serve("PATCH")

    def do_POST(self):
        self.serve("POST")

    def do_PUT(self):
        self.serve("PUT")

    def do_DELETE(self):
        self.serve("DELETE")

    def reply(self, status, body=b"", reason=None, content_type="application/json", drip=None):
        if not isinstance(body, (bytes, str)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        if body and "gzip" in self.headers.get("Accept-Encoding", "") and len(body) > 64:
            body = gzip.compress(body)
            extra = [("Content-Encoding", "gzip")]
        else:
            extra = []
        entry = getattr(self, "entry", None)
        if entry is not None:
            entry["status"] = status
            entry["answered"] = time.time()
        self.send_response(status, reason)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if drip:
            # A peer that sends its answer a byte at a time.
            self.wfile.flush()
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(drip)
            return
        self.wfile.write(body)

    def authorised(self):
        expected = "Basic " + base64.b64encode(("riot:" + self.server.state.token).encode()).decode()
        return self.headers.get("Authorization") == expected

    def serve(self, method):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = self.path.split("?", 1)[0]

        self.entry = None
        if path.startswith("/sim/"):
            if not self.authorised():
                return self.reply(401, {"message": "bad credentials"})
            return self.control(method, path, body)

        # The status it is answered with is added to the entry as it goes.
        self.entry = {"method": method, "path": path, "headers": dict(self.headers.items()),
                      "body": body.decode("latin-1"), "time": time.time(), "status": None}
        with state.lock:
            state.requests.append(self.entry)
        fault = state.take_fault(method, path)
        if fault:
            if fault.get("delay"):
                time.sleep(fault["delay"])
            if fault.get("close"):
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "status" in fault:
                body = fault.get("body", "")
                if fault.get("repeat"):
                    body = fault.get("head", "") + body * fault["repeat"] + fault.get("tail", "")
                return self.reply(fault["status"], body, fault.get("reason"), drip=fault.get("drip"))

        if path.startswith("/cdn/") or path.startswith("/api/"):
            return self.static(path)
        if not self.server.client or not self.authorised():
            return self.reply(401, {"errorCode": "RPC_ERROR", "httpStatus": 401, "message": "Unauthorized"})
        if method == "GET" and path == "/" and self.headers.get("Upgrade", "").lower() == "websocket":
            return self.event_stream()
        self.client(method, path, body)

    def event_stream(self):
        """The client's event stream on this connection, until it ends."""
        state = self.server.state
        with state.lock:
            state.upgrades += 1
            refused = state.stream_faults["refuse"]
        if refused:
            return self.reply(403, {"errorCode": "RPC_ERROR", "httpStatus": 403, "message": "Forbidden"})
        key = self.headers.get("Sec-WebSocket-Key", "")
        accept = base64.b64encode(hashlib.sha1((key + WEBSOCKET_GUID).encode()).digest()).decode()
        protocols = [p.strip() for p in self.headers.get("Sec-WebSocket-Protocol", "").split(",")]
        head = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Accept: %s\r\n" % accept)
        if "wamp" in protocols:
            head += "Sec-WebSocket-Protocol: wamp\r\n"
        self.entry["status"] = 101
        self.close_connection = True
        connection = self.connection
        stream = EventStream(connection)
        # The first message is no event, as with the real client.
        stream.queue(frames_of(json.dumps([0, secrets.token_hex(8), 1, "simclient"])))
        # Known before the peer reads the answer: a control sent as soon as
        # the peer has opened the stream reaches it.
        with state.lock:
            state.streams.append(stream)
        try:
            self.wfile.write((head + "\r\n").encode())
            self.wfile.flush()
            self.serve_stream(stream)
        finally:
            with state.lock:
                if stream in state.streams:
                    state.streams.remove(stream)
            stream.wake_read.close()
            stream.wake_write.close()

    def serve_stream(self, stream):
        connection = stream.connection
        connection.setblocking(False)
        received = b""
        while True:
            faults = self.server.state.stream_faults
            with stream.lock:
                dropping = stream.dropping
                if faults.get("hold"):
                    # Held back: sent, in order, once the hold ends.
                    outgoing = []
                else:
                    outgoing, stream.outgoing = stream.outgoing, []
            drip = faults.get("drip") or 0
            if dropping == "reset":
                # Aborted, as by a client that crashes while it sends: the
                # peer reads a reset, not an end.
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
                return
            if dropping:
                return
            for frame in outgoing:
                if drip:
                    # A byte at a time: each message comes late, but whole.
                    for i in range(len(frame)):
                        self.send_all(connection, frame[i:i + 1])
                        time.sleep(drip)
                else:
                    self.send_all(connection, frame)
            if connection.pending() == 0:
                readable, _, _ = select.select([connection, stream.wake_read], [], [], 1.0)
                if stream.wake_read in readable:
                    try:
                        while stream.wake_read.recv(64):
                            pass
                    except BlockingIOError:
                        pass
                if connection not in readable:
                    continue
            try:
                data = connection.recv(65536)
            except (ssl.SSLWantReadError, BlockingIOError):
                continue
            if not data:
                return
            received += data
            while True:
                frame, received = self.take_frame(received)
                if frame is None:
                    break
                opcode, payload = frame
                if opcode == 8:
                    self.send_all(connection, struct.pack("!BB", 0x88, 0))
                    return
                if opcode == 9:
                    self.send_all(connection, struct.pack("!BB", 0x8A, len(payload)) + payload)
                elif opcode == 1:
                    try:
                        message = json.loads(payload)
                    except ValueError:
                        continue
                    if isinstance(message, list) and len(message) == 2 and message[0] == 5:
                        with stream.lock:
                            stream.topics.add(message[1])

    @staticmethod
    def take_frame(data):
        """The first whole frame of the client's (masked), and the rest."""
        if len(data) < 2:
            return None, data
        opcode, length, at = data[0] & 0x0F, data[1] & 0x7F, 2
        if length == 126:
            if len(data) < 4:
                return None, data
            length, at = struct.unpack("!H", data[2:4])[0], 4
        elif length == 127:
            if len(data) < 10:
                return None, data
            length, at = struct.unpack("!Q", data[2:10])[0], 10
        masked = data[1] & 0x80
        mask = data[at:at + 4] if masked else b"\0\0\0\0"
        at += 4 if masked else 0
        if len(data) < at + length:
            return None, data
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(data[at:at + length]))
        return (opcode, payload), data[at + length:]

    @staticmethod
    def send_all(connection, data):
        while data:
            try:
                sent = connection.send(data)
                data = data[sent:]
            except (ssl.SSLWantWriteError, BlockingIOError):
                select.select([], [connection], [], 1.0)

    def client(self, method, path, body):
        state = self.server.state
        with state.lock:
            if method == "GET" and path == "/lol-gameflow/v1/session":
                if state.phase == "None":
                    return self.reply(404, {"errorCode": "RPC_ERROR", "httpStatus": 404,
                                            "message": "No gameflow session exists."})
                return self.reply(200, session_body(state.phase, state.game_id))
            if method == "GET" and path == "/lol-champ-select/v1/current-champion":
                return self.reply(200, state.champion)
            if method == "GET" and path == "/lol-game-settings/v1/ready":
                return self.reply(200, time.time() >= state.ready_at)
            if method == "GET" and path == "/lol-game-data/assets/v1/champion-summary.json":
                with open(state.summary, "rb") as f:
                    return self.reply(200, f.read())
            if path == "/lol-game-settings/v1/input-settings":
                if method == "GET":
                    return self.reply(200, state.settings)
                if method == "PATCH":
                    try:
                        patch = json.loads(body)
                    except ValueError:
                        return self.reply(400, {"errorCode": "RPC_ERROR", "httpStatus": 400})
                    for section, members in patch.items():
                        if isinstance(members, dict):
                            state.settings.setdefault(section, {}).update(members)
                    return self.reply(200, state.settings)
        self.reply(404, {"errorCode": "RPC_ERROR", "httpStatus": 404, "message": "Invalid URI format"})

    def stream_control(self, control):
        """The event stream's faults (the lock is held): refuse the upgrade,
        drop the open streams (or reset their connections), go silent, hold
        the messages back until the hold ends (late, not lost), send each
        byte `drip` seconds after the last, send a text as it is, or a
        message of `large` bytes."""
        state = self.server.state
        for name in ("refuse", "silent", "hold"):
            if name in control:
                state.stream_faults[name] = bool(control[name])
        if "drip" in control:
            state.stream_faults["drip"] = float(control["drip"] or 0)
        if "hold" in control or "drip" in control:
            for stream in state.streams:
                stream.queue([])
        if control.get("drop") or control.get("reset"):
            for stream in state.streams:
                with stream.lock:
                    stream.dropping = "reset" if control.get("reset") else True
                stream.queue([])
        if "send" in control:
            for stream in state.streams:
                stream.queue(frames_of(control["send"]))
        if "large" in control:
            filler = "x" * int(control["large"])
            message = json.dumps([8, topic_of(PHASE_URI), {"data": state.phase, "eventType": "Update",
                                                            "uri": PHASE_URI, "filler": filler}])
            for stream in state.streams:
                stream.queue(frames_of(message, fragment=65536))

    def static(self, path):
        state = self.server.state
        if not state.static_dir:
            return self.reply(404, "not found")
        if path == "/api/versions.json":
            return self.reply(200, state.versions)
        parts = path.split("/")
        if len(parts) == 6 and parts[3] == "data" and parts[4] == "en_US" and parts[5] == "champion.json":
            file = os.path.join(state.static_dir, "champion-%s.json" % parts[2])
            if os.path.isfile(file):
                with open(file, "rb") as f:
                    return self.reply(200, f.read())
        self.reply(404, "not found")

    def control(self, method, path, body):
        state = self.server.state
        text = body.decode("utf-8")
        with state.lock:
            if path == "/sim/phase" and method == "POST":
                state.set_phase(text)
            elif path == "/sim/champion" and method == "POST":
                state.set_champion(text)
            elif path == "/sim/stream" and method == "POST":
                self.stream_control(json.loads(text))
            elif path == "/sim/game" and method == "POST":
                state.game_id = int(text)
            elif path == "/sim/bindings" and method == "POST":
                state.settings["GameEvents"].update(json.loads(text))
            elif path == "/sim/bindings" and method == "PUT":
                state.settings["GameEvents"] = json.loads(text)
            elif path == "/sim/quickbinds" and method == "POST":
                state.settings.setdefault("Quickbinds", {}).update(json.loads(text))
            elif path == "/sim/ready" and method == "POST":
                # "true", "false", or the seconds until it is ready.
                value = json.loads(text)
                state.ready_at = time.time() + (0 if value is True else 1e9 if value is False else float(value))
            elif path == "/sim/versions" and method == "POST":
                state.versions = json.loads(text)
            elif path == "/sim/fault" and method == "POST":
                state.faults.append(json.loads(text))
            elif path == "/sim/reset" and method == "POST":
                state.reset()
            elif path == "/sim/faults" and method == "DELETE":
                state.faults.clear()
            elif path == "/sim/requests" and method == "DELETE":
                state.requests.clear()
            elif path == "/sim/requests" and method == "GET":
                return self.reply(200, state.requests)
            elif path == "/sim/counts" and method == "GET":
                counts = {}
                for r in state.requests:
                    key = r["method"] + " " + r["path"]
                    counts[key] = counts.get(key, 0) + 1
                return self.reply(200, counts)
            elif path == "/sim/state" and method == "GET":
                return self.reply(200, {"phase": state.phase, "champion": state.champion, "gameId": state.game_id,
                                        "settings": state.settings, "connections": state.connections,
                                        "streams": len(state.streams), "upgrades": state.upgrades})
            else:
                return self.reply(404, {"message": "unknown control"})
        self.reply(200, {"ok": True})


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, sock, state, client, cert, key):
        super().__init__(sock.getsockname()[:2], Handler, bind_and_activate=False)
        self.socket.close()
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # Wine's TLS under WinHTTP does not finish a TLS 1.3 handshake.
        context.maximum_version = ssl.TLSVersion.TLSv1_2
        self.socket = context.wrap_socket(sock, server_side=True)
        self.state = state
        self.client = client

    def handle_error(self, request, client_address):
        # A peer that drops its connection (a test killing the program, a
        # fault that closes it) is no error of the server's.
        error = sys.exc_info()[1]
        if not isinstance(error, (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


HELP = """A simulated League client, for trying Ravo without the game.

usage: simclient/LeagueClientUx [--port=N] [--token=T] [--static=DIR] [--cert-dir=DIR]
                                [--summary=FILE] [--settings=FILE] [--ready-after=SECONDS]
       simclient/datadragon --static=DIR [--port=N] [--versions=JSON] [--cert-dir=DIR]

LeagueClientUx listens on the loopback address with TLS, checks the
credentials a client's local interface checks (user "riot", its token), and
answers the requests Ravo makes; Ravo finds it the way it finds the real
client. It prints one JSON line: its port, its token, its process id and the
certificate authority ("ca") to trust. With --static=DIR it also serves the
static-data service (a version list, and the champion lists champion-V.json
of DIR, as testdata/datadragon holds one); datadragon serves that alone.

  --port=N            the port (0, the default, picks a free one)
  --token=T           the token (a random one by default)
  --summary=FILE      the client's own champion list, in its language
  --settings=FILE     the player's settings, from a game's input.ini
  --ready-after=S     the player's settings are loaded S seconds after the start
  --versions=JSON     the static-data service's version list
  --cert-dir=DIR      where to keep (or find) the certificates

It answers the game-flow phases "None" (no session), "Lobby", "Matchmaking",
"ReadyCheck", "ChampSelect", "InProgress", "WaitingForStats", "PreEndOfGame"
and "EndOfGame", as it is told: a game ends when the phase goes from
"InProgress" to any other phase. Champion numbers are the "key"
of the champion list (157 is Yasuo, 103 Ahri, 145 Kai'Sa); 0 is none locked
in. Ravo asks every second in champion select, every 2 s in a game and every
10 s otherwise: stay in champion select for a second or two after locking in.

Drive it with requests to /sim/ (the same credentials), as in
  curl -sk -u riot:TOKEN -X POST -d ChampSelect https://127.0.0.1:PORT/sim/phase
  POST /sim/phase        the phase                     ("InProgress", "EndOfGame")
  POST /sim/champion     the number locked in          (157)
  POST /sim/game         the game's id                 (6612345679)
  POST /sim/bindings     bindings to change            ({"evtCastSpell1":"[a]"})
  POST /sim/quickbinds   quick-cast choices to change  ({"evtCastSpell4smart":true})
  POST /sim/ready        whether the settings are loaded (true, false, or seconds)
  POST /sim/stream       the event stream's faults     ({"refuse":true}, {"drop":true},
                         {"reset":true}, {"silent":true}, {"hold":true}, {"drip":0.01},
                         {"send":"[8,"}, {"large":5000000})
  POST /sim/fault        a fault for the next requests ({"method":"PATCH","status":500})
  GET  /sim/state        what it holds
  GET  /sim/requests     the requests it received
"""


def serve(argv, client):
    """Runs a server (see HELP). Prints one JSON line with the port, the
    token, the process id and the authority's certificate, then serves until
    killed."""
    if "--help" in argv or "-h" in argv:
        print(HELP, end="")
        sys.exit(0)
    options = dict(arg[2:].split("=", 1) for arg in argv if arg.startswith("--") and "=" in arg)
    listen_fd = options.pop("listen-fd", None)
    if client and listen_fd is None:
        # The client's port and token stand on its command line, where Ravo
        # looks for them: bind first, then start again with both named there.
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        # A client restarted on its port may start listening before the old
        # one has gone, as a real restart can.
        if hasattr(socket, "SO_REUSEPORT"):
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind(("127.0.0.1", int(options.pop("port", "0"))))
        sock.listen(64)
        sock.set_inheritable(True)
        token = options.pop("token", None) or secrets.token_urlsafe(16)
        args = [sys.executable, sys.argv[0], "--listen-fd=%d" % sock.fileno(),
                "--app-port=%d" % sock.getsockname()[1], "--remoting-auth-token=%s" % token]
        args += ["--%s=%s" % item for item in options.items()]
        args += [arg for arg in argv if arg.startswith("--") and "=" not in arg]
        os.execv(sys.executable, args)

    if listen_fd is not None:
        sock = socket.socket(fileno=int(listen_fd))
        token = options["remoting-auth-token"]
    else:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind(("127.0.0.1", int(options.get("port", "0"))))
        sock.listen(64)
        token = options.get("token") or secrets.token_urlsafe(16)

    cert_dir = options.get("cert-dir")
    own_dir = None
    if not cert_dir:
        own_dir = cert_dir = tempfile.mkdtemp(prefix="simclient-")
        # Stopped with SIGTERM, it removes its own certificates too.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    ca, cert, key = make_certs(cert_dir)
    versions = json.loads(options["versions"]) if "versions" in options else ["13.22.1", "13.21.1"]
    state = State(token, options.get("static"), versions, options.get("settings"),
                  float(options.get("ready-after", "0")))
    # The client's own champion list, in its language (English by default).
    state.summary = options.get("summary") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "testdata", "client",
        "champion-summary-default.json")
    server = Server(sock, state, client, cert, key)

    def resend_session():
        # While champion select goes on, the client sends its session again
        # several times a second (its timer runs).
        while True:
            time.sleep(0.25)
            with state.lock:
                if state.phase == "ChampSelect":
                    state.publish(SESSION_URI, "Update", state.session_data())

    threading.Thread(target=resend_session, daemon=True).start()
    print(json.dumps({"port": server.socket.getsockname()[1], "token": token, "pid": os.getpid(), "ca": ca}), flush=True)
    try:
        server.serve_forever()
    finally:
        if own_dir:
            shutil.rmtree(own_dir, ignore_errors=True)


if __name__ == "__main__":
    # Run as simclient.py --client, the simulated client is one that the
    # program does not find by itself (its command line lacks the client's
    # name): for tests that hand the program its port and token directly.
    serve(sys.argv[1:], client="--client" in sys.argv[1:])
