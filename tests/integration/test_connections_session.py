"""A running connection: keep-alive and the inactivity end, disconnects from
either side, replacement, the main window's close, and what the line reader
does with bad or oversized lines."""

import base64
import time

import pytest

from connection_steps import (PEER_PORT, accepted_peer, called_peer, request_connection)


def lost(app, ip="10.77.0.2", timeout=10):
    return app.wait_for_event("connection_lost", lambda p: p == {"ip": ip}, timeout=timeout)


@pytest.mark.timeout(180)
def test_silent_peer_is_pinged_every_five_seconds_and_dropped_after_sixty(lab, app):
    # Times count from before the peer's last message: the program's silence
    # clock cannot start earlier, so the lower bounds hold however slowly the
    # handshake runs. The session began by `connected` at the latest; a loaded
    # machine may run its ticks late, hence the slack of the upper bounds.
    started = time.monotonic()
    conn = accepted_peer(lab, app)
    connected = time.monotonic() - started
    pings = []
    while True:
        line = conn.recv_line(timeout=90)
        if line is None:
            break
        assert line == '{"type":"ping"}'
        pings.append(time.monotonic() - started)
    ended = time.monotonic() - started
    lost(app)
    assert 59 <= ended <= connected + 75, (connected, ended)
    assert 4.5 <= pings[0] <= connected + 10.5, (connected, pings[0])
    # Ticks are due every 5 s: a late one moves a ping, not the next tick.
    gaps = [b - a for a, b in zip(pings, pings[1:])]
    assert all(2.5 <= g <= 7.5 for g in gaps), gaps
    assert 10 <= len(pings) <= 13, ("one more ping at the sixty-second tick", pings)
    assert "TCP session with 10.77.0.2 timed out after 60s of inactivity" in app.stderr


@pytest.mark.timeout(120)
def test_peer_answering_pings_keeps_the_connection(lab, app):
    conn = accepted_peer(lab, app)
    deadline = time.monotonic() + 70
    while time.monotonic() < deadline:
        # The pong itself counts as a message: the next tick finds less than
        # five silent seconds, so an answering peer is pinged every ten.
        line = conn.recv_line(timeout=15)
        assert line == '{"type":"ping"}'
        conn.send_msg({"type": "pong"})
    app.client.expect_no_event("connection_lost", within=0.1)
    conn.send_msg({"type": "ping"})
    assert conn.expect("pong") == {"type": "pong"}


@pytest.mark.app(log="quillet_desktop::transfer::tcp=info")
@pytest.mark.parametrize("how", ["disconnect", "close", "last-line-without-feed"])
def test_peer_ending_the_connection(lab, app, how):
    conn = accepted_peer(lab, app)
    if how == "disconnect":
        conn.send_msg({"type": "disconnect"})
    elif how == "close":
        conn.shutdown_write()
    else:
        # A last line without its line feed is still delivered, then the end
        # of the stream ends the session.
        conn.send_raw(b'{"type":"ping"}')
        conn.shutdown_write()
        assert conn.expect("pong") == {"type": "pong"}
    lost(app)
    if how != "disconnect":
        assert "TCP connection closed by peer 10.77.0.2" in app.stderr
        assert "TCP incoming channel closed for 10.77.0.2, terminating session" in app.stderr
    assert conn.wait_closed()
    reply = app.invoke("send_files", {"ip": "10.77.0.2", "port": 45821, "name": "me",
                                      "filePaths": [], "transferId": "t"})
    assert reply.err == "No active connection to device"


def test_disconnect_device_tells_the_peer_and_emits_no_connection_lost(lab, app):
    conn = accepted_peer(lab, app)
    assert app.call("disconnect_device", {"ip": "10.77.0.2"}) is None
    assert conn.expect("disconnect") == {"type": "disconnect"}
    assert conn.wait_closed()
    app.client.expect_no_event("connection_lost", within=1.5)
    reply = app.invoke("send_files", {"ip": "10.77.0.2", "port": 45821, "name": "me",
                                      "filePaths": ["/etc/hostname"], "transferId": "t"})
    assert reply.err == "No active connection to device"
    assert "Sending 1 files to 10.77.0.2:45821" not in app.stderr  # info records are off


def test_a_new_connection_to_the_same_address_replaces_the_old_one(lab, app):
    old = accepted_peer(lab, app)
    _, peer = called_peer(lab, 2, {"type": "connection_response", "accept": True, "status": None},
                          hold=True)
    assert request_connection(app, "10.77.0.2").wait(60).ok == "accepted"
    app.wait_for_event("device_connected", lambda p: p == {"ip": "10.77.0.2"})
    peer.join(30)
    _, new = peer.result()
    assert old.wait_closed(), "the replaced session ends"
    app.client.expect_no_event("connection_lost", within=1)
    new.send_msg({"type": "ping"})
    assert new.expect("pong") == {"type": "pong"}
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    assert new.expect("cancel") == {"type": "cancel"}


