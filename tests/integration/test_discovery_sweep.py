"""Discovery by the subnet probe sweep, in labs without avahi: two programs
find each other, scripted hosts see exactly the probe line and their answers
are read by the pong rules, a host that never answers does not hold up a scan,
and scan_devices does nothing while a forced update is pending."""

import base64
import json
import time

import pytest

from connection_steps import accepted_peer
from discovery_steps import (PORT, ProbeListener, device_id, listed, nearby, probe_line,
                             wait_listed)
from harness import wait_until


def test_two_programs_find_each_other_by_the_sweep_alone(lab, start_app):
    alpha = start_app(node=1, env={"HOSTNAME": "Alpha Desk"})
    bravo = start_app(node=2, env={"HOSTNAME": "Bravo Desk"})
    alpha_id, bravo_id = device_id(alpha), device_id(bravo)

    # Each finds the other by its own scan and by the other's probe.
    seen_by_alpha = wait_listed(alpha, "10.77.0.2", timeout=40)
    seen_by_bravo = wait_listed(bravo, "10.77.0.1", timeout=40)
    assert seen_by_alpha == {"id": bravo_id, "name": "Bravo Desk", "platform": "Desktop",
                             "ip": "10.77.0.2", "port": PORT, "os": "windows",
                             "mac": "Unknown MAC"}
    assert seen_by_bravo == {"id": alpha_id, "name": "Alpha Desk", "platform": "Desktop",
                             "ip": "10.77.0.1", "port": PORT, "os": "windows",
                             "mac": "Unknown MAC"}
    # Never itself, and nothing else in a lab of two.
    assert [d["ip"] for d in nearby(alpha)] == ["10.77.0.2"]
    assert [d["ip"] for d in nearby(bravo)] == ["10.77.0.1"]
    # No avahi-daemon here: mDNS is off and discovery rests on the sweep.
    for app in (alpha, bravo):
        assert "Failed to create mDNS daemon: Daemon not running" in app.stderr


@pytest.mark.lab(nodes=3)
def test_other_hosts_receive_exactly_the_probe_line(lab, start_app):
    listeners = [ProbeListener(lab, node) for node in (2, 3)]
    app = start_app(env={"HOSTNAME": "Büro PC \"7\""})
    try:
        lines = [listener.wait_for_probe(timeout=15) for listener in listeners]
        expected = probe_line(device_id(app), "Büro PC \"7\"").encode() + b"\n"
        assert lines == [expected, expected]
        # The scan at start, and then one every 12 s: never sooner, and on a
        # loaded machine not much later.
        for listener in listeners:
            wait_until(lambda: len(listener.received()) >= 2, 40, message="the second scan's probe")
        for listener in listeners:
            assert all(line == expected for line in listener.received())
            assert len(listener.received()) == 2, listener.times()
            first, second = listener.times()
            assert 11 <= second - first <= 18
    finally:
        for listener in listeners:
            listener.close()


def pong(**members) -> bytes:
    return (json.dumps({"type": "discovery_pong", **members}) + "\n").encode()


# How a host's answer shows in the device list (None: not listed).
PONG_VARIANTS = [
    ("plain", pong(name="Desk", os="windows", mac="Unknown MAC", device_id="d-desk", port=45821),
     {"id": "d-desk", "name": "Desk", "platform": "Desktop", "port": 45821, "os": "windows",
      "mac": "Unknown MAC"}),
    ("port modulo 65536 and a phone", pong(name="Phone", os="Android 14", mac="aa:bb:cc",
                                           device_id="d-phone", port=70000),
     {"id": "d-phone", "name": "Phone", "platform": "Mobile", "port": 4464, "os": "Android 14",
      "mac": "aa:bb:cc"}),
    ("negative port, no id", pong(name="Tab S8", os="iPadOS", port=-1),
     {"id": "Tab_S8_{ip}", "name": "Tab S8", "platform": "Desktop", "port": 45821,
      "os": "iPadOS", "mac": "Unknown MAC"}),
    ("nothing but the type", pong(port="45821"),
     {"id": "Nearby_Device_{ip}", "name": "Nearby Device", "platform": "Desktop", "port": 45821,
      "os": "Unknown", "mac": "Unknown MAC"}),
    ("ios anywhere", pong(name="Box", os="Bios-Box", device_id="d-box", port=45821.5),
     {"id": "d-box", "name": "Box", "platform": "Mobile", "port": 45821, "os": "Bios-Box",
      "mac": "Unknown MAC"}),
    ("another message", b'{"type":"pong"}\n', None),
    ("not JSON", b"hello there\n", None),
]


