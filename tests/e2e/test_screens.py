"""The main window as a person uses it: a phone in node 2 shows up in the
device list, the user connects, drops a file on the send screen and sends it,
then accepts the phone's own files on the receive screen. Screenshots of the
home, send and receive screens are saved in both themes."""
import os
import threading
import time

from scripted_phone import ScriptedPhone, push_file
from test_frame_screens import settle
from transfer_steps import FILE_START_ACK, b64, expect_line

PHONE = "Lab Phone"
NARROWEST, HEIGHT = 1000, 760

# The page is driven as a user drives it: through its elements.
ROW = ("[...document.querySelectorAll('.device-row')]"
       ".find(r => r.querySelector('.device-name').textContent === arguments[0])")
LISTED = f"return !!{ROW}"
CONNECT = f"{ROW}.querySelector('.device-connect').click()"


def screen(driver):
    return driver.execute("return document.querySelector('.app-content').getAttribute('data-screen')")


def click(driver, selector):
    driver.execute("document.querySelector(arguments[0]).click()", selector)


def shoot(driver, artifacts, name, widths=((1280, "-wide"), (NARROWEST, ""))):
    """Saves the window in the dark and the light theme (the theme attribute is
    what the settings screen switches), by default at a roomy width and at the
    narrowest the main window allows (its minimum width is 1000 px)."""
    for width, suffix in widths:
        driver.set_window_rect(width, HEIGHT)
        driver.wait_for("return window.innerWidth === arguments[0]", 10, width)
        for theme in ("dark", "light"):
            driver.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
            settle(driver)
            path = artifacts / f"{name}-{theme}{suffix}.png"
            driver.screenshot(path)
            assert path.stat().st_size > 1000
            # Nothing reaches past the window's right edge.
            assert driver.execute("return document.documentElement.scrollWidth <= window.innerWidth"), path.name
    driver.set_window_rect(NARROWEST, HEIGHT)
    driver.execute("document.documentElement.setAttribute('data-theme', 'dark')")


def test_a_phone_is_found_connected_sent_a_file_and_sends_back(lab, start, home, artifacts):
    phone = ScriptedPhone(lab, 2, PHONE, ack_delay=0.4)
    try:
        driver = start()
        driver.set_window_rect(NARROWEST, HEIGHT)
        driver.wait_for("return document.readyState === 'complete'")
        # The native sweep finds the phone; the page's poll lists it.
        driver.wait_for(LISTED, 60, PHONE)
        driver.wait_for("return !document.querySelector('.splash-screen')", 10)
        row = driver.execute(
            "const r = [...document.querySelectorAll('.device-row')][0];"
            "return [r.querySelector('.device-name').textContent, r.querySelector('.device-ip').textContent,"
            " r.querySelector('.badge-os') && r.querySelector('.badge-os').textContent]")
        assert row == [PHONE, "10.77.***.***", "Android 14"]
        shoot(driver, artifacts, "home")

        driver.execute(CONNECT, PHONE)
        phone.wait_connected()
        driver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === 'send'", 20)
        assert phone.requests[0]["os"] == "Windows" and phone.requests[0]["mac"] == "Desktop MAC"

        # A file dropped on the window: the shell reports its path. The send
        # screen listens some time after it shows: the drag is reported over
        # the window until the page shows that it hears it, then dropped once.
        data = os.urandom(40 * 65536)
        path = home / "holiday-photos-from-the-lake.zip"
        path.write_bytes(data)
        driver.emit_until("webview:drag-drop", {"type": "over", "paths": [str(path)]},
                          "return !!document.querySelector('.drag-overlay')", 30)
        driver.execute("window.__QUILLET_INTERNALS__.emit('webview:drag-drop', {type: 'drop', paths: [arguments[0]]})", str(path))
        driver.wait_for("return document.querySelectorAll('.file-card').length === 1", 10)
        assert driver.execute("return document.querySelector('.file-card-size').textContent") == "2.5 MB"
        shoot(driver, artifacts, "send")

        click(driver, ".transfer-files")
        # Mid-transfer: the phone acknowledges slowly.
        driver.wait_for("const c = document.querySelector('.file-card');"
                        "return c && c.getAttribute('data-active') === 'true'", 30)
        shoot(driver, artifacts, "sending")
        taken = phone.wait_received()
        assert taken.files == {path.name: data}
        # Done: the list empties and the connection stays for the next files.
        driver.wait_for("return document.querySelectorAll('.file-card').length === 0", 30)
        assert screen(driver) == "send"

        # The phone sends two files back; the user accepts its offer.
        first, second = os.urandom(3 * 65536), os.urandom(8 * 65536)
        conn_ready = {}

        def offer():
            conn_ready["conn"] = phone.offer([("IMG_2041.jpg", first), ("voice-note.ogg", second)])

        offering = threading.Thread(target=offer, daemon=True)
        offering.start()
        driver.wait_for("return !!document.querySelector('.notification-accept')", 30)
        click(driver, ".notification-accept")
        offering.join(60)
        conn = conn_ready["conn"]
        driver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === 'receive'", 20)
        push_file(conn, "IMG_2041.jpg", first, piece=65536)
        # Half of the second file, paced so that the program reports progress, then a pause for the screenshot.
        conn.send_msg({"type": "file_start", "filename": "voice-note.ogg", "filesize": len(second)})
        expect_line(conn, FILE_START_ACK)
        for at in range(0, len(second) // 2, 65536):
            conn.send_msg({"type": "chunk", "data": b64(second[at:at + 65536])})
            conn.expect("chunk_ack", timeout=10)
            time.sleep(0.3)
        driver.wait_for("const p = [...document.querySelectorAll('.file-card-pct')].map(e => parseInt(e.textContent));"
                        "return p.length === 2 && p[0] === 100 && p[1] > 0 && p[1] < 100", 20)
        assert driver.execute("return [...document.querySelectorAll('.file-card-status')].map(e => e.textContent)") == [
            "Completed", "Receiving..."]
        shoot(driver, artifacts, "receive")
        for at in range(len(second) // 2, len(second), 65536):
            conn.send_msg({"type": "chunk", "data": b64(second[at:at + 65536])})
            conn.expect("chunk_ack", timeout=10)
        conn.send_msg({"type": "file_end"})
        conn.expect("file_end_ack", timeout=10)
        conn.send_msg({"type": "complete"})
        driver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === 'send'", 30)
    finally:
        phone.close()
