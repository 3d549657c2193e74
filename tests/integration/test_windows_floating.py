"""The floating progress window and moves of the calling window, as the
headless program models its windows: where the window opens (remembered
position, monitor spot, fixed spot), what it is, the main window minimized,
the held progress sent once, and floating_pos.json."""

import json

import pytest

from connection_steps import accepted_peer
from transfer_steps import CHUNK_ACK, FILE_START_ACK, b64, expect_line

OPENING_KEYS = ["direction", "filename", "pct", "total_bytes", "transferred_bytes"]


def pos_file(app):
    return app.data_folder / "floating_pos.json"


def place(window):
    return window["x"], window["y"]


def show(app):
    assert app.call("show_floating_window") is None
    return app.client.window("floating")


def test_opens_framed_as_a_round_progress_bubble_and_minimizes_main(app):
    floating = show(app)
    assert floating == {
        "label": "floating", "url": "index.html?window=floating", "title": "Quillet Progress",
        "visible": True, "minimized": False, "maximized": False, "focused": True,
        # Near the top-right corner of the default 1920x1080 monitor at scale 1.
        "x": 1740, "y": 30, "width": 150, "height": 150,
        "always_on_top": True, "decorations": False, "in_taskbar": False, "transparent": True,
        "shadow": False, "resizable": False, "maximizable": False}
    main = app.client.window("main")
    assert main["minimized"] is True and main["visible"] is True and main["focused"] is False
    # Opening it writes nothing: only a drag is remembered.
    assert not pos_file(app).exists()


@pytest.mark.parametrize("monitor, spot", [
    ("1920x1080@1.5", (1650, 45)),
    ("1920x1080@1.25", (1696, 37)),
    ("1920x1080@1+-1920+0", (-180, 30)),
    ("2560x1440@2+0+1080", (2200, 1140)),
    ("none", (100, 100)),
])
def test_the_monitor_spot(start_app, monitor, spot):
    app = start_app(monitor=monitor)
    assert place(show(app)) == spot


def start_with_pos_file(start_app, content):
    """A program whose data folder holds floating_pos.json with CONTENT."""
    app = start_app(start=False)
    pos_file(app).parent.mkdir(parents=True, exist_ok=True)
    pos_file(app).write_text(content)
    return app.start()


@pytest.mark.parametrize("content, expected", [
    ('{"x":-5,"y":20}', (-5, 20)),
    ('{"y":20,"x":-5,"note":"kept by hand"}', (-5, 20)),
    ("[-5,20]", (-5, 20)),
    # Not positions: the monitor spot, and the file is left as it is.
    ("not json", (1740, 30)),
    ("[1,2,3]", (1740, 30)),
    ("[5]", (1740, 30)),
    ('{"x":2147483648,"y":0}', (1740, 30)),
    ('{"x":1e400,"y":0}', (1740, 30)),
    ('"1740,30"', (1740, 30)),
    ('{"x":1}', (1740, 30)),
])
def test_the_remembered_position_file(start_app, content, expected):
    app = start_with_pos_file(start_app, content)
    assert place(show(app)) == expected
    assert pos_file(app).read_text() == content


def test_a_drag_is_remembered_in_the_run_and_across_runs(start_app):
    app = start_app()
    show(app)
    assert app.call("move_window_by", {"dx": 10, "dy": -4}, window="floating") is None
    assert place(app.client.window("floating")) == (1750, 26)
    assert pos_file(app).read_text() == '{"x":1750,"y":26}'
    # Closed and opened again: back where it was dragged to.
    assert app.call("close_floating_window") is None
    assert app.client.window("floating") is None
    assert place(show(app)) == (1750, 26)
    # A hand-edited file is not read again in this run (the position is cached)...
    pos_file(app).write_text('{"x":1,"y":1}')
    assert place(show(app)) == (1750, 26)
    # ...but a drag replaces it, and the next run starts from there.
    app.call("move_window_by", {"dx": -2000, "dy": 0}, window="floating")
    assert pos_file(app).read_text() == '{"x":-250,"y":26}'
    app.stop()
    later = start_app(home=app.dir)
    assert place(show(later)) == (-250, 26)


def test_a_file_read_once_is_kept_for_the_run(start_app):
    app = start_with_pos_file(start_app, '{"x":300,"y":400}')
    assert place(show(app)) == (300, 400)
    pos_file(app).write_text('{"x":1,"y":2}')
    app.call("close_floating_window")
    assert place(show(app)) == (300, 400)


