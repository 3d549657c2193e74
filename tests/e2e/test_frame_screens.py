"""The main window's frame and its history, profile, guide and about screens,
and the floating widget, in the real program's web view: what they show after
a real transfer from a second program, in both themes and at the narrow
breakpoint. Screenshots go to the test artefacts."""
import itertools
import os
import struct
import zlib

import pytest

from connection_steps import Background
from harness import App, Lab

INDEX = "quillet://localhost/index.html"
FLOATING = "quillet://localhost/index.html?window=floating"
_labs = itertools.count(1)


@pytest.fixture
def lab(request):
    """The test's lab (one node unless marked otherwise), named for these tests
    and unique per worker."""
    marker = request.node.get_closest_marker("lab")
    options = {"nodes": 1, **(marker.kwargs if marker else {})}
    with Lab(prefix=f"qi{os.getpid()}fr{next(_labs)}", **options) as the_lab:
        yield the_lab


def ready(driver, theme=None):
    """The main page, loaded afresh in THEME when given, past its splash."""
    driver.wait_for("return document.readyState === 'complete'")
    if theme:
        driver.execute("localStorage.setItem('quillet-theme', arguments[0])", theme)
        driver.navigate(INDEX)
        driver.wait_for("return !!document.querySelector('.main-app')")
    driver.wait_for("return !document.querySelector('.splash-screen, #initial-splash')", 30)


def settle(driver):
    """Waits until the page's transitions have ended and two more frames are
    painted, so a screenshot shows what the page holds."""
    driver.execute_async(
        "const done = arguments[0];"
        "const busy = () => document.getAnimations().some(a => a.playState === 'running'"
        "  && a.effect && a.effect.getTiming().iterations !== Infinity);"
        "const images = () => [...document.images].some(i => !i.complete);"
        "const check = () => busy() || images() ? setTimeout(check, 50)"
        "  : requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
        "check();")


def shot(driver, path):
    settle(driver)
    driver.screenshot(path)


def crop_png(source, target, left, top, width, height):
    """Writes the given part of an 8-bit RGB or RGBA PNG as a PNG of its own."""
    data = source.read_bytes()
    w, h, depth, kind = struct.unpack(">IIBB", data[16:26])
    assert depth == 8 and kind in (2, 6), (depth, kind)
    channels = 3 if kind == 2 else 4
    raw, pos = b"", 8
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        if name == b"IDAT":
            raw += data[pos + 8:pos + 8 + length]
        pos += 12 + length
    raw = zlib.decompress(raw)
    stride = w * channels
    rows, previous = [], bytearray(stride)
    for y in range(h):
        kind_of_filter = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    part = b"".join(b"\0" + row[left * channels:(left + width) * channels] for row in rows[top:top + height])

    def chunk(name, body):
        return struct.pack(">I", len(body)) + name + body + struct.pack(">I", zlib.crc32(name + body))

    target.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0))
                       + chunk(b"IDAT", zlib.compress(part)) + chunk(b"IEND", b""))


def open_tab(driver, tab, screen):
    driver.execute("document.querySelector(`.nav-item[data-tab='${arguments[0]}']`).click()", tab)
    driver.wait_for("return !!document.querySelector(arguments[0])", 10, screen)


def overflow(driver, selector):
    """Elements under SELECTOR wider than the window (an empty list when all fit)."""
    return driver.execute(
        "const w = document.documentElement.clientWidth;"
        "return [...document.querySelectorAll(arguments[0] + ' *')]"
        ".filter(e => e.getBoundingClientRect().right > w + 1 && getComputedStyle(e).position !== 'fixed')"
        ".map(e => e.className.baseVal ?? e.className).slice(0, 5);", selector)


def test_frame_and_info_screens_in_both_themes(start, artifacts):
    driver = start()
    ready(driver)
    # The main window's smallest size, the tightest the screens get.
    size = driver.execute("return [innerWidth, innerHeight]")
    assert size == [1000, 720]
    for theme in ("dark", "light"):
        ready(driver, theme)
        assert driver.execute("return document.documentElement.getAttribute('data-theme')") == theme
        for tab, screen, label in (("history", ".history-screen", "History"), ("profile", ".profile-screen", "Profile"),
                                   ("guide", ".guide-screen", "Guide"), ("about", ".about-screen", "About")):
            open_tab(driver, tab, screen)
            assert driver.execute("return document.querySelector('.title-bar-page').innerText") == label
            if tab == "profile":
                # The program's own answers: the lab address, masked.
                driver.wait_for("return document.querySelector('.profile-row[data-field=ip] .profile-row-value')"
                                ".textContent === '10.77.***.***'")
            assert overflow(driver, screen) == [], (tab, theme)
            shot(driver, artifacts / f"frame-{tab}-{theme}.png")


def test_about_shows_the_programs_version(start):
    driver = start()
    ready(driver)
    version = driver.invoke("appVersion")
    assert version[0] == "ok" and version[1]
    open_tab(driver, "about", ".about-screen")
    driver.wait_for("return document.querySelector('.about-version').textContent === 'Version ' + arguments[0]",
                    10, version[1])


PAGE_EVENTS = """
window.__e2e = [];
const b = window.__QUILLET_INTERNALS__;
for (const name of ['connection_requested', 'transfer_requested', 'transfer_complete'])
  b.listen(name, (e) => window.__e2e.push([e.event, e.payload]));
"""


def page_event(driver, name, timeout=30):
    return driver.wait_for("return (window.__e2e || []).find(e => e[0] === arguments[0]) || null",
                           timeout, name)[1]


