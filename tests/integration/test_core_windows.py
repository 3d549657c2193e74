"""Window events as the application core handles them, and how the program
ends for the peers connected to it."""

import threading

import pytest

from harness import PeerClosed, PeerConnection, accept


def connect_peer(lab, app, node):
    """A fake phone in NODE that asks to connect and is accepted."""
    app.wait_listening(45821)
    conn = PeerConnection(lab.tcp_connect(node, app.ip, 45821))
    conn.send_msg({"type": "connection_request", "name": f"phone-{node}", "os": "android",
                   "mac": "02:00:00:00:00:0%d" % node})
    ip = lab.ip(node)
    asked = app.wait_for_event("connection_requested", lambda p: p["ip"] == ip, timeout=10)
    assert app.call("accept_connection", {"requestId": asked.payload["request_id"]}) is None
    assert conn.expect("connection_response", timeout=10)["accept"] is True
    app.wait_for_event("device_connected", lambda p: p == {"ip": ip}, timeout=10)
    return conn


def call_peer(lab, app, node):
    """A fake phone in NODE that the program calls and that accepts."""
    listener = lab.tcp_listen(node, 45821)
    result = {}
    caller = threading.Thread(target=lambda: result.update(answer=app.call("request_connection", {
        "ip": lab.ip(node), "port": 45821, "name": "desk", "os": "Windows", "mac": "Desktop MAC"})))
    caller.start()
    conn = accept(listener, timeout=10)
    assert conn.expect("connection_request", timeout=10)["name"] == "desk"
    conn.send_msg({"type": "connection_response", "accept": True, "status": None})
    caller.join(15)
    assert result.get("answer") == "accepted"
    app.wait_for_event("device_connected", lambda p: p == {"ip": lab.ip(node)}, timeout=10)
    listener.close()
    return conn


def lines_until_closed(conn, timeout=10):
    lines = []
    try:
        while (line := conn.recv_line(timeout=timeout)) is not None:
            lines.append(line)
    except PeerClosed:
        pass
    return lines


def test_focus_events_of_main_leave_a_lone_main_window_alone(app):
    for event in ("focus_lost", "focus_gained", "focus_gained"):
        assert app.window_event(event).is_ok
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.running


def test_closing_main_without_peers_just_ends(app):
    assert app.window_event("close_requested").is_ok
    assert app.wait(30) == 0


@pytest.mark.lab(nodes=3)
def test_closing_main_tells_every_connected_peer_before_the_end(lab, app):
    # One peer asked this device, the other was called by it (a second
    # incoming request would be answered "busy").
    peers = [connect_peer(lab, app, 2), call_peer(lab, app, 3)]
    assert app.window_event("close_requested").is_ok
    assert app.wait(30) == 0
    # Each peer got exactly one disconnect before its stream ended.
    for conn in peers:
        types = [line for line in lines_until_closed(conn) if '"type":"ping"' not in line]
        assert types == ['{"type":"disconnect"}'], types


def test_exit_app_tells_the_peers_nothing(lab, app):
    conn = connect_peer(lab, app, 2)
    assert app.invoke("exit_app", {}).is_ok
    assert app.wait(30) == 0
    # The peer learns of the end only from the end of its stream.
    assert not any('"disconnect"' in line for line in lines_until_closed(conn))
