"""The program receiving files from a scripted peer: the lines it answers, the
files it writes under Downloads/Quillet, the events and the history."""

import os
import time
import uuid

import pytest

from connection_steps import accepted_peer
from transfer_steps import (CANCEL, CHUNK_ACK, FILE_END_ACK, FILE_START_ACK, b64, expect_line, expect_quiet,
                            history, offer, partials, push_file, read_line, sha)


def folder(app):
    return app.downloads / "Quillet"


def test_one_file_line_by_line_with_event_and_history(lab, app):
    conn = accepted_peer(lab, app)
    offered = offer(conn, app, [("hello.txt", b"hello world")], name="Pixel 8")
    assert set(offered) == {"request_id", "device_name", "files", "chunk_size", "ip"}
    assert offered["device_name"] == "Pixel 8" and offered["ip"] == "10.77.0.2"
    assert offered["files"] == [{"name": "hello.txt", "size": 11}] and offered["chunk_size"] == 1048576
    uuid.UUID(offered["request_id"])

    conn.send_msg({"type": "file_start", "filename": "hello.txt", "filesize": 11})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(b"hello world")})
    expect_line(conn, CHUNK_ACK)
    conn.send_msg({"type": "file_end", "sha256": sha(b"hello world")})
    expect_line(conn, FILE_END_ACK)
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    expect_quiet(conn)  # complete is not answered

    assert (folder(app) / "hello.txt").read_bytes() == b"hello world"
    [(session, files)] = history(app)
    assert (session["direction"], session["target_device"], session["total_files"], session["status"]) == \
        ("Received", "Pixel 8", 1, "Completed")
    assert session["device_ip"] == "10.77.0.2" and session["device_mac"] is None
    assert [(f["filename"], f["size"], f["status"], f["path"]) for f in files] == \
        [("hello.txt", 11, "Success", str(folder(app) / "hello.txt"))]
    assert app.call("get_current_transfer_progress") is None


def test_several_files_an_empty_one_and_one_of_exactly_one_chunk(lab, app):
    files = [("multi.bin", os.urandom(200_000)), ("empty.txt", b""), ("one.bin", os.urandom(65536))]
    conn = accepted_peer(lab, app)
    offer(conn, app, files)
    for name, data in files:
        push_file(conn, name, data, piece=65536)
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    for name, data in files:
        assert (folder(app) / name).read_bytes() == data
    [(session, rows)] = history(app)
    assert session["total_files"] == 3
    assert [(r["filename"], r["size"]) for r in rows] == [(n, len(d)) for n, d in files]


def test_digest_mismatch_removes_the_file(lab, app):
    data = b"some file content"
    cases = [("corrupt.bin", sha(b"other content"), False), ("upper.bin", sha(data).upper(), False),
             ("nodigest.bin", None, True), ("right.bin", sha(data), True)]
    conn = accepted_peer(lab, app)
    offer(conn, app, [(n, data) for n, _, _ in cases])
    for name, digest, _ in cases:
        push_file(conn, name, data, digest=digest)  # every file is acknowledged, kept or not
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    for name, _, kept in cases:
        assert (folder(app) / name).exists() == kept, name
    [(session, rows)] = history(app)
    assert [r["filename"] for r in rows] == ["nodigest.bin", "right.bin"]
    assert "Checksum mismatch for upper.bin" in app.stderr


def test_strict_base64_refusals_are_acknowledged_and_the_file_fails_its_digest(lab, app):
    data = b"ABC"
    refused = ["QUJD\n", "QUJ", "QU=D", "QUJ=", " QUJD", "QUJD ", "QU\nJD", "QUJ-", "Q\u00e9JD", "QUJD===="]
    conn = accepted_peer(lab, app)
    offer(conn, app, [("strict.bin", data)])
    conn.send_msg({"type": "file_start", "filename": "strict.bin", "filesize": 3})
    expect_line(conn, FILE_START_ACK)
    for text in refused:
        conn.send_msg({"type": "chunk", "data": text})
        expect_line(conn, CHUNK_ACK)
    conn.send_msg({"type": "file_end", "sha256": sha(data)})
    expect_line(conn, FILE_END_ACK)
    assert not (folder(app) / "strict.bin").exists()
    assert app.stderr.count("Base64 chunk decode error for strict.bin") == len(refused)