@pytest.mark.lab(nodes=2)
def test_history_after_a_real_transfer_from_a_second_program(lab, start, artifacts):
    window = start()
    ready(window)
    window.execute(PAGE_EVENTS)

    peer = App(lab, node=2, env={"COMPUTERNAME": "Peer Laptop"}).start()
    try:
        report = peer.home / "quarterly report.pdf"
        report.write_bytes(os.urandom(300_000))
        request = Background(peer, "request_connection", {"ip": lab.ip(1), "port": 45821, "name": "Peer Laptop",
                                                          "os": "Windows", "mac": "Desktop MAC"})
        asked = page_event(window, "connection_requested")
        assert asked["device_name"] == "Peer Laptop"
        assert window.invoke("accept_connection", {"requestId": asked["request_id"]})[0] == "ok"
        assert request.wait(40).ok == "accepted"

        peer.call("send_files", {"ip": lab.ip(1), "port": 45821, "name": "Peer Laptop",
                                 "filePaths": [str(report)], "transferId": "e2e-1"})
        offer = page_event(window, "transfer_requested")
        assert offer["files"] == [{"name": "quarterly report.pdf", "size": 300_000}]
        assert window.invoke("accept_transfer", {"ip": offer["ip"]})[0] == "ok"
        peer.wait_for_event("transfer_complete", timeout=60)
        page_event(window, "transfer_complete", 60)

        for theme in ("dark", "light"):
            ready(window, theme)
            open_tab(window, "history", ".history-card")
            card = window.execute(
                "const c = document.querySelector('.history-card');"
                "return [c.querySelector('.history-card-title-text').textContent.replace(/\\s+/g, ' ').trim(),"
                " c.querySelector('.history-card-sub').textContent];")
            assert card[0] == "Received from Peer Laptop"
            assert card[1].startswith("1 file • ")
            window.execute("document.querySelector('.history-card-head').click()")
            window.wait_for("return !!document.querySelector('.history-file')")
            row = window.execute(
                "const r = document.querySelector('.history-file');"
                "return [r.querySelector('.history-file-name').textContent, r.querySelector('.history-file-size').textContent,"
                " r.querySelector('.history-status').textContent, r.dataset.kind];")
            assert row == ["quarterly report.pdf", "292.97 KB", "Success", "pdf"]
            assert overflow(window, ".history-screen") == []
            shot(window, artifacts / f"history-after-transfer-{theme}.png")

        # The recorded path is the received file: it exists for the reveal check.
        files = window.invoke("get_session_files", {"sessionId": window.execute(
            "return document.querySelector('.history-card').dataset.id")})[1]
        assert window.invoke("check_file_exists", {"path": files[0]["path"]}) == ["ok", True]
    finally:
        peer.stop()


def bubble_state(driver):
    return driver.execute(
        "const w = document.querySelector('.floating-widget'); const r = w.getBoundingClientRect();"
        "const bg = (e) => getComputedStyle(e).backgroundColor;"
        "return {box: [r.x, r.y, r.width, r.height], size: [innerWidth, innerHeight],"
        " backgrounds: [bg(document.documentElement), bg(document.body), bg(document.getElementById('root'))],"
        " pct: w.querySelector('.floating-pct').innerText.replace(/\\s/g, ''),"
        " badge: w.querySelector('.floating-badge').innerText};")


WATER_AT = """
const c = document.querySelector('.floating-water');
const r = c.width / 140;
const [red, , blue, alpha] = c.getContext('2d').getImageData(70 * r, arguments[0] * r, 1, 1).data;
return alpha === 255 && blue > 150 && red < 40;
"""


def test_floating_widget_page(start, artifacts):
    """The floating page in the program's web view. The window it is shown in
    here is the main one (1000 x 720 at the least), so the 150 x 150 corner
    the floating window would show is also saved on its own."""
    driver = start()
    driver.navigate(FLOATING)
    driver.wait_for("return !!document.querySelector('.floating-widget')")
    state = bubble_state(driver)
    assert state["backgrounds"] == ["rgba(0, 0, 0, 0)"] * 3
    assert state["box"] == [5, 5, 140, 140]
    assert state["pct"] == "0%" and state["badge"] == "Syncing..."

    # Progress reaches the page as the program's event does. The widget shows
    # the progress held for it first and only then listens, so each event is
    # sent again until the page shows it.
    pct = "return document.querySelector('.floating-pct').innerText.replace(/\\s/g, '') === arguments[0]"
    badge = "return document.querySelector('.floating-badge').innerText === arguments[0]"
    driver.emit_until("transfer_progress", {"filename": "holiday-photos-2026.zip", "pct": 63, "direction": "sending",
                                            "transferred_bytes": 63, "total_bytes": 100}, pct, 60, "63%")
    driver.wait_for(WATER_AT, 10, 60)
    assert bubble_state(driver)["badge"] == "Sending..."
    window_shot = artifacts / "floating-page-window.png"
    shot(driver, window_shot)
    # What the floating window of 150 x 150 would show: the top left corner.
    crop_png(window_shot, artifacts / "floating-sending.png", 0, 0, 150, 150)

    # Receiving at 20 %: four fifths of the bubble still full.
    driver.emit_until("transfer_progress", {"filename": "holiday-photos-2026.zip", "pct": 20,
                                            "direction": "receiving"}, badge, 60, "Receiving...")
    driver.wait_for(WATER_AT, 10, 40)
    shot(driver, window_shot)
    crop_png(window_shot, artifacts / "floating-receiving.png", 0, 0, 150, 150)

    driver.emit_until("transfer_progress", {"pct": 100}, badge, 60, "Done")
    shot(driver, window_shot)
    crop_png(window_shot, artifacts / "floating-done.png", 0, 0, 150, 150)
