"""The pending update as pages set and read it, and what a pending forced
update makes the rest of the program refuse."""

import socket
import threading
import time

import pytest
from connection_steps import REQUEST, connect_peer, request_connection

from harness import Answer, wait_until

FULL = {"version": "2.0.0", "download_url": "https://10.77.0.2/files/setup.exe", "file_type": "msi",
        "is_force_update": True, "notes": "Security fixes", "size": "12 MB"}
PLAIN = {"version": "2.0.1", "download_url": "https://10.77.0.2/files/setup.exe"}
PLAIN_WRITTEN = {"version": "2.0.1", "download_url": "https://10.77.0.2/files/setup.exe", "file_type": "",
                 "is_force_update": False, "notes": None, "size": None}


def test_pending_update_is_set_read_and_emptied_by_pages(app):
    assert app.call("getPendingUpdate") is None

    assert app.call("setPendingUpdate", {"update": FULL}) is None
    pending = app.call("getPendingUpdate")
    assert pending == FULL
    assert list(pending) == ["version", "download_url", "file_type", "is_force_update", "notes", "size"]
    # Replaced whole; the size read under its alias is written as `size`.
    app.call("setPendingUpdate", {"update": dict(PLAIN, file_size="7 MB", notes=None)})
    assert app.call("getPendingUpdate") == dict(PLAIN_WRITTEN, size="7 MB")

    # An update that does not read is refused and changes nothing.
    for bad, reason in [({"download_url": "u"}, "missing field `version`"),
                        (dict(PLAIN, is_force_update="yes"), "invalid type"),
                        (dict(PLAIN, size=12), "invalid type"),
                        ("2.0.0", "invalid type")]:
        reply = app.invoke("setPendingUpdate", {"update": bad})
        assert reply.err.startswith("invalid args `update` for command `setPendingUpdate`: "), reply
        assert reason in reply.err
        assert app.call("getPendingUpdate") == dict(PLAIN_WRITTEN, size="7 MB")

    assert app.call("setPendingUpdate", {"update": None}) is None
    assert app.call("getPendingUpdate") is None
    app.call("setPendingUpdate", {"update": PLAIN})
    assert app.call("setPendingUpdate", {}) is None  # no `update` at all empties it too
    assert app.call("getPendingUpdate") is None


class FakePeer:
    """A device in node 2 that answers the program's discovery probes and
    counts them."""

    def __init__(self, lab, name="Lab Peer", device_id="peer-device-2"):
        self.listener = lab.tcp_listen(2, 45821)
        self.name = name
        self.device_id = device_id
        self.pings = []
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(5)
                try:
                    data = b""
                    while b"\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    if b"discovery_ping" not in data:
                        continue
                    with self._lock:
                        self.pings.append(time.monotonic())
                    conn.sendall(b'{"type":"discovery_pong","name":"%s","os":"linux","mac":"Unknown MAC",'
                                 b'"device_id":"%s","port":45821}\n' % (self.name.encode(),
                                                                        self.device_id.encode()))
                except OSError:
                    pass

    def ping_count(self):
        with self._lock:
            return len(self.pings)

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()


@pytest.fixture
def peer(lab):
    the_peer = FakePeer(lab)
    yield the_peer
    the_peer.close()


def transfer_reply(app):
    return app.invoke("request_transfer", {"deviceId": "peer-device-2", "filePaths": [str(app.home)]})


def test_forced_update_hides_devices_and_refuses_transfers_until_lifted(peer, app):
    # The scan at start finds the peer.
    devices = wait_until(lambda: app.call("get_nearby_devices"), timeout=10, message="the peer listed")
    assert [d["ip"] for d in devices] == ["10.77.0.2"]
    assert transfer_reply(app).is_ok

    # A pending update that is not forced refuses nothing.
    app.call("setPendingUpdate", {"update": dict(FULL, is_force_update=False)})
    assert app.call("get_nearby_devices") == devices
    assert transfer_reply(app).is_ok
    app.call("setPendingUpdate", {"update": PLAIN})  # without the flag: not forced
    assert app.call("get_nearby_devices") == devices

    app.call("setPendingUpdate", {"update": FULL})
    assert app.call("get_nearby_devices") == []
    reply = transfer_reply(app)
    assert not reply.is_ok and reply.err == "Update required"

    # Lifting it shows the same device again: the list was only hidden.
    app.call("setPendingUpdate", {"update": None})
    assert app.call("get_nearby_devices") == devices
    assert transfer_reply(app).is_ok


def test_forced_update_makes_scan_devices_do_nothing(peer, app):
    # The scan at start probes the peer; the next periodic one is 12 s later,
    # so every probe within the next few seconds comes from scan_devices.
    wait_until(lambda: peer.ping_count() >= 1, timeout=10, message="the first probe")
    time.sleep(0.3)
    before = peer.ping_count()

    app.call("setPendingUpdate", {"update": FULL})
    assert app.call("scan_devices") is None
    time.sleep(1.0)
    assert peer.ping_count() == before

    app.call("setPendingUpdate", {"update": None})
    assert app.call("scan_devices") is None
    wait_until(lambda: peer.ping_count() > before, timeout=3, message="a probe of the lifted scan")


def test_forced_update_offered_by_the_check_refuses_connections_until_a_check_lifts_it(
        lab, update_service, start_app):
    app = start_app(env=update_service.app_env())
    listener = lab.tcp_listen(2, 45900)
    listener.settimeout(0.5)
    update_service.answer("/api/update-check", Answer.json({"info": FULL}))
    assert app.call("checkUpdate")["is_force_update"] is True

    def refused():
        assert request_connection(app, "10.77.0.2", 45900).wait(60).ok == "rejected"
        with pytest.raises(socket.timeout):
            listener.accept()  # without connecting
        incoming = connect_peer(lab, app)
        incoming.send_msg(REQUEST)
        assert incoming.expect("connection_response") == {"type": "connection_response", "accept": False,
                                                          "status": "rejected"}
        incoming.close()
        assert transfer_reply(app).err == "Update required"

    refused()
    # A failed check or one answered outside 2xx leaves it in force.
    update_service.answer("/api/update-check", Answer(status=500))
    assert app.call("checkUpdate") is None
    update_service.answer("/api/update-check", Answer(body="{"))
    assert not app.invoke("checkUpdate").is_ok
    refused()

    # A check that offers nothing lifts it: the program connects again.
    update_service.answer("/api/update-check", Answer.json({}))
    assert app.call("checkUpdate") is None
    pending = request_connection(app, "10.77.0.2", 45900)
    listener.settimeout(5)
    conn, _ = listener.accept()
    conn.close()  # the peer hangs up: an error, no longer a refusal
    reply = pending.wait(60)
    assert not reply.is_ok and reply.err
    assert transfer_reply(app).is_ok
