"""Steps shared by the connection tests: a scripted peer asking the program
for a connection, a peer the program calls, requests run in the background.

Node 1 runs the program (10.77.0.1); fake peers live in the other nodes.
A peer that the program calls listens on PEER_PORT, not on 45821, so the
program's own subnet probes (to port 45821 of every host) never reach it.
"""

import json
import threading
import time

from harness import PeerConnection, accept

PORT = 45821
PEER_PORT = 45900
REQUEST = {"type": "connection_request", "name": "Fake Peer", "os": "Android 14", "mac": "aa:bb:cc"}


def connect_peer(lab, app, node=2) -> PeerConnection:
    """A fresh connection from NODE to the program's port (once it is open)."""
    app.wait_listening(PORT)
    return PeerConnection(lab.tcp_connect(node, app.ip, PORT))


def ask(lab, app, node=2):
    """Sends a connection request from NODE; returns the connection and the
    connection_requested event it raised."""
    conn = connect_peer(lab, app, node)
    conn.send_msg(REQUEST)
    event = app.wait_for_event("connection_requested",
                               lambda p: p["ip"] == lab.ip(node), timeout=10)
    return conn, event


def accepted_peer(lab, app, node=2) -> PeerConnection:
    """A peer in NODE whose request the user accepted: its session runs."""
    conn, event = ask(lab, app, node)
    app.call("accept_connection", {"requestId": event.payload["request_id"]})
    answer = conn.expect("connection_response")
    assert answer == {"type": "connection_response", "accept": True, "status": None}
    app.wait_for_event("device_connected", lambda p: p == {"ip": lab.ip(node)})
    return conn


class Background:
    """A command invoked on a thread (request_connection waits for its peer)."""

    def __init__(self, app, command, args):
        self.reply = None
        self.started = time.monotonic()
        self.elapsed = None
        self._thread = threading.Thread(target=self._run, args=(app, command, args), daemon=True)
        self._thread.start()

    def _run(self, app, command, args):
        self.reply = app.invoke(command, args, timeout=90)
        self.elapsed = time.monotonic() - self.started

    def wait(self, timeout=60):
        self._thread.join(timeout)
        assert not self._thread.is_alive(), "the command did not answer"
        return self.reply


def request_connection(app, ip, port=PEER_PORT) -> Background:
    return Background(app, "request_connection",
                      {"ip": ip, "port": port, "name": "Quillet Box", "os": "Windows",
                       "mac": "Desktop MAC"})


def called_peer(lab, node, answer, port=PEER_PORT, hold=False):
    """A peer listening in NODE that answers the program's request with ANSWER
    (a dict, raw bytes, or None for no answer) and then closes, unless HOLD.
    Returns (listener, thread); thread.result holds (request, connection)."""
    listener = lab.tcp_listen(node, port)

    def serve():
        conn = accept(listener, timeout=20)
        request = conn.recv_line(timeout=10)
        if isinstance(answer, dict):
            conn.send_msg(answer)
        elif isinstance(answer, (bytes, bytearray)):
            conn.send_raw(answer)
        serve.result = (request, conn)
        if not hold:
            conn.close()

    serve.result = None
    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    thread.result = lambda: serve.result
    return listener, thread


def force_update(app):
    app.call("setPendingUpdate", {"update": {
        "version": "9.0.0", "download_url": "", "file_type": "nsis",
        "is_force_update": True, "notes": "", "size": "0"}})


def nearby_ips(app):
    return [d["ip"] for d in app.call("get_nearby_devices")]


def probe(lab, app, node=2, **fields):
    """Sends one discovery_ping from NODE; the answer line, or None when the
    program closes without one (before its 10 s first-line limit could)."""
    with connect_peer(lab, app, node) as conn:
        conn.send_msg({"type": "discovery_ping", **fields})
        line = conn.recv_line(timeout=9)
        return json.loads(line) if line else None
