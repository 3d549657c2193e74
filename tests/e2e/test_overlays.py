"""What lies over the screens of the real window: the splash, the confirm and
alert dialogs with their message lines, the notification cards, and the divider
button under a long history, each in both themes. Every picture is taken with
the page's animations brought to rest, so two builds that style the page alike
give the same pixels; the pictures go to the test artefacts (overlay-*.png)."""
import sqlite3
import time

import pytest

from test_frame_screens import INDEX, open_tab
from test_settings_and_updates import click

THEMES = ("dark", "light")
PLANTED = 25
# A path that exists in no node: showing its folder ends in the "not found" alert.
GONE = "/srv/quillet-e2e/gone"

AT_REST = """
const done = arguments[0];
const images = () => [...document.images].some(i => !i.complete);
const rest = () => {
  if (images()) return setTimeout(rest, 50);
  for (const a of document.getAnimations()) {
    const timing = a.effect ? a.effect.getComputedTiming() : null;
    if (timing && timing.iterations === Infinity) {
      a.pause();
      a.currentTime = 0;
    } else {
      a.finish();
    }
  }
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
};
rest();
"""

# The splash ends itself on a timer the page keeps. A copy of it, put beside it
# while it shows, stays after it has gone; the copy is what is pictured. Its
# fade is set back to the start: the picture is of the splash before it fades.
HOLD_SPLASH = """
const s = document.querySelector('.splash-screen:not([data-held])');
if (!s) return false;
const held = s.cloneNode(true);
held.setAttribute('data-held', 'true');
held.setAttribute('data-fading', 'false');
held.style.opacity = '1';
held.style.pointerEvents = 'auto';
s.after(held);
return true;
"""


def picture(driver, path):
    """Saves what the window shows now. The driver hands over the last frame
    the web view drew, which on a loaded machine can be one from before the
    last change: pictures are taken until two in a row agree."""
    last = None
    for _ in range(30):
        driver.execute_async(AT_REST)
        data = driver.screenshot()
        if data == last:
            path.write_bytes(data)
            return
        last = data
        time.sleep(0.2)
    raise AssertionError(f"the window never showed the same picture twice in a row: {path.name}")


def shoot(driver, artifacts, name, themes=THEMES):
    """Saves the window in the dark and the light theme (the attribute the
    settings screen switches), each once the page is at rest."""
    for theme in themes:
        driver.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
        picture(driver, artifacts / f"overlay-{name}-{theme}.png")
    driver.execute("document.documentElement.setAttribute('data-theme', 'dark')")


def hold_splash(driver):
    """Loads the main page until a copy of its splash has been taken (a loaded
    machine may paint the page too late to meet the splash)."""
    for _ in range(5):
        driver.navigate(INDEX)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if driver.execute(HOLD_SPLASH):
                return
            if driver.execute("return !!document.querySelector('.main-app') && !document.querySelector('.splash-screen')"):
                break
            time.sleep(0.05)
    raise AssertionError("the splash was never seen")


def plant_history(home):
    """Writes PLANTED transfers of one file each into the program's history,
    once the program has made it. Their files are all gone."""
    path = home / ".config" / "Quillet" / "history.db"
    deadline = time.monotonic() + 60
    while True:
        try:
            with sqlite3.connect(path, timeout=10) as db:
                db.execute("SELECT 1 FROM transfers LIMIT 1")
            break
        except sqlite3.Error:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    with sqlite3.connect(path, timeout=10, isolation_level=None) as db:
        for i in range(PLANTED):
            sent = i % 2 == 0
            name = "Lab Laptop" if sent else "Lab Phone"
            db.execute("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status, "
                       "device_ip, device_mac, device_name) VALUES (?,?,?,?,?,?,?,?,?)",
                       (f"t{i:02}", name, "Sent" if sent else "Received", f"Mar {i + 1:2}, 10:{i:02} AM", 1,
                        "Completed", f"10.77.0.{20 + i}", "Unknown MAC", name))
            db.execute("INSERT INTO files (id, transfer_id, filename, size, status, path, duration) "
                       "VALUES (?,?,?,?,?,?,?)",
                       (f"f{i:02}", f"t{i:02}", f"report-{i:02}.pdf", 37_000 * (i + 1), "Success",
                        f"{GONE}/report-{i:02}.pdf", "12s"))


def texts(driver, selector):
    return driver.execute("return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)", selector)


def close_dialog(driver, button):
    click(driver, button)
    driver.wait_for("return !document.querySelector('.modal-overlay')", 10)


# The deletion's card, copied as the splash is (see HOLD_SPLASH).
HOLD_CARD = """
const card = document.querySelector('.notification-success:not([data-held])');
if (!card) return false;
const held = card.cloneNode(true);
held.setAttribute('data-held', 'true');
card.after(held);
return true;
"""