def test_names_that_would_leave_the_download_folder_touch_nothing_outside(lab, app):
    outside = app.home / "outside"
    outside.mkdir()
    (outside / "victim.txt").write_text("keep me")
    folder(app).mkdir(parents=True)
    os.symlink(outside / "victim.txt", folder(app) / "planted")
    os.symlink(outside, folder(app) / "planted-dir")
    escape = f"/tmp/quillet-escape-{uuid.uuid4()}"
    names = ["../outside/victim.txt", "../../escape.txt", escape, "..", ".", "", "missing/sub.txt",
             "planted", "planted-dir/victim.txt", "planted-dir/new.txt", "a/../../victim.txt",
             ".quillet-partial-0123456789abcdef-x"]

    conn = accepted_peer(lab, app)
    offer(conn, app, [(n, b"evil") for n in names])
    for name in names:
        conn.send_msg({"type": "file_start", "filename": name, "filesize": 4})
        expect_line(conn, CANCEL)
        app.wait_for_event("transfer_cancelled")
        conn.send_msg({"type": "chunk", "data": b64(b"evil")})
        expect_line(conn, CANCEL)  # no file open: refused again, nothing written
        conn.send_msg({"type": "file_end", "sha256": sha(b"evil")})
        expect_line(conn, FILE_END_ACK)
    assert (outside / "victim.txt").read_text() == "keep me"
    assert sorted(os.listdir(outside)) == ["victim.txt"]
    assert not os.path.exists(escape) and not (app.home / "escape.txt").exists()
    assert os.path.islink(folder(app) / "planted")
    assert sorted(os.listdir(folder(app))) == ["planted", "planted-dir"]
    assert "Failed to create destination file" in app.stderr


def test_file_data_without_an_accepted_offer_is_answered_with_cancel(lab, app):
    conn = accepted_peer(lab, app)
    conn.send_msg({"type": "file_start", "filename": "sneaky.txt", "filesize": 4})
    expect_line(conn, CANCEL)
    conn.send_msg({"type": "chunk", "data": b64(b"data")})
    expect_line(conn, CANCEL)
    # A refused offer opens nothing either.
    offer(conn, app, [("sneaky.txt", b"data")], accept=False)
    app.call("reject_transfer", {"ip": "10.77.0.2"})
    expect_line(conn, '{"type":"transfer_response","accept":false,"chunk_size":null}')
    conn.send_msg({"type": "file_start", "filename": "sneaky.txt", "filesize": 4})
    expect_line(conn, CANCEL)
    assert not (folder(app) / "sneaky.txt").exists()
    app.client.expect_no_event("transfer_progress", within=0.5)


def test_peer_cancel_mid_file_removes_the_partial_file_only(lab, app):
    conn = accepted_peer(lab, app)
    offer(conn, app, [("done.txt", b"done"), ("partial.bin", bytes(100_000))])
    push_file(conn, "done.txt", b"done")
    conn.send_msg({"type": "file_start", "filename": "partial.bin", "filesize": 100_000})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(30_000))})
    expect_line(conn, CHUNK_ACK)
    [partial] = partials(folder(app))  # written under a temporary name until it is whole
    assert partial.endswith("-partial.bin") and not (folder(app) / "partial.bin").exists()
    conn.send_msg({"type": "cancel"})
    app.wait_for_event("transfer_cancelled", timeout=10)
    expect_quiet(conn)  # nothing is written back
    assert not (folder(app) / "partial.bin").exists() and partials(folder(app)) == []
    assert (folder(app) / "done.txt").read_bytes() == b"done"
    assert app.call("get_current_transfer_progress") is None
    # The cancelled transfer's intact file never reaches the history, not even
    # with a later transfer.
    offer(conn, app, [("later.txt", b"later")])
    push_file(conn, "later.txt", b"later")
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    [(session, rows)] = history(app)
    assert [r["filename"] for r in rows] == ["later.txt"]


def test_program_cancels_mid_file(lab, app):
    conn = accepted_peer(lab, app)
    offer(conn, app, [("big.bin", bytes(1_000_000))])
    conn.send_msg({"type": "file_start", "filename": "big.bin", "filesize": 1_000_000})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(100_000))})
    expect_line(conn, CHUNK_ACK)
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    expect_line(conn, CANCEL)
    app.wait_for_event("transfer_cancelled", timeout=10)
    assert not (folder(app) / "big.bin").exists()
    assert app.call("get_current_transfer_progress") is None
    # Data that still arrives for the cancelled transfer is refused.
    conn.send_msg({"type": "chunk", "data": b64(bytes(100))})
    expect_line(conn, CANCEL)


