"""The updates window and the frameless main window's title-bar commands, as
the headless program models its windows."""

import pytest

RELEASE = {"version": "2.0.0", "download_url": "https://10.77.0.2/files/setup.exe", "file_type": "exe",
           "is_force_update": False, "notes": "Faster transfers", "size": "34.5 MB"}
LATER = {**RELEASE, "version": "2.0.1", "size": None, "notes": None}


def test_first_open_keeps_the_release_and_opens_a_centred_window_silently(app):
    assert app.call("openUpdateWindow", {"update": RELEASE}) is None
    assert app.call("getPendingUpdate") == RELEASE
    updates = app.client.window("updates")
    assert updates == {
        "label": "updates", "url": "update.html", "title": "Check Updates",
        "visible": True, "minimized": False, "maximized": False, "focused": True,
        "x": (1920 - 500) // 2, "y": (1080 - 480) // 2, "width": 500, "height": 480,
        "always_on_top": False, "decorations": True, "in_taskbar": True, "transparent": False,
        "shadow": True, "resizable": False, "maximizable": False}
    # The new page reads the pending update itself.
    app.client.expect_no_event("update-info-changed", within=1)


def test_centred_on_a_scaled_monitor(start_app):
    app = start_app(monitor="2560x1440@1.5")
    app.call("openUpdateWindow", {"update": RELEASE})
    updates = app.client.window("updates")
    assert (updates["width"], updates["height"]) == (750, 720)
    assert (updates["x"], updates["y"]) == ((2560 - 750) // 2, (1440 - 720) // 2)


def test_an_open_window_is_raised_and_alone_told_of_the_new_release(app):
    app.call("openUpdateWindow", {"update": RELEASE})
    app.call("show_floating_window")
    assert app.call("app_minimize", window="updates") is None
    assert app.client.window("updates")["minimized"] is True

    assert app.call("openUpdateWindow", {"update": LATER}) is None
    updates = app.client.window("updates")
    assert (updates["visible"], updates["minimized"], updates["focused"]) == (True, False, True)
    changed = app.wait_for_event("update-info-changed", timeout=10)
    assert changed.target == "updates"
    assert changed.payload == LATER
    assert app.call("getPendingUpdate") == LATER
    app.client.expect_no_event("update-info-changed", within=1)
    assert [w["label"] for w in app.windows()] == ["main", "updates", "floating"]


def test_null_raises_without_event_and_keeps_the_pending_release(app):
    app.call("setPendingUpdate", {"update": RELEASE})
    app.call("openUpdateWindow", {"update": None})
    assert app.call("openUpdateWindow", {}) is None
    assert app.client.window("updates")["focused"] is True
    app.client.expect_no_event("update-info-changed", within=1)
    assert app.call("getPendingUpdate") == RELEASE


@pytest.mark.parametrize("update, why", [
    ({"version": "2.0.0"}, "missing field `download_url`"),
    ("2.0.0", 'invalid type: string "2.0.0"'),
    ({**RELEASE, "size": 34}, "invalid type: integer `34`"),
])
def test_an_update_that_is_not_a_release_changes_nothing(app, update, why):
    reply = app.invoke("openUpdateWindow", {"update": update})
    assert reply.err.startswith("invalid args `update` for command `openUpdateWindow`: "), reply.err
    assert why in reply.err, reply.err
    assert app.client.window("updates") is None
    assert app.call("getPendingUpdate") is None


def test_close_update_window(app):
    assert app.call("closeUpdateWindow") is None  # none open
    app.call("openUpdateWindow", {"update": RELEASE})
    assert app.call("closeUpdateWindow", window="updates") is None
    assert app.client.window("updates") is None
    assert app.running
    # Opened again after closing: a new window.
    app.call("openUpdateWindow", {"update": None})
    assert app.client.window("updates") is not None


def test_toggle_maximize_twice_and_the_maximized_query(app):
    before = app.client.window("main")
    assert app.call("app_is_maximized") is False
    assert app.call("app_toggle_maximize") is None
    maximized = app.client.window("main")
    assert maximized["maximized"] is True
    assert (maximized["x"], maximized["y"], maximized["width"], maximized["height"]) == (0, 0, 1920, 1080)
    assert app.call("app_is_maximized") is True
    app.call("app_toggle_maximize")
    assert app.client.window("main") == before
    assert app.call("app_is_maximized") is False


def test_title_bar_commands_act_on_the_calling_window(app):
    app.call("openUpdateWindow", {"update": RELEASE})
    assert app.call("app_toggle_maximize", window="updates") is None
    assert app.call("app_is_maximized", window="updates") is True
    assert app.call("app_is_maximized") is False
    assert app.call("app_start_dragging") is None
    assert app.call("app_minimize", window="updates") is None
    assert app.client.window("main")["minimized"] is False
    assert app.call("app_close", window="updates") is None
    assert [w["label"] for w in app.windows()] == ["main"]
    assert app.running


def test_app_close_from_main_is_the_main_windows_close(app):
    app.call("show_floating_window")
    assert app.call("app_close") is None
    # The floating window keeps the program running until it closes too.
    assert [w["label"] for w in app.windows()] == ["floating"]
    assert app.running
    app.call("app_close", window="floating")
    assert app.wait(10) == 0