TOASTS = "return [...document.querySelectorAll('.notification-toast')].map(n => [n.className, n.dataset.id])"


@pytest.mark.lab(nodes=1)
def test_splash_dialogs_toasts_and_divider_in_both_themes(start, home, artifacts):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")

    hold_splash(driver)
    driver.wait_for("return !document.querySelector('.splash-screen:not([data-held])')", 30)
    assert texts(driver, ".splash-screen h1") == ["Quillet"]
    shoot(driver, artifacts, "splash")
    driver.execute("document.querySelector('.splash-screen[data-held]').remove()")

    # A history longer than one page ends in the Load More divider.
    plant_history(home)
    open_tab(driver, "history", ".history-card")
    driver.wait_for("return document.querySelectorAll('.history-card').length === 20", 20)
    assert texts(driver, ".divider-button button") == ["Load More"]
    driver.execute("document.querySelector('.divider-button').scrollIntoView({block: 'end'})")
    shoot(driver, artifacts, "divider")
    driver.execute("document.querySelector('.history-list').scrollTop = 0")

    # Two confirmations: a long message that wraps, and a short one.
    click(driver, ".history-clear")
    driver.wait_for("return !!document.querySelector('.confirm-dialog')", 10)
    assert texts(driver, ".confirm-dialog .dialog-title") == ["Clear Transfer History"]
    assert texts(driver, ".confirm-dialog button") == ["Cancel", "Confirm"]
    shoot(driver, artifacts, "confirm-clear")
    close_dialog(driver, ".dialog-cancel")
    click(driver, ".history-card .history-delete")
    driver.wait_for("return !!document.querySelector('.confirm-dialog')", 10)
    assert texts(driver, ".confirm-dialog .message-line") == ["Are you sure you want to delete this history record?"]
    shoot(driver, artifacts, "confirm-delete")
    close_dialog(driver, ".dialog-cancel")

    # Showing the folder of a file that is gone: an alert whose message keeps its
    # blank line, and a card that says the same (pictured once the card has gone).
    click(driver, ".history-card .history-card-head")
    click(driver, ".history-card .history-reveal")
    driver.wait_for("return !!document.querySelector('.alert-dialog')", 10)
    assert texts(driver, ".alert-dialog .message-line") == [
        "The file has been moved or deleted.", "", f"{GONE}/report-24.pdf"]
    assert driver.execute("return document.querySelectorAll('.alert-dialog .message-line')[1].offsetHeight > 10")
    driver.wait_for("return !document.querySelector('.notification-toast')", 20)
    shoot(driver, artifacts, "alert")
    close_dialog(driver, ".dialog-ok")
    click(driver, ".history-card .history-card-head")

    # Notification cards: a request that waits for an answer (its event as the
    # program sends it) above the card of a finished deletion. That one goes by
    # itself after five seconds, sooner than a loaded machine may take the
    # pictures: as with the splash, a copy put beside it stays, and is pictured
    # once the card itself has gone. Should the card go before its copy is made,
    # another deletion brings a new one.
    driver.execute("window.__QUILLET_INTERNALS__.emit('connection_requested', arguments[0])",
                   {"request_id": "e2e-request", "device_name": "Lab Phone", "ip": "10.77.0.9"})
    driver.wait_for("return !!document.querySelector('.notification-request')", 15)
    for _ in range(4):
        driver.wait_for("return !document.querySelector('.notification-success')", 15)
        click(driver, ".history-card .history-delete")
        close_dialog(driver, ".dialog-confirm")
        driver.wait_for("return !!document.querySelector('.notification-success')", 15)
        shown = driver.execute(TOASTS)
        titles = texts(driver, ".notification-title")
        if driver.execute(HOLD_CARD):
            break
    else:
        raise AssertionError("the deletion's card always went before a copy of it was made")
    assert [kind for kind, _ in shown] == ["notification-toast notification-request",
                                           "notification-toast notification-success"]
    assert titles == ["Incoming Connection Request", "Deleted"]
    assert texts(driver, ".notification-request button:not(.notification-close)") == ["Reject", "Accept"]
    driver.wait_for("return !document.querySelector('.notification-success:not([data-held])')", 20)
    shoot(driver, artifacts, "toasts")
    driver.execute("document.querySelector('.notification-success[data-held]').remove()")
    click(driver, ".notification-reject")
    driver.wait_for("return !document.querySelector('.notification-request')", 10)
    driver.wait_for("return !document.querySelector('.notification-toast')", 20)

    # The divider's button lifts under the pointer.
    driver.execute("document.querySelector('.divider-button').scrollIntoView({block: 'end'})")
    driver.hover(".divider-button button")
    driver.wait_for("return getComputedStyle(document.querySelector('.divider-button button')).transform !== 'none'", 10)
    shoot(driver, artifacts, "divider-hover")
