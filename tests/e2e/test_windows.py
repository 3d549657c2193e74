"""The program's windows under a real window manager: the floating progress
window where it belongs with the page's widget in it and the main window
minimized, the way back, the frameless main window's drag, move and maximize,
and the updates window. Screenshots of the whole screen go to the artefacts."""
import pytest

from x_screen import Screen

SCREEN_W, SCREEN_H = 1280, 1024
RELEASE = {"version": "2.0.0", "download_url": "https://10.77.0.2/files/setup.exe", "file_type": "exe",
           "is_force_update": False, "notes": "Faster transfers", "size": "34.5 MB"}


def ready(start, theme=None):
    driver = start(window_manager=True)
    driver.wait_for("return document.readyState === 'complete'")
    if theme:
        # The old document carries a mark; the wait ends in the new one.
        driver.execute("localStorage.setItem('quillet-theme', arguments[0]);"
                       "window.__before_reload = true; location.reload()", theme)
        driver.wait_for("return !window.__before_reload && document.readyState === 'complete'")
    driver.wait_for("return !document.querySelector('.splash-screen, #initial-splash')", 30)
    return driver


def transfer_under_way(driver):
    """The main page follows the floating window: it closes it whenever the main
    window changes while no transfer runs. The progress of a send, as the
    transfer code broadcasts it, makes one run for the page."""
    driver.execute("window.__QUILLET_INTERNALS__.emit('transfer_progress', arguments[0])",
                   {"direction": "send", "filename": "holiday.zip", "pct": 40,
                    "total_bytes": 10_000_000, "transferred_bytes": 4_000_000})


def gone(window):
    return window is None


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_floating_window_opens_at_its_spot_with_the_widget_and_main_minimizes(start, lab, artifacts, theme):
    driver = ready(start, theme)
    screen = Screen(lab, driver)
    screen.wait_window("Quillet", lambda w: w and w["viewable"])
    transfer_under_way(driver)

    assert driver.invoke("show_floating_window") == ["ok", None]
    # Right edge less 150 + 30, 30 below the top, on the 1280x1024 screen at scale 1.
    floating = screen.wait_window("Quillet Progress", lambda w: w and w["viewable"] and
                                  (w["x"], w["y"]) == (SCREEN_W - 180, 30))
    assert (floating["width"], floating["height"]) == (150, 150)
    assert "_NET_WM_STATE_ABOVE" in floating["net_state"]
    assert "_NET_WM_STATE_SKIP_TASKBAR" in floating["net_state"]
    # Frameless: the hints ask for no decorations; neither resized nor maximized.
    assert floating["motif"] and floating["motif"].split(", ")[2] == "0x0"
    assert "_NET_WM_ACTION_RESIZE" not in floating["allowed"]
    assert "_NET_WM_ACTION_MAXIMIZE" not in floating["allowed"]
    main = screen.wait_window("Quillet", lambda w: w and w["state"] == "Iconic")
    assert not main["viewable"]
    assert driver.invoke("plugin:window|outer_position", {"label": "floating"}) == \
        ["ok", {"x": SCREEN_W - 180, "y": 30}]

    # The page has drawn its widget with the progress: the window is not one
    # flat colour. The floating page listens only once it has read the progress
    # held for it, so it is told again on every look until it shows.
    def drawn(_):
        transfer_under_way(driver)
        return screen.snapshot(artifacts / f"floating-window-{theme}.png", (SCREEN_W - 180, 30, 150, 150),
                               zoom=3)["colours"] > 20

    screen.wait_window("Quillet Progress", drawn, timeout=60)
    screen.snapshot(artifacts / f"floating-window-screen-{theme}.png")

    # Back to the main window: the floating one closes.
    assert driver.invoke("restore_main_from_floating") == ["ok", None]
    screen.wait_window("Quillet Progress", gone)
    screen.wait_window("Quillet", lambda w: w and w["viewable"] and w["state"] == "Normal")


