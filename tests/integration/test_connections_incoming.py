"""The answering side of a connection: the program's port 45821 and the first
line of every incoming socket (discovery probes, connection requests)."""

import time

import pytest

from connection_steps import (REQUEST, accepted_peer, ask, connect_peer, force_update,
                              nearby_ips, probe)


def test_probe_is_answered_and_a_named_prober_listed(lab, app):
    device_id = (app.data_folder / "device_id.txt")
    pong = probe(lab, app, name="Pixel 8", os="Android 14", port=45821)
    assert pong == {"type": "discovery_pong", "name": "Desktop PC", "os": "windows",
                    "mac": "Unknown MAC", "device_id": device_id.read_text().strip(),
                    "port": 45821}
    devices = app.call("get_nearby_devices")
    assert [(d["id"], d["name"], d["platform"], d["ip"], d["os"], d["mac"]) for d in devices] == [
        ("Pixel_8_10.77.0.2", "Pixel 8", "Mobile", "10.77.0.2", "Android 14", "Unknown MAC")]


@pytest.mark.app(env={"HOSTNAME": "lab-box"})
def test_probe_without_name_is_answered_but_not_listed(lab, app):
    pong = probe(lab, app)
    assert pong["type"] == "discovery_pong" and pong["name"] == "lab-box"
    assert nearby_ips(app) == []


def test_accepted_request_starts_a_session(lab, app):
    conn, event = ask(lab, app)
    assert event.payload == {"request_id": event.payload["request_id"], "device_name": "Fake Peer",
                             "os": "Android 14", "mac": "aa:bb:cc", "ip": "10.77.0.2"}
    with pytest.raises(TimeoutError):
        conn.recv_line(timeout=0.5)  # nothing is answered before the user decides
    assert app.call("accept_connection", {"requestId": event.payload["request_id"]}) is None
    assert conn.expect("connection_response") == {"type": "connection_response", "accept": True,
                                                  "status": None}
    app.wait_for_event("device_connected", lambda p: p == {"ip": "10.77.0.2"})
    assert "accept_connection invoked in main for req_id: " + event.payload["request_id"] in app.stdout
    assert "Found sender in main, sending accept!" in app.stdout
    conn.send_msg({"type": "ping"})
    assert conn.expect("pong") == {"type": "pong"}


@pytest.mark.parametrize("command,status", [("reject_connection", "rejected"),
                                            ("busy_connection", "busy")])
def test_refused_request_is_answered_and_closed(lab, app, command, status):
    conn, event = ask(lab, app)
    app.call(command, {"requestId": event.payload["request_id"]})
    assert conn.expect("connection_response") == {"type": "connection_response",
                                                  "accept": False, "status": status}
    assert conn.wait_closed()
    app.client.expect_no_event("device_connected", within=0.5)
    # A second answer to the same request finds nothing.
    app.call(command, {"requestId": event.payload["request_id"]})
    assert "SENDER NOT FOUND in main for req_id: " + event.payload["request_id"] in app.stdout


@pytest.mark.lab(nodes=3)
def test_requests_while_connected(lab, app):
    first = accepted_peer(lab, app, node=2)

    # Another address: busy, without asking the user.
    other = connect_peer(lab, app, node=3)
    other.send_msg(REQUEST)
    assert other.expect("connection_response") == {"type": "connection_response",
                                                   "accept": False, "status": "busy"}
    assert other.wait_closed()

    # The connected address again: already connected, and that socket is closed
    # while the running session is left alone.
    again = connect_peer(lab, app, node=2)
    again.send_msg(REQUEST)
    assert again.expect("connection_response") == {"type": "connection_response",
                                                   "accept": True, "status": "already_connected"}
    assert again.wait_closed()
    app.client.expect_no_event("connection_requested", within=0.5)

    first.send_msg({"type": "ping"})
    assert first.expect("pong") == {"type": "pong"}
    app.client.expect_no_event("connection_lost", within=0.5)


def test_forced_update_refuses_probes_requests_and_acceptance(lab, app):
    # A request already waiting for the user when the update becomes forced.
    waiting, event = ask(lab, app)
    force_update(app)
    assert probe(lab, app, name="Pixel") is None, "a probe gets no answer"
    assert nearby_ips(app) == []

    conn = connect_peer(lab, app)
    conn.send_msg(REQUEST)
    assert conn.expect("connection_response") == {"type": "connection_response",
                                                  "accept": False, "status": "rejected"}
    app.client.expect_no_event("connection_requested", within=0.5)

    # accept_connection does nothing and leaves the request pending; a refusal
    # still answers it.
    app.call("accept_connection", {"requestId": event.payload["request_id"]})
    with pytest.raises(TimeoutError):
        waiting.recv_line(timeout=1)
    app.call("reject_connection", {"requestId": event.payload["request_id"]})
    assert waiting.expect("connection_response")["status"] == "rejected"


@pytest.mark.parametrize("first_line", [
    b"hello\n",
    b"\n",
    b'{"type":"ping"}\n',
    b'{"type":"connection_request","name":"x","os":"y"}\n',
    b'{"type":"discovery_ping","name":"\xff"}\n',
], ids=["plain-text", "empty-line", "other-kind", "missing-field", "not-utf8"])
def test_first_lines_that_are_no_probe_or_request_close_silently(lab, app, first_line):
    conn = connect_peer(lab, app)
    conn.send_raw(first_line)
    assert conn.recv_line(timeout=9) is None  # closed by the line, before the 10 s limit
    assert nearby_ips(app) == []


def test_silent_first_line_is_closed_after_ten_seconds(lab, app):
    # Counted from before the connection exists: the program cannot have
    # accepted it earlier, so an early close shows below 10 s however slowly
    # this side runs. A loaded machine may close it late, but not as late as
    # the 30 s limits of other waits.
    started = time.monotonic()
    conn = connect_peer(lab, app)
    assert conn.recv_line(timeout=40) is None
    assert 9.5 <= time.monotonic() - started <= 20


def test_overlong_first_line_is_closed_at_once(lab, app):
    started = time.monotonic()
    conn = connect_peer(lab, app)
    conn.send_raw(b'{"type":"discovery_ping","name":"' + b"x" * (70 * 1024))
    assert conn.recv_line(timeout=30) is None
    # The 10 s limit runs from the accept, after `started`: a close before
    # 9.5 s came from the length, however slowly this machine runs.
    assert time.monotonic() - started < 9.5
    # A line up to the bound still counts.
    assert probe(lab, app, name="y" * 60000)["type"] == "discovery_pong"


def test_port_in_use_is_logged_and_the_program_runs_on(lab, start_app):
    blocker = lab.tcp_listen(1, 45821)
    app = start_app(log="info")
    from harness import wait_until
    wait_until(lambda: "Failed to bind TCP server on port 45821: " in app.stderr, 10,
               message="the bind failure record")
    assert "TCP Transfer Server listening" not in app.stderr
    assert app.call("getPlatform") == "WINDOWS"
    blocker.close()


def test_server_reports_its_address(lab, start_app):
    app = start_app(log="info")
    from harness import wait_until
    wait_until(lambda: "TCP Transfer Server listening on 0.0.0.0:45821" in app.stderr, 10,
               message="the listening record")
    pong = probe(lab, app)
    assert pong["type"] == "discovery_pong"
