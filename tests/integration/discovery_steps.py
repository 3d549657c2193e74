"""Steps shared by the discovery tests: reading the device list, the program's
own identity, scripted peers that answer (or ignore) the subnet probe, and a
small mDNS client that reads the records a node announces.

Node 1 runs the program (10.77.0.1) unless a test says otherwise.
"""

import socket
import struct
import threading
import time
from pathlib import Path

from harness import wait_until

PORT = 45821
SERVICE_TYPE = "_quillet._tcp.local."


def nearby(app) -> list:
    return app.call("get_nearby_devices")


def listed(app, ip: str):
    """The device-list item with this address, or None."""
    return next((d for d in nearby(app) if d["ip"] == ip), None)


def wait_listed(app, ip: str, timeout: float = 30.0, check=None) -> dict:
    """Polls the device list (as the page does, a bit faster) until an item with
    this address shows up (and satisfies CHECK)."""
    def found():
        item = listed(app, ip)
        return item if item and (check is None or check(item)) else None
    return wait_until(found, timeout, interval=0.2, message=f"{ip} in get_nearby_devices")


def device_id(app, timeout: float = 15.0) -> str:
    """The program's device id, once it has made one."""
    path = Path(app.data_folder) / "device_id.txt"
    return wait_until(lambda: path.exists() and path.read_text().strip(), timeout,
                      message="device_id.txt")


def probe_line(device_id_text: str, name: str) -> str:
    """The subnet probe exactly as it goes on the wire (without its line feed)."""
    import json
    return json.dumps({"device_id": device_id_text, "mac": "Unknown MAC", "name": name,
                       "os": "windows", "port": PORT, "type": "discovery_ping"},
                      separators=(",", ":"), ensure_ascii=False)


class ProbeListener:
    """A scripted host in NODE listening on the peer port: it records the raw
    bytes of every connection's first line (with arrival times) and answers
    with ANSWER (bytes) after DELAY seconds, or never when ANSWER is None."""

    def __init__(self, lab, node: int, answer=None, delay: float = 0.0, port: int = PORT):
        self.answer = answer
        self.delay = delay
        self.lines = []   # (monotonic time, raw first line)
        self._held = []
        self._lock = threading.Lock()
        self._sock = lab.tcp_listen(node, port)
        self._sock.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                conn, _ = self._sock.accept()
            except (socket.timeout, OSError):
                continue
            threading.Thread(target=self._handle, args=(conn,), daemon=True).start()

    def _handle(self, conn):
        conn.settimeout(5)
        data = b""
        try:
            while b"\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        with self._lock:
            self.lines.append((time.monotonic(), data))
        if self.answer is None:
            self._held.append(conn)   # accepted, never answered, kept open
            return
        time.sleep(self.delay)
        try:
            conn.sendall(self.answer)
        except OSError:
            pass
        conn.close()

    def received(self) -> list:
        with self._lock:
            return [line for _, line in self.lines]

    def times(self) -> list:
        with self._lock:
            return [t for t, _ in self.lines]

    def wait_for_probe(self, timeout: float = 20.0) -> bytes:
        return wait_until(lambda: self.received() and self.received()[0], timeout,
                          message="a probe")

    def close(self):
        self._stop.set()
        self._thread.join(2)
        self._sock.close()
        for conn in self._held:
            conn.close()


# ---- a minimal mDNS client ---------------------------------------------------

TYPE_A, TYPE_PTR, TYPE_TXT, TYPE_SRV, TYPE_ANY = 1, 12, 16, 33, 255
MDNS_GROUP = "224.0.0.251"


def _encode_name(name: str) -> bytes:
    out = b""
    for label in name.rstrip(".").split("."):
        raw = label.encode()
        out += bytes([len(raw)]) + raw
    return out + b"\x00"


def _decode_name(packet: bytes, offset: int):
    labels, jumped, end = [], False, offset
    while True:
        length = packet[offset]
        if length & 0xC0 == 0xC0:
            pointer = ((length & 0x3F) << 8) | packet[offset + 1]
            if not jumped:
                end = offset + 2
            offset, jumped = pointer, True
            continue
        if length == 0:
            if not jumped:
                end = offset + 1
            return ".".join(labels) + ".", end
        labels.append(packet[offset + 1:offset + 1 + length].decode(errors="replace"))
        offset += 1 + length


def parse_records(packet: bytes) -> list:
    """Every resource record of an mDNS message: dicts with name, type, ttl and
    the decoded data (PTR/SRV target, TXT strings, A address, SRV port)."""
    _, _, qd, an, ns, ar = struct.unpack("!6H", packet[:12])
    offset = 12
    for _ in range(qd):
        _, offset = _decode_name(packet, offset)
        offset += 4
    records = []
    for _ in range(an + ns + ar):
        name, offset = _decode_name(packet, offset)
        rtype, _, ttl, length = struct.unpack("!HHIH", packet[offset:offset + 10])
        offset += 10
        data = packet[offset:offset + length]
        record = {"name": name, "type": rtype, "ttl": ttl}
        if rtype == TYPE_PTR:
            record["target"], _ = _decode_name(packet, offset)
        elif rtype == TYPE_SRV:
            record["priority"], record["weight"], record["port"] = struct.unpack("!3H", data[:6])
            record["target"], _ = _decode_name(packet, offset + 6)
        elif rtype == TYPE_TXT:
            strings, i = [], 0
            while i < len(data):
                strings.append(data[i + 1:i + 1 + data[i]])
                i += 1 + data[i]
            record["txt"] = strings
        elif rtype == TYPE_A:
            record["address"] = socket.inet_ntoa(data)
        records.append(record)
        offset += length
    return records


def mdns_records(lab, node: int, names_and_types, source: str, wait: float = 5.0) -> list:
    """Asks the lab's multicast group, from NODE, for NAMES_AND_TYPES (a list of
    (name, type)) with an ordinary multicast query from port 5353, so the
    answers carry their full times to live; returns the records that SOURCE
    sent back within WAIT seconds (a loaded daemon may answer late)."""
    sock = lab.socket(node, socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        sock.bind(("", 5353))
        membership = socket.inet_aton(MDNS_GROUP) + socket.inet_aton(lab.ip(node))
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(lab.ip(node)))
        query = struct.pack("!6H", 0, 0, len(names_and_types), 0, 0, 0)
        for name, rtype in names_and_types:
            query += _encode_name(name) + struct.pack("!HH", rtype, 1)
        sock.sendto(query, (MDNS_GROUP, 5353))
        records = []
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                packet, (sender, _) = sock.recvfrom(9000)
            except socket.timeout:
                break
            flags = struct.unpack("!H", packet[2:4])[0]
            if sender == source and flags & 0x8000:   # responses only
                records += parse_records(packet)
        return records
    finally:
        sock.close()
