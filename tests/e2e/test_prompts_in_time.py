"""Prompts in the real window that must follow the moment, not the time they
came: an offer shown when the network goes leaves with the connection (home,
no prompt left), and a connection prompt that came while nothing ran offers
no Accept once a send to a phone is under way (Accept would drop it), only
Reject and Busy. Screenshots in both themes go to the test artefacts
(offer-then-network-gone-*, prompt-during-send-*)."""
import os

import pytest

from harness import PeerConnection
from scripted_phone import ScriptedPhone
from test_screens import HEIGHT, NARROWEST, screen, shoot

PHONE = "Lab Phone"
ASKER = "Lab Tablet"

ROW = ("[...document.querySelectorAll('.device-row')]"
       ".find(r => r.querySelector('.device-name').textContent === arguments[0])")
PROMPT = ("[...document.querySelectorAll('.notification-toast.notification-request')]"
          ".find(t => t.querySelector('.notification-message').textContent.startsWith(arguments[0]))")
PROMPT_BUTTONS = f"const t = {PROMPT}; return t ? [...t.querySelectorAll('.notification-actions button')].map(b => b.textContent) : null"


def connected_to_phone(start, phone):
    """The program in node 1, connected to the phone by its user."""
    driver = start()
    driver.set_window_rect(NARROWEST, HEIGHT)
    driver.wait_for(f"return !!{ROW}", 60, PHONE)
    driver.wait_for("return !document.querySelector('.splash-screen, #initial-splash')", 30)
    return driver


def click_connect(driver, phone):
    driver.execute(f"{ROW}.querySelector('.device-connect').click()", PHONE)
    phone.wait_connected()
    driver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === 'send'", 30)


def test_an_offer_shown_when_the_network_goes_leaves_with_the_connection(lab, start, artifacts):
    phone = ScriptedPhone(lab, 2, PHONE)
    try:
        driver = connected_to_phone(start, phone)
        click_connect(driver, phone)
        phone.session.send_msg({"type": "transfer_request", "name": PHONE,
                                "files": [{"name": "IMG_2041.jpg", "size": 300_000},
                                          {"name": "voice-note.ogg", "size": 90_000}], "chunk_size": 65536})
        driver.wait_for(f"return !!{PROMPT}", 30, PHONE)

        # The node's only link goes down: the web view hears that the network is gone.
        lab.run(1, ["ip", "link", "set", "eth0", "down"], timeout=30)
        driver.wait_for(f"return !{PROMPT} && document.querySelector('.app-content')"
                        ".getAttribute('data-screen') === 'home'", 30, PHONE)
        # Nothing of the offer is left to answer, and nothing is said of it later.
        assert driver.execute("return document.querySelectorAll('.notification-accept').length") == 0
        assert driver.execute("return !!document.querySelector('.app-sidebar')")
        shoot(driver, artifacts, "offer-then-network-gone", widths=((NARROWEST, ""),))
        titles = driver.execute("return [...document.querySelectorAll('.notification-title')].map(e => e.textContent)")
        assert "Timeout" not in titles and "Incoming Transfer" not in titles, titles
    finally:
        lab.run(1, ["ip", "link", "set", "eth0", "up"], timeout=30)
        phone.close()


@pytest.mark.lab(nodes=3)
def test_a_prompt_from_before_a_send_offers_busy_not_accept_while_it_runs(lab, start, home, artifacts):
    phone = ScriptedPhone(lab, 2, PHONE, ack_delay=0.4)
    asker = None
    try:
        driver = connected_to_phone(start, phone)
        data = os.urandom(40 * 65536)
        path = home / "holiday-photos-from-the-lake.zip"
        path.write_bytes(data)

        # A tablet in node 3 asks to connect while nothing runs.
        asker = PeerConnection(lab.tcp_connect(3, lab.ip(1), 45821))
        asker.send_msg({"type": "connection_request", "name": ASKER, "os": "Android 14", "mac": "aa:bb:cc"})
        driver.wait_for(f"return !!{PROMPT}", 30, ASKER)
        assert driver.execute(PROMPT_BUTTONS, ASKER) == ["Reject", "Accept"]

        # The user connects to the phone and sends it a file; the phone takes it slowly.
        click_connect(driver, phone)
        driver.emit_until("webview:drag-drop", {"type": "over", "paths": [str(path)]},
                          "return !!document.querySelector('.drag-overlay')", 30)
        driver.execute("window.__QUILLET_INTERNALS__.emit('webview:drag-drop', {type: 'drop', paths: [arguments[0]]})",
                       str(path))
        driver.wait_for("return document.querySelectorAll('.file-card').length === 1", 10)
        driver.execute("document.querySelector('.transfer-files').click()")
        driver.wait_for("const c = document.querySelector('.file-card');"
                        "return c && c.getAttribute('data-active') === 'true'", 30)

        # The tablet's prompt now offers what a prompt coming now would.
        assert driver.execute(PROMPT_BUTTONS, ASKER) == ["Reject", "Busy"]
        shoot(driver, artifacts, "prompt-during-send", widths=((NARROWEST, ""),))
        driver.execute(f"{PROMPT}.querySelector('.notification-busy').click()", ASKER)
        answer = asker.expect("connection_response", timeout=30)
        assert answer["accept"] is False and answer["status"] == "busy", answer

        # The phone's transfer went on to its end.
        taken = phone.wait_received()
        assert taken.files == {path.name: data}
        driver.wait_for("return document.querySelectorAll('.file-card').length === 0", 30)
        assert screen(driver) == "send"
    finally:
        if asker:
            asker.close()
        phone.close()