@pytest.mark.lab(nodes=len(PONG_VARIANTS) + 1)
def test_answers_are_read_by_the_pong_rules(lab, app):
    listeners = [ProbeListener(lab, node, answer=answer)
                 for node, (_, answer, _) in enumerate(PONG_VARIANTS, start=2)]
    try:
        for listener in listeners:
            listener.wait_for_probe(timeout=15)
        assert app.call("scan_devices") is None
        for node, (what, _, expected) in enumerate(PONG_VARIANTS, start=2):
            ip = lab.ip(node)
            item = listed(app, ip)
            if expected is None:
                assert item is None, what
            else:
                want = {k: (v.format(ip=ip) if isinstance(v, str) else v)
                        for k, v in expected.items()}
                assert item == {**want, "ip": ip}, what
    finally:
        for listener in listeners:
            listener.close()


@pytest.mark.lab(nodes=3)
def test_late_and_silent_hosts_do_not_hold_up_scan_devices(lab, app):
    # The answer comes long after the 0.4 s read limit, so even a program
    # that a loaded machine holds up does not read it in time.
    late = ProbeListener(lab, 2, answer=pong(name="Late", device_id="late"), delay=3.0)
    silent = ProbeListener(lab, 3, answer=None)
    try:
        silent.wait_for_probe(timeout=15)
        late.wait_for_probe(timeout=15)
        for _ in range(3):
            started = time.monotonic()
            assert app.call("scan_devices") is None
            # Ended by the limits, before the late answer and without the
            # silent host's, which never comes.
            assert time.monotonic() - started < 2.9
        # The late answer came after the read limit: never listed.
        assert listed(app, "10.77.0.2") is None
        assert len(silent.received()) >= 4
    finally:
        late.close()
        silent.close()


FORCED = {"version": "9.9.9", "download_url": "https://127.0.0.1:9/q.msi", "file_type": "msi",
          "is_force_update": True}


@pytest.mark.timeout(120)
def test_scan_devices_sends_nothing_while_a_forced_update_is_pending(lab, app):
    listener = ProbeListener(lab, 2, answer=pong(name="Peer", device_id="peer"))
    try:
        listener.wait_for_probe(timeout=15)
        assert app.call("setPendingUpdate", {"update": FORCED}) is None
        # Right after a periodic probe, so the next one is 12 s away.
        count = len(listener.received())
        wait_until_next = listener.times()[-1]
        started = time.monotonic()
        assert app.call("scan_devices") is None
        assert time.monotonic() - started < 2
        time.sleep(max(0.0, wait_until_next + 8 - time.monotonic()))
        assert len(listener.received()) == count
        # The list is empty while the update is pending (the table keeps its entries)...
        assert nearby(app) == []
        # ...and the periodic scan goes on.
        wait_until(lambda: len(listener.received()) > count, 30, message="the periodic probe")
        assert len(listener.received()) == count + 1
        # Lifted: scan_devices probes again and the entry is listed again.
        assert app.call("setPendingUpdate", {"update": None}) is None
        assert app.call("scan_devices") is None
        wait_until(lambda: len(listener.received()) > count + 1, 10, message="the probe of scan_devices")
        assert len(listener.received()) == count + 2
        assert listed(app, "10.77.0.2")["id"] == "peer"
    finally:
        listener.close()


@pytest.mark.timeout(120)
@pytest.mark.lab(nodes=3)
def test_no_probe_while_a_file_is_on_its_way(lab, app):
    listener = ProbeListener(lab, 3, answer=pong(name="Third", device_id="third"))
    try:
        listener.wait_for_probe(timeout=15)
        # A peer in node 2 connects and starts sending a large file: after its
        # first chunk the transfer is below 100 %.
        conn = accepted_peer(lab, app, node=2)
        conn.send_msg({"type": "transfer_request", "name": "Fake Peer",
                       "files": [{"name": "big.bin", "size": 50_000_000}], "chunk_size": None})
        app.wait_for_event("transfer_requested", timeout=10)
        assert app.call("accept_transfer", {"ip": "10.77.0.2"}) is None
        assert conn.expect("transfer_response")["accept"] is True
        conn.send_msg({"type": "file_start", "filename": "big.bin", "filesize": 50_000_000,
                       "sha256": None})
        conn.expect("file_start_ack")
        conn.send_msg({"type": "chunk", "data": base64.b64encode(b"x" * 3000).decode()})
        conn.expect("chunk_ack")
        app.wait_for_event("transfer_progress", lambda p: p["pct"] < 100, timeout=10)

        count = len(listener.received())
        started = time.monotonic()
        assert app.call("scan_devices") is None
        assert time.monotonic() - started < 2
        # Past the next periodic tick: still nothing.
        time.sleep(13)
        assert len(listener.received()) == count

        # The peer cancels: the transfer is over and scans probe again.
        conn.send_msg({"type": "cancel"})
        app.wait_for_event("transfer_cancelled")
        assert app.call("scan_devices") is None
        wait_until(lambda: len(listener.received()) > count, 10, message="the probe of scan_devices")
        assert len(listener.received()) == count + 1
    finally:
        listener.close()
