"""Two real programs in two lab nodes sending to each other over one
connection, both directions at once: every file arrives byte for byte."""

import hashlib
import os
import threading

from transfer_steps import accept_offers, connect_programs, send_between


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def test_two_programs_send_to_each_other_byte_for_byte(lab, start_app, tmp_path):
    a = start_app(node=1)
    b = start_app(node=2)
    connect_programs(a, b)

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
    send_between(a, b, [out_a / n for n in files_a], "a-to-b")
    send_between(b, a, [out_b / n for n in files_b], "b-to-a")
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
