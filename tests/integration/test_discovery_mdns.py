"""Discovery over mDNS, in labs with one avahi-daemon per node: the program's
own announcement as another node sees it, two programs that find each other
by mDNS alone and stay listed, services published by other tools, the
withdrawal at shutdown, and a second start that leaves the announcement of
the running program alone."""

import subprocess
import threading
import time

import pytest

from discovery_steps import (PORT, SERVICE_TYPE, TYPE_A, TYPE_PTR, TYPE_SRV, TYPE_TXT,
                             device_id, listed, mdns_records, nearby, wait_listed)
from harness import wait_until


def block_probes_between(lab, a: int, b: int):
    """Probes between nodes A and B fail at once (their host routes become
    prohibit routes); multicast, and with it mDNS, still flows."""
    for here, there in ((a, b), (b, a)):
        lab.run(here, ["ip", "route", "replace", "prohibit", f"{lab.ip(there)}/32"], timeout=10).check_returncode()


class Browse:
    """avahi-browse -rp of the service type running in NODE: its parsed lines
    (new "+", resolved "=", removed "-") as they come."""

    def __init__(self, lab, node: int):
        self.lines = []
        self._proc = lab.spawn(node, ["avahi-browse", "-rp", "_quillet._tcp"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self._proc.stdout:
            self.lines.append(line.rstrip("\n").split(";"))

    def seen(self, kind: str, instance: str) -> list:
        return [f for f in list(self.lines) if f[0] == kind and len(f) > 3 and f[3] == instance]


def resolved_once(lab, node: int, instance: str):
    """avahi-browse -rpt in NODE: the resolved line of INSTANCE, split, or None."""
    out = lab.run(node, ["avahi-browse", "-rpt", "_quillet._tcp"], timeout=20).stdout
    for line in out.splitlines():
        fields = line.split(";")
        if fields[0] == "=" and fields[3] == instance:
            return fields
    return None


def instance_of(app) -> str:
    return "quillet_" + device_id(app).replace("-", "")


def txt_strings(fields) -> set:
    # avahi-browse -p writes the TXT strings quoted, separated by blanks.
    return set(part.strip('"') for part in fields[9].split('" "'))


@pytest.mark.lab(nodes=3, avahi=True)
def test_another_node_sees_the_exact_registration(lab, start_app):
    app = start_app(env={"HOSTNAME": "Office PC 2"}, log="info")
    instance = instance_of(app)
    fields = wait_until(lambda: resolved_once(lab, 3, instance), 60, interval=0.5,
                        message="the program's service resolved in node 3")
    _, interface, protocol, name, service_type, domain, host, address, port, _ = fields
    assert (interface, protocol, name, service_type, domain) == (
        "eth0", "IPv4", instance, "_quillet._tcp", "local")
    assert (host, address, port) == ("office-pc-2.local", "10.77.0.1", str(PORT))
    assert txt_strings(fields) == {f"device_id={device_id(app)}", "name=Office PC 2",
                                   "platform=Desktop", "version=1.1.0", "os=windows",
                                   "mac=Unknown MAC"}
    assert f"Registered mDNS service as {instance}" in app.stderr

    # Times to live as they go on the wire: 120 s for the records naming the
    # host (SRV, A), 4500 s for the others (PTR, TXT).
    full_name = f"{instance}.{SERVICE_TYPE}"

    def answered():
        # A responder may hold back a record it multicast within the last
        # second, and a loaded one answers late: ask again until all four come.
        records = mdns_records(lab, 3, [(SERVICE_TYPE, TYPE_PTR), (full_name, TYPE_SRV),
                                        (full_name, TYPE_TXT), ("office-pc-2.local.", TYPE_A)],
                               source="10.77.0.1")
        return records if {TYPE_PTR, TYPE_SRV, TYPE_TXT, TYPE_A} <= {r["type"] for r in records} else None

    records = wait_until(answered, 60, interval=1.0, message="the program's records from node 3")
    by_type = {}
    unique = {tuple(sorted((k, str(v)) for k, v in r.items())): r for r in records}
    for record in unique.values():
        by_type.setdefault(record["type"], []).append(record)
    ptr = [r for r in by_type.get(TYPE_PTR, []) if r["name"] == SERVICE_TYPE]
    assert [(r["target"], r["ttl"]) for r in ptr] == [(full_name, 4500)]
    srv = [r for r in by_type.get(TYPE_SRV, []) if r["name"] == full_name]
    assert [(r["target"], r["port"], r["priority"], r["weight"], r["ttl"]) for r in srv] == [
        ("office-pc-2.local.", PORT, 0, 0, 120)]
    txt = [r for r in by_type.get(TYPE_TXT, []) if r["name"] == full_name]
    assert [r["ttl"] for r in txt] == [4500]
    a = [r for r in by_type.get(TYPE_A, []) if r["name"] == "office-pc-2.local."]
    assert [(r["address"], r["ttl"]) for r in a] == [("10.77.0.1", 120)]


@pytest.mark.timeout(240)
@pytest.mark.lab(nodes=2, avahi=True)
def test_two_programs_find_each_other_by_mdns_alone_and_stay_listed(lab, start_app):
    block_probes_between(lab, 1, 2)
    alpha = start_app(node=1, env={"HOSTNAME": "Alpha Desk"}, log="info")
    bravo = start_app(node=2, env={"HOSTNAME": "Bravo Desk"}, log="info")
    alpha_id, bravo_id = device_id(alpha), device_id(bravo)

    seen_by_alpha = wait_listed(alpha, "10.77.0.2", timeout=60)
    seen_by_bravo = wait_listed(bravo, "10.77.0.1", timeout=60)
    first_seen = time.monotonic()
    assert seen_by_alpha == {"id": bravo_id, "name": "Bravo Desk", "platform": "Desktop",
                             "ip": "10.77.0.2", "port": PORT, "os": "windows",
                             "mac": "Unknown MAC"}
    assert seen_by_bravo == {"id": alpha_id, "name": "Alpha Desk", "platform": "Desktop",
                             "ip": "10.77.0.1", "port": PORT, "os": "windows",
                             "mac": "Unknown MAC"}
    # Found by mDNS, not by a probe: nothing crossed the blocked routes.
    assert f"Discovered device: quillet_{bravo_id.replace('-', '')}._quillet._tcp.local." in alpha.stderr

    # Announced peers stay listed well past the 26 s expiry, and neither
    # program ever lists itself.
    while time.monotonic() - first_seen < 40:
        for app, other in ((alpha, "10.77.0.2"), (bravo, "10.77.0.1")):
            assert [d["ip"] for d in nearby(app)] == [other]
        time.sleep(2)
    assert "Active mDNS scan requested: browsing for _quillet._tcp.local." in alpha.stderr


@pytest.mark.lab(nodes=3, avahi=True)
def test_services_published_by_other_tools_follow_the_txt_rules(lab, start_app):
    app = start_app(log="info")
    lab.spawn(2, ["avahi-publish", "-s", "Pixel Phone", "_quillet._tcp", "40000",
                  "NAME=Pixel", "device_id=unknown", "os", "Platform=Mobile", "mac=aa:bb:cc"],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bare = lab.spawn(3, ["avahi-publish", "-s", "Bare", "_quillet._tcp", "45821"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    pixel = wait_listed(app, "10.77.0.2", timeout=60)
    assert pixel == {"id": "Pixel_10.77.0.2", "name": "Pixel", "platform": "Mobile",
                     "ip": "10.77.0.2", "port": 40000, "os": "", "mac": "aa:bb:cc"}
    unnamed = wait_listed(app, "10.77.0.3", timeout=60)
    assert unnamed == {"id": "Unknown_Device_10.77.0.3", "name": "Unknown Device",
                       "platform": "Unknown", "ip": "10.77.0.3", "port": PORT, "os": "Unknown",
                       "mac": "Unknown"}

    # A withdrawn service is logged and stays listed until it ages out.
    bare.terminate()
    wait_until(lambda: "Service event removed: _quillet._tcp.local. - Bare._quillet._tcp.local."
               in app.stderr, 30, message="the removal record")
    assert listed(app, "10.77.0.3") == unnamed


@pytest.mark.lab(nodes=2, avahi=True)
def test_closing_the_main_window_withdraws_the_service(lab, app):
    instance = instance_of(app)
    browse = Browse(lab, 2)
    wait_until(lambda: browse.seen("=", instance), 60, message="the service resolved in node 2")
    app.window_event("close_requested", window="main")
    wait_until(lambda: browse.seen("-", instance), 30, message="the service withdrawn")


@pytest.mark.lab(nodes=2, avahi=True)
def test_a_second_start_leaves_the_announcement_alone(lab, app, start_app):
    instance = instance_of(app)
    browse = Browse(lab, 2)
    wait_until(lambda: browse.seen("=", instance), 60, message="the service resolved in node 2")

    second = start_app(home=app.dir, automation=False, start=False, log="info")
    assert second.run_to_end(60) == 0
    time.sleep(3)
    assert browse.seen("-", instance) == []
    assert resolved_once(lab, 2, instance) is not None
    assert app.running