def test_focusing_the_main_window_closes_the_floating_one(start, lab):
    driver = ready(start)
    screen = Screen(lab, driver)
    screen.wait_window("Quillet", lambda w: w and w["viewable"])
    transfer_under_way(driver)
    assert driver.invoke("show_floating_window") == ["ok", None]
    screen.wait_window("Quillet Progress", lambda w: w and w["viewable"])
    main = screen.wait_window("Quillet", lambda w: w and w["state"] == "Iconic")
    # The user brings the main window back by the window manager.
    screen.activate(main["id"])
    screen.wait_window("Quillet Progress", gone)
    assert driver.invoke("plugin:window|get_all_windows") == ["ok", ["main"]]


def test_the_frameless_main_window_moves_drags_and_maximizes(start, lab, artifacts):
    driver = ready(start)
    screen = Screen(lab, driver)
    before = screen.wait_window("Quillet", lambda w: w and w["viewable"])

    # move_window_by moves the calling window.
    assert driver.invoke("move_window_by", {"dx": -40, "dy": 25}) == ["ok", None]
    moved = screen.wait_window("Quillet", lambda w: (w["x"], w["y"]) == (before["x"] - 40, before["y"] + 25))

    # A press on the page, then app_start_dragging: the window follows the
    # pointer until the button is released.
    grip = (moved["x"] + 300, moved["y"] + 12)
    screen.pointer(("mousemove", *grip), ("mousedown", 1))
    assert driver.invoke("app_start_dragging") == ["ok", None]
    screen.pointer(("mousemove", grip[0] + 30, grip[1] + 20), ("sleep", 0.2),
                   ("mousemove", grip[0] + 60, grip[1] + 40), ("sleep", 0.2), ("mouseup", 1))
    dragged = screen.wait_window("Quillet", lambda w: (w["x"], w["y"]) == (moved["x"] + 60, moved["y"] + 40))
    assert (dragged["width"], dragged["height"]) == (moved["width"], moved["height"])

    assert driver.invoke("app_is_maximized") == ["ok", False]
    assert driver.invoke("app_toggle_maximize") == ["ok", None]
    screen.wait_window("Quillet", lambda w: (w["width"], w["height"]) == (SCREEN_W, SCREEN_H))
    driver.wait_for("return window.__QUILLET_INTERNALS__.invoke('app_is_maximized', {})", 10)
    screen.snapshot(artifacts / "main-window-maximized.png")
    assert driver.invoke("app_toggle_maximize") == ["ok", None]
    screen.wait_window("Quillet", lambda w: (w["x"], w["y"], w["width"], w["height"]) ==
                       (dragged["x"], dragged["y"], dragged["width"], dragged["height"]))


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_the_updates_window_opens_centred_and_closes(start, lab, artifacts, theme):
    driver = ready(start, theme)
    screen = Screen(lab, driver)
    assert driver.invoke("openUpdateWindow", {"update": RELEASE}) == ["ok", None]
    updates = screen.wait_window("Check Updates", lambda w: w and w["viewable"])
    assert (updates["width"], updates["height"]) == (500, 480)
    # Centred (the window manager's frame may shift it by its title bar).
    assert abs(updates["x"] + 250 - SCREEN_W // 2) <= 2, updates
    assert abs(updates["y"] + 240 - SCREEN_H // 2) <= 40, updates
    # Neither resized nor maximized by the window manager.
    assert "_NET_WM_ACTION_RESIZE" not in updates["allowed"]
    assert "_NET_WM_ACTION_MAXIMIZE" not in updates["allowed"]
    assert "_NET_WM_ACTION_MINIMIZE" in updates["allowed"]
    assert driver.invoke("getPendingUpdate") == ["ok", RELEASE]
    # The page has drawn: its part of the window is not one flat colour.
    screen.wait_window("Check Updates", lambda w: w and screen.snapshot(
        artifacts / f"updates-window-{theme}.png", (w["x"], w["y"], 500, 480))["colours"] > 20)
    # The picture kept shows the window with the window manager's frame.
    screen.snapshot(artifacts / f"updates-window-{theme}.png",
                    (max(0, updates["x"] - 10), max(0, updates["y"] - 40), 520, 530))

    # Opening again raises the one window.
    assert driver.invoke("openUpdateWindow", {"update": None}) == ["ok", None]
    assert driver.invoke("plugin:window|get_all_windows") == ["ok", ["main", "updates"]]
    assert driver.invoke("closeUpdateWindow") == ["ok", None]
    screen.wait_window("Check Updates", gone)