@pytest.mark.lab(nodes=3)
def test_closing_the_main_window_sends_every_peer_disconnect(lab, app):
    incoming = accepted_peer(lab, app, node=2)
    _, peer = called_peer(lab, 3, {"type": "connection_response", "accept": True, "status": None},
                          hold=True)
    assert request_connection(app, "10.77.0.3").wait(60).ok == "accepted"
    peer.join(30)
    _, outgoing = peer.result()

    assert app.window_event("close_requested").is_ok
    assert incoming.expect("disconnect") == {"type": "disconnect"}
    assert outgoing.expect("disconnect") == {"type": "disconnect"}
    assert app.wait(30) == 0


def test_exit_app_ends_without_disconnect(lab, app):
    conn = accepted_peer(lab, app)
    app.invoke("exit_app", {})
    assert conn.recv_line(timeout=10) is None, "the peer sees only the end of its stream"
    assert app.wait(30) == 0


def test_bad_lines_are_logged_and_skipped(lab, app):
    conn = accepted_peer(lab, app)
    head = '{"type":"nope","pad":"'
    long_bad = head + "a" * (119 - len(head)) + "\u00e9" + "b" * 50 + '"}'  # é at bytes 119-120
    conn.send_raw(b"\n  \t\r\n")
    conn.send_line('{"type":"ping"}{"type":"ping"}')
    conn.send_line(long_bad)
    conn.send_line('{"type":"chunk"}')
    conn.send_raw(b'{"type":"ping"}\r\n')
    assert conn.expect("pong") == {"type": "pong"}
    with pytest.raises(TimeoutError):
        conn.recv_line(timeout=0.5)  # exactly one pong: none for the refused lines
    err = app.stderr
    assert err.count("TCP JSON parse error from 10.77.0.2: ") == 3
    assert "TCP JSON parse error from 10.77.0.2: missing field `data` | preview: {\"type\":\"chunk\"}" in err
    # The preview of the long line stops before the character the 120-byte cut
    # would split.
    assert "| preview: " + long_bad[:119] + "\n" in err
    app.client.expect_no_event("connection_lost", within=0.2)


def test_a_line_that_is_not_utf8_ends_the_session(lab, app):
    conn = accepted_peer(lab, app)
    conn.send_raw(b'{"type":"ping","x":"\xc3\x28"}\n')
    lost(app)
    assert "TCP read error from 10.77.0.2: stream did not contain valid UTF-8" in app.stderr
    assert conn.wait_closed()


def test_line_length_bounds(lab, app):
    conn = accepted_peer(lab, app)
    # The longest honest line (a chunk of 1 MiB as base64) is read whole; it is
    # an unsolicited chunk here, so this side refuses it with cancel.
    chunk = b'{"type":"chunk","data":"' + b"A" * 1398104 + b'"}\n'
    conn.send_raw(chunk)
    assert conn.expect("cancel", timeout=10)["type"] == "cancel"

    # A line past 16 MiB ends the session as a read error without waiting for
    # its end.
    try:
        conn.send_raw(b'{"type":"chunk","data":"' + b"A" * (16 * 1024 * 1024 + 10))
    except (BrokenPipeError, ConnectionResetError):
        pass  # the program may stop reading before the last byte
    lost(app, timeout=20)
    assert "TCP read error from 10.77.0.2: line longer than 16777216 bytes" in app.stderr
    assert conn.wait_closed(10)



def test_peer_complete_does_not_stop_this_sides_outgoing_transfer(lab, app):
    data = bytes(range(256)) * 1024  # 256 KiB: several chunks of 64 KiB
    path = app.home / "outgoing.bin"
    path.write_bytes(data)
    _, peer = called_peer(lab, 2, {"type": "connection_response", "accept": True, "status": None},
                          hold=True)
    assert request_connection(app, "10.77.0.2").wait(60).ok == "accepted"
    peer.join(30)
    _, conn = peer.result()

    assert app.call("send_files", {"ip": "10.77.0.2", "port": PEER_PORT, "name": "Quillet Box",
                                   "filePaths": [str(path)], "transferId": "t-1"}) is None
    offer = conn.expect("transfer_request")
    assert offer["files"] == [{"name": "outgoing.bin", "size": len(data)}]
    conn.send_msg({"type": "transfer_response", "accept": True, "chunk_size": 65536})
    assert conn.expect("file_start")["filename"] == "outgoing.bin"
    conn.send_msg({"type": "file_start_ack"})
    received = base64.b64decode(conn.expect("chunk")["data"])

    # The peer ends a transfer of its own: this side's sending goes on.
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete")
    while True:
        conn.send_msg({"type": "chunk_ack"})
        message = conn.expect("chunk") if len(received) < len(data) else conn.expect("file_end")
        if message["type"] == "file_end":
            break
        received += base64.b64decode(message["data"])
    assert received == data
    conn.send_msg({"type": "file_end_ack"})
    assert conn.expect("complete") == {"type": "complete"}