def test_unfinished_file_is_removed_by_the_next_file_start_and_by_complete(lab, app):
    conn = accepted_peer(lab, app)
    offer(conn, app, [("first.bin", bytes(10)), ("second.bin", bytes(10))])
    conn.send_msg({"type": "file_start", "filename": "first.bin", "filesize": 10})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(5))})
    expect_line(conn, CHUNK_ACK)
    conn.send_msg({"type": "file_start", "filename": "second.bin", "filesize": 10})
    expect_line(conn, FILE_START_ACK)
    assert not (folder(app) / "first.bin").exists()
    conn.send_msg({"type": "chunk", "data": b64(bytes(5))})
    expect_line(conn, CHUNK_ACK)
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    assert not (folder(app) / "second.bin").exists()
    assert history(app) == []


def test_receiving_progress_is_throttled_and_reports_both_ends(lab, app):
    data = os.urandom(300 * 1024)
    conn = accepted_peer(lab, app)
    offer(conn, app, [("progress.bin", data)])
    start_index = len(app.client.events)
    started = time.monotonic()
    push_file(conn, "progress.bin", data, piece=1024)  # 300 quick chunks
    elapsed = time.monotonic() - started
    # Events reach the client on their own stream: wait for the last one.
    app.wait_for_event("transfer_progress", lambda p: p["pct"] == 100, timeout=10)
    progress = [e.payload for e in app.client.events[start_index:] if e.name == "transfer_progress"]
    assert progress[0] == {"direction": "receiving", "eta": "0s", "filename": "progress.bin", "pct": 0,
                           "speed": "0 B/s", "total_bytes": len(data), "transferred_bytes": 0}
    assert progress[-1]["pct"] == 100 and progress[-1]["transferred_bytes"] == len(data)
    middle = [p for p in progress if 0 < p["pct"] < 100]
    assert len(middle) <= elapsed / 0.1 + 1, (len(middle), elapsed)
    assert all(p["direction"] == "receiving" for p in progress)
    assert [p["transferred_bytes"] for p in middle] == sorted(p["transferred_bytes"] for p in middle)
    assert app.call("get_current_transfer_progress")["pct"] == 100


def test_peer_leaving_mid_file_removes_it_and_clears_the_progress(lab, app):
    conn = accepted_peer(lab, app)
    offer(conn, app, [("left.bin", bytes(100_000))])
    conn.send_msg({"type": "file_start", "filename": "left.bin", "filesize": 100_000})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(10_000))})
    expect_line(conn, CHUNK_ACK)
    assert app.call("get_current_transfer_progress") is not None
    conn.close()
    app.wait_for_event("transfer_cancelled", timeout=10)
    app.wait_for_event("connection_lost", timeout=10)
    assert not (folder(app) / "left.bin").exists()
    assert app.call("get_current_transfer_progress") is None


@pytest.mark.parametrize("ending", ["exit_app", "terminate"])
def test_a_file_being_received_when_the_program_ends_is_removed(lab, app, ending):
    conn = accepted_peer(lab, app)
    offer(conn, app, [("done.txt", b"done"), ("cut.bin", bytes(100_000))])
    push_file(conn, "done.txt", b"done")
    conn.send_msg({"type": "file_start", "filename": "cut.bin", "filesize": 100_000})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(bytes(10_000))})
    expect_line(conn, CHUNK_ACK)
    if ending == "exit_app":
        app.client.send({"id": 999, "invoke": "exit_app", "args": {}, "window": "main"})
        app.wait(15)
    else:
        app.stop()
    assert not (folder(app) / "cut.bin").exists()
    assert (folder(app) / "done.txt").read_bytes() == b"done"


def test_an_offer_during_a_forced_update_is_refused_without_asking(lab, app):
    from connection_steps import force_update
    conn = accepted_peer(lab, app)
    force_update(app)
    conn.send_msg({"type": "transfer_request", "name": "Fake Peer", "files": [{"name": "x", "size": 1}]})
    expect_line(conn, '{"type":"transfer_response","accept":false,"chunk_size":null}')
    app.client.expect_no_event("transfer_requested", within=0.5)
    conn.send_msg({"type": "file_start", "filename": "x", "filesize": 1})
    expect_line(conn, CANCEL)
