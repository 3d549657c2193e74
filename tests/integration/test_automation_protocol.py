"""The automation socket of quillet-headless, as outside tests rely on it."""

import json
import socket
import stat

import pytest

# The contract's eleven keys in their order, then how each window was built.
WINDOW_KEYS = ["label", "url", "title", "visible", "minimized", "maximized", "focused", "x", "y",
               "width", "height", "always_on_top", "decorations", "in_taskbar", "transparent", "shadow",
               "resizable", "maximizable"]


def raw_lines(sock, count, timeout=10):
    """Reads COUNT lines from a bare socket."""
    sock.settimeout(timeout)
    data = b""
    while data.count(b"\n") < count:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data.split(b"\n")[:count]


def test_socket_is_private_and_answers_line_by_line(app):
    mode = app.socket_path.stat().st_mode
    assert stat.S_ISSOCK(mode)
    assert stat.S_IMODE(mode) == 0o600

    # Two requests in one write, the second split across writes: one answer
    # line each, compact JSON, ids echoed as sent.
    with socket.socket(socket.AF_UNIX) as sock:
        sock.connect(str(app.socket_path))
        sock.sendall(b'{"id":7,"windows":null}\n{"id":"x-1","invoke":"get_os_info"')
        sock.sendall(b',"args":{}}\r\n')
        first, second = raw_lines(sock, 2)
    assert first.startswith(b'{"id":7,"ok":[{"label":"main",')
    assert json.loads(second) == {"id": "x-1", "err": "Command get_os_info not found"}
    assert b" " not in second.replace(b"Command get_os_info not found", b"")


def test_window_list_describes_the_main_window(start_app):
    app = start_app()
    [main] = app.windows()
    assert list(main) == WINDOW_KEYS
    assert main["label"] == "main"
    assert main["url"] == "index.html"
    assert main["visible"] is True and main["focused"] is True
    assert main["minimized"] is False and main["maximized"] is False
    # Centred on the default 1920x1080 monitor.
    assert main["x"] == (1920 - main["width"]) // 2
    assert main["y"] == (1080 - main["height"]) // 2

    # A monitor at scale 2: the same logical window is twice as many pixels.
    scaled = start_app(monitor="3000x2000@2").windows()[0]
    assert (scaled["width"], scaled["height"]) == (2 * main["width"], 2 * main["height"])
    assert scaled["x"] == (3000 - scaled["width"]) // 2
    monitor = start_app(monitor="3000x2000@2").call("plugin:window|primary_monitor")
    assert monitor["size"] == {"width": 3000, "height": 2000}
    assert monitor["scaleFactor"] == 2.0


@pytest.mark.parametrize("name", ["get_os_info", "getplatform", "GETPLATFORM", "Exit_app", ""])
def test_unknown_commands_are_refused_with_their_name(app, name):
    reply = app.invoke(name, {})
    assert reply.message == {"id": reply.message["id"], "err": f"Command {name} not found"}


def test_focus_events_change_the_window_model(app):
    reply = app.window_event("focus_lost")
    assert reply.message == {"id": reply.message["id"], "ok": None}
    assert app.client.window("main")["focused"] is False
    reply = app.window_event("focus_gained")
    assert reply.is_ok and reply.ok is None
    assert app.client.window("main")["focused"] is True


def test_window_event_errors(app):
    assert app.window_event("focus_gained", window="floating").err == "window not found: floating"
    assert app.window_event("resized").err == "unknown window event: resized"
    assert app.invoke("getPlatform", {}, window="updates").err == "window not found: updates"


def test_closing_the_last_window_ends_the_program_with_status_0(app):
    reply = app.window_event("close_requested")
    assert reply.is_ok and reply.ok is None
    assert app.client.wait_closed(10)
    assert app.wait(30) == 0


def test_exit_app_answers_then_ends_with_status_0(app):
    other = app.connect()
    assert app.call("exit_app") is None
    assert other.wait_closed(10)
    assert app.wait(30) == 0


def test_every_client_hears_every_event_in_order(app):
    second = app.connect()
    third = app.connect()
    for n in range(40):
        # Alternate senders: the order is the order of emission, not of clients.
        sender = app.client if n % 2 == 0 else second
        sender.call("plugin:event|emit", {"event": "order-check", "payload": {"n": n}})
    app.call("plugin:event|emit_to", {"target": "main", "event": "to-main", "payload": [1, "two"]})
    for client in (app.client, second, third):
        client.wait_for_event("to-main")
        heard = [e.payload["n"] for e in client.events_named("order-check")]
        assert heard == list(range(40))
        assert client.events_named("to-main")[0].target == "main"
        assert client.events_named("order-check")[0].target is None
    # Answers go only to the client that asked.
    assert second.unmatched_replies == [] and third.unmatched_replies == []
    # A client that leaves does not disturb the others.
    third.close()
    app.call("plugin:event|emit", {"event": "after-leave", "payload": None})
    assert second.wait_for_event("after-leave").payload is None


def test_unreadable_requests_get_an_error_and_the_connection_goes_on(app):
    client = app.client
    client.send_raw(b"not json\n[1,2]\n")
    client.send({"id": 5, "frobnicate": True})
    assert client.windows()[0]["label"] == "main"
    errors = client.unmatched_replies
    assert len(errors) == 2
    assert all(e["id"] is None and e["err"] for e in errors)
    assert errors[0]["err"].startswith("invalid request")


def test_shell_commands_follow_the_window_grant(app):
    assert app.invoke("plugin:window|minimize", {}).err == 'plugin:window|minimize not allowed on window "main"'
    assert app.invoke("plugin:window|start_dragging", {}).is_ok is False
    assert app.call("plugin:window|is_maximized", {"label": "main"}) is False
    # The drag region's double press toggles the maximized state through the shell.
    assert app.call("plugin:window|internal_toggle_maximize", {"label": "main"}) is None
    main = app.client.window("main")
    assert main["maximized"] is True
    assert (main["x"], main["y"], main["width"], main["height"]) == (0, 0, 1920, 1080)
    app.call("plugin:window|internal_toggle_maximize", {"label": "main"})
    assert app.client.window("main")["maximized"] is False
    assert app.call("plugin:notification|is_permission_granted") is True
    assert app.call("plugin:dialog|open", {"options": {"multiple": True}}) is None
    listener = app.call("plugin:event|listen", {"event": "x", "target": {"kind": "Any"}, "handler": 1})
    assert isinstance(listener, int)


def test_bytes_payload_must_be_base64(app):
    reply = app.client.request({"invoke": "get_os_info", "bytes": "%%%"})
    assert reply.err == "invalid base64 payload"
    # Valid bytes reach the command surface (which knows no such command).
    assert app.invoke("get_os_info", payload=b"\x00\xff").err == "Command get_os_info not found"