def test_a_file_that_could_not_be_read_is_read_again(start_app):
    app = start_with_pos_file(start_app, "{broken")
    assert place(show(app)) == (1740, 30)
    pos_file(app).write_text('{"x":300,"y":400}')
    assert place(show(app)) == (300, 400)


def test_moves_of_the_calling_window(app):
    main = app.client.window("main")
    assert app.call("move_window_by", {"dx": -25, "dy": 40}) is None
    moved = app.client.window("main")
    assert place(moved) == (main["x"] - 25, main["y"] + 40)
    # Moving the main window remembers nothing.
    assert not pos_file(app).exists()
    show(app)
    # Sums wrap around as 32-bit integers.
    app.call("move_window_by", {"dx": 2147483647, "dy": 0}, window="floating")
    assert place(app.client.window("floating")) == (1740 + 2147483647 - 2**32, 30)
    assert json.loads(pos_file(app).read_text()) == {"x": 1740 + 2147483647 - 2**32, "y": 30}


def test_move_refusals(app):
    main = app.client.window("main")
    reply = app.invoke("move_window_by", {"dx": 1, "dy": 2}, window="ghost")
    assert reply.err == "window not found: ghost"
    for args in [{"dy": 2}, {"dx": 2147483648, "dy": 0}, {"dx": 1.5, "dy": 0}, {"dx": "1", "dy": 0}]:
        reply = app.invoke("move_window_by", args)
        assert reply.err.startswith("invalid args `dx` for command `move_window_by`: "), (args, reply)
    assert app.client.window("main") == main
    assert not pos_file(app).exists()


def test_showing_again_keeps_one_window_at_the_remembered_place(app):
    show(app)
    app.call("move_window_by", {"dx": 5, "dy": 5}, window="floating")
    assert app.window_event("focus_gained", window="floating").is_ok
    floating = show(app)
    assert [w["label"] for w in app.windows()] == ["main", "floating"]
    assert place(floating) == (1745, 35)
    assert floating["focused"] is True and floating["visible"] is True
    assert app.client.window("main")["minimized"] is True


def test_close_and_restore(app):
    # Nothing to close: still null, and restoring brings main back.
    assert app.call("close_floating_window") is None
    assert app.call("app_minimize") is None
    assert app.call("restore_main_from_floating") is None
    main = app.client.window("main")
    assert (main["minimized"], main["visible"], main["focused"]) == (False, True, True)

    show(app)
    assert app.call("close_floating_window") is None
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.client.window("main")["minimized"] is True  # closing alone leaves main

    show(app)
    assert app.call("restore_main_from_floating") is None
    assert [w["label"] for w in app.windows()] == ["main"]
    main = app.client.window("main")
    assert (main["minimized"], main["visible"], main["focused"]) == (False, True, True)


def test_focusing_main_closes_the_floating_window(app):
    show(app)
    assert app.window_event("focus_gained", window="floating").is_ok
    assert app.window_event("focus_lost").is_ok
    assert app.client.window("floating") is not None
    assert app.window_event("focus_gained").is_ok
    assert app.client.window("floating") is None
    assert app.running


def test_closing_the_floating_window_from_its_page_keeps_the_program(app):
    show(app)
    assert app.call("app_close", window="floating") is None
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.running


def test_no_progress_no_event(app):
    show(app)
    app.client.expect_no_event("transfer_progress", within=1)


def test_the_held_progress_is_sent_once_without_speed_and_eta(lab, app):
    conn = accepted_peer(lab, app)
    conn.send_msg({"type": "transfer_request", "name": "Pixel", "chunk_size": 1048576,
                   "files": [{"name": "album.zip", "size": 100_000}]})
    asked = app.wait_for_event("transfer_requested", timeout=10)
    app.call("accept_transfer", {"ip": asked.payload["ip"]})
    conn.expect("transfer_response", timeout=10)
    conn.send_msg({"type": "file_start", "filename": "album.zip", "filesize": 100_000})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(30_000))})
    expect_line(conn, CHUNK_ACK)
    held = app.call("get_current_transfer_progress")
    assert held is not None and held["filename"] == "album.zip"

    show(app)
    opening = app.wait_for_event("transfer_progress", lambda p: "speed" not in p, timeout=10)
    assert opening.target is None
    assert list(opening.payload) == OPENING_KEYS
    assert opening.payload == {key: held[key] for key in OPENING_KEYS}
    # Once per opening.
    app.client.expect_no_event("transfer_progress", within=1, predicate=lambda p: "speed" not in p)
