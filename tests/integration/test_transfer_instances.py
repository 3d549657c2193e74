"""Two real programs in two lab nodes sending to each other over one
connection, both directions at once: every file arrives byte for byte."""

import hashlib
import os
import threading

from connection_steps import Background


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def connect(a, b):
    b.wait_listening(45821)  # b opens its port on its own thread, maybe after it answers us
    request = Background(a, "request_connection",
                         {"ip": b.ip, "port": 45821, "name": "Node A", "os": "Windows", "mac": "Desktop MAC"})
    event = b.wait_for_event("connection_requested", timeout=15)
    b.call("accept_connection", {"requestId": event.payload["request_id"]})
    assert request.wait(40).ok == "accepted"
    a.wait_for_event("device_connected", timeout=10)
    b.wait_for_event("device_connected", timeout=10)


def send(sender, receiver, paths, transfer_id):
    sender.call("send_files", {"ip": receiver.ip, "port": 45821, "name": f"node {sender.node}",
                               "filePaths": [str(p) for p in paths], "transferId": transfer_id})


def accept_offers(app, count):
    for _ in range(count):
        offer = app.wait_for_event("transfer_requested", timeout=20)
        app.call("accept_transfer", {"ip": offer.payload["ip"]})


def test_two_programs_send_to_each_other_byte_for_byte(lab, start_app, tmp_path):
    a = start_app(node=1)
    b = start_app(node=2)
    connect(a, b)

    out_a = tmp_path / "from-a"
    out_b = tmp_path / "from-b"
    out_a.mkdir()
    out_b.mkdir()
    files_a = {"big.bin": os.urandom(7 * 1048576 + 3), "empty.dat": b"", "small.txt": b"small" * 100,
               "\u00e9t\u00e9 2026.jpg": os.urandom(300_000)}
    files_b = {"reply.bin": os.urandom(3 * 1048576), "note.txt": b"from b"}
    for folder, files in ((out_a, files_a), (out_b, files_b)):
        for name, data in files.items():
            (folder / name).write_bytes(data)

    acceptors = [threading.Thread(target=accept_offers, args=(b, 1)),
                 threading.Thread(target=accept_offers, args=(a, 1))]
    for t in acceptors:
        t.start()
    send(a, b, [out_a / n for n in files_a], "a-to-b")
    send(b, a, [out_b / n for n in files_b], "b-to-a")
    for t in acceptors:
        t.join(30)

    # Each side completes its own sending and, separately, the peer's.
    for app in (a, b):
        app.wait_for_event("transfer_complete", timeout=120)
        app.wait_for_event("transfer_complete", timeout=120)
    for name, data in files_a.items():
        assert (b.downloads / "Quillet" / name).read_bytes() == data, name
    for name, data in files_b.items():
        assert (a.downloads / "Quillet" / name).read_bytes() == data, name

    def rows(app):
        out = {}
        for session in app.call("get_history_sessions"):
            names = sorted(f["filename"] for f in app.call("get_session_files", {"sessionId": session["id"]}))
            out[session["direction"]] = names
        return out

    assert rows(a) == {"Sent": sorted(files_a), "Received": sorted(files_b)}
    assert rows(b) == {"Sent": sorted(files_b), "Received": sorted(files_a)}
