"""The program's windows under a real window manager: the floating progress
window where it belongs with the page's widget in it and the main window
minimized, the way back, the frameless main window's drag, move and maximize
(also two toggles in quick succession), the updates window, and the window
staying responsive while a slow file manager is asked to show a file.
Screenshots of the whole screen go to the artefacts."""
import os

import pytest

from harness import SessionBus, wait_until, write_stub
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


# The title bar's toggle, twice in a row: each toggle followed by the query of
# the state, as the page does it.
TWO_TOGGLES = """
const done = arguments[arguments.length - 1];
const invoke = window.__QUILLET_INTERNALS__.invoke;
(async () => {
  const reports = [];
  for (let i = 0; i < 2; i++) {
    await invoke('app_toggle_maximize', {});
    reports.push(await invoke('app_is_maximized', {}));
  }
  return reports;
})().then(done, (e) => done(String(e)));
"""


def is_maximized(window):
    return "_NET_WM_STATE_MAXIMIZED_VERT" in window["net_state"]


def settled_at(screen, before, x):
    """Moves the main window to X (BEFORE's y) by a request of the test's own,
    which the window manager takes after every request the program made
    before it; answers the window once it is there, restored to BEFORE's size."""
    screen.run("xdotool", "windowmove", before["id"], x, before["y"])
    return screen.wait_window("Quillet", lambda w: (w["x"], w["y"], w["width"], w["height"]) ==
                              (x, before["y"], before["width"], before["height"]) and not is_maximized(w))


def maximize_button(driver):
    return driver.execute("const b = document.querySelector('.title-bar-maximize');"
                          "return [b.title, b.dataset.maximized];")


@pytest.mark.parametrize("theme", ["dark", "light"])
def test_two_quick_toggles_maximize_then_restore(start, lab, artifacts, theme):
    driver = ready(start, theme)
    screen = Screen(lab, driver)
    before = screen.wait_window("Quillet", lambda w: w and w["viewable"] and w["state"] == "Normal")

    # Each toggle reports the state it asked for, before the window manager has
    # carried it out; the second one restores what the first maximized.
    assert driver.execute_async(TWO_TOGGLES) == [True, False]
    settled_at(screen, before, before["x"] + 7)
    assert driver.invoke("app_is_maximized") == ["ok", False]

    # The same through the title bar: its middle button pressed twice in quick
    # succession (two clicks the page handles at once, wherever the window
    # manager has put the button by the second).
    driver.execute("const b = document.querySelector('.title-bar-maximize'); b.click(); b.click();")
    settled_at(screen, before, before["x"])
    driver.wait_for("return document.querySelector('.title-bar-maximize').dataset.maximized === 'false'", 10)
    assert maximize_button(driver) == ["Maximize", "false"]
    screen.snapshot(artifacts / f"title-bar-after-double-press-{theme}.png",
                    (before["x"], before["y"], before["width"], 50))

    # One press by the pointer maximizes, and the button says so.
    box = driver.execute("const r = document.querySelector('.title-bar-maximize').getBoundingClientRect();"
                         "return [r.x + r.width / 2, r.y + r.height / 2];")
    screen.pointer(("mousemove", before["x"] + int(box[0]), before["y"] + int(box[1])), ("click", 1))
    screen.wait_window("Quillet", lambda w: is_maximized(w) and (w["width"], w["height"]) == (SCREEN_W, SCREEN_H))
    driver.wait_for("return document.querySelector('.title-bar-maximize').dataset.maximized === 'true'", 10)
    assert maximize_button(driver) == ["Restore", "true"]
    screen.snapshot(artifacts / f"title-bar-maximized-{theme}.png", (0, 0, SCREEN_W, 50))


# Asks for a reveal and, right behind it, for the window's maximized state (a
# command of the windows' own thread). Answers the reveal's answer and the
# order in which the two answers came.
REVEAL_BESIDE_A_QUERY = """
const done = arguments[arguments.length - 1];
const invoke = window.__QUILLET_INTERNALS__.invoke;
const order = [];
let answer = null;
// Both answers are noted at the same depth of promise handlers, so the order
// noted is the order in which they came.
const reveal = invoke('reveal_file', {path: arguments[0]}).then(
  (v) => { order.push('reveal'); answer = ['ok', v]; },
  (e) => { order.push('reveal'); answer = ['err', String(e)]; });
const query = invoke('app_is_maximized', {}).then(() => order.push('query'), () => order.push('query'));
Promise.all([reveal, query]).then(() => done({answer, order}));
"""


# The program waits 3 s at most for the file manager: one that answers within
# that shows the file; one slower than that is left, and the opener shows the
# folder instead.
@pytest.mark.parametrize("delay, opened", [(2.0, False), (6.0, True)], ids=["slow", "too-slow"])
def test_the_window_answers_while_a_slow_file_manager_is_asked(start, lab, home, delay, opened):
    bus = SessionBus(lab, 1, home / "bus")
    manager = bus.file_manager(delay=delay)
    stubs = home / "bin"
    stubs.mkdir()
    opener = write_stub(stubs, "xdg-open", 'printf "%s\\n" "$@" >> "$0.args"\n')
    runs = opener.with_name("xdg-open.args")
    driver = ready(lambda **kw: start(extra_env={"DBUS_SESSION_BUS_ADDRESS": bus.address,
                                                 "PATH": f"{stubs}:{os.environ['PATH']}"}, **kw))
    report = home / "report.pdf"
    report.write_text("x")

    # A machine so loaded that the windows' thread takes longer than the file
    # manager to answer one query could show the reveal first: asked again.
    for _ in range(3):
        before = len(manager.calls())
        probe = driver.execute_async(REVEAL_BESIDE_A_QUERY, str(report))
        assert probe["answer"] == ["ok", None]
        # A file manager that was left logs the call once it is free again.
        wait_until(lambda: len(manager.calls()) == before + 1, 30, message="the file manager's call")
        if probe["order"] == ["query", "reveal"]:
            break
    assert probe["order"] == ["query", "reveal"], "the query waited for the file manager"
    assert manager.calls()[-1] == {"method": "ShowItems", "uris": [f"file://{report}"], "startup_id": ""}
    if opened:
        wait_until(lambda: runs.exists() and runs.read_text().splitlines()[-1] == str(home), 10,
                   message="the opener on the folder")
    else:
        assert not runs.exists()
