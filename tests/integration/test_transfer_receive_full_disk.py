"""The program receiving into a download folder that runs out of space (a
1 MiB tmpfs over Downloads/Quillet in the program's own mount namespace): a
chunk that cannot be written ends the transfer with cancel; nothing truncated
passes for a received file, and the files that arrived before it are kept."""

import os
import threading

import pytest

from connection_steps import accepted_peer
from transfer_steps import (CANCEL, CHUNK_ACK, FILE_END_ACK, FILE_START_ACK, accept_offers, b64, connect_programs,
                            expect_line, history, offer, push_file, read_line, send_between, sha)

MIB = 1 << 20
PIECE = 256 * 1024
FULL = {"Downloads/Quillet": "1m"}


def received(app):
    """Downloads/Quillet as the program sees it (its own small file system)."""
    return app.seen(app.downloads / "Quillet")


def push_until_refused(conn, data):
    """Sends DATA in pieces until the program answers with something other than
    chunk_ack; returns the number of bytes acknowledged."""
    acknowledged = 0
    for at in range(0, len(data), PIECE):
        conn.send_msg({"type": "chunk", "data": b64(data[at:at + PIECE])})
        answer = read_line(conn)
        if answer != CHUNK_ACK:
            assert answer == CANCEL, answer
            return acknowledged
        acknowledged += len(data[at:at + PIECE])
    raise AssertionError("every chunk was acknowledged")


@pytest.mark.app(tmpfs=FULL)
@pytest.mark.parametrize("digest", [True, False], ids=["with-digest", "without-digest"])
def test_a_file_larger_than_the_free_space_is_cancelled_not_received(lab, app, digest):
    (received(app) / "big.bin").write_bytes(b"the user's own big.bin")
    data = os.urandom(3 * MIB)
    conn = accepted_peer(lab, app)
    offer(conn, app, [("big.bin", data)])
    conn.send_msg({"type": "file_start", "filename": "big.bin", "filesize": len(data)})
    expect_line(conn, FILE_START_ACK)
    assert push_until_refused(conn, data) < MIB
    app.wait_for_event("transfer_cancelled", timeout=10)
    assert "Failed to write chunk to disk for big.bin" in app.stderr
    assert app.call("get_current_transfer_progress") is None

    # The rest of the file, its end (whose digest covers bytes that were never
    # written) and the transfer's complete bring nothing back.
    conn.send_msg({"type": "chunk", "data": b64(data[-PIECE:])})
    expect_line(conn, CANCEL)
    conn.send_msg({"type": "file_end", "sha256": sha(data)} if digest else {"type": "file_end"})
    expect_line(conn, FILE_END_ACK)
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    assert sorted(os.listdir(received(app))) == ["big.bin"]
    assert (received(app) / "big.bin").read_bytes() == b"the user's own big.bin"
    assert history(app) == []


@pytest.mark.app(tmpfs=FULL)
def test_files_that_arrived_before_the_disk_filled_stay_and_are_recorded(lab, app):
    early = os.urandom(100_000)
    late = os.urandom(2 * MIB)
    conn = accepted_peer(lab, app)
    offer(conn, app, [("early.bin", early), ("late.bin", late)], name="Pixel 8")
    push_file(conn, "early.bin", early)
    conn.send_msg({"type": "file_start", "filename": "late.bin", "filesize": len(late)})
    expect_line(conn, FILE_START_ACK)
    push_until_refused(conn, late)
    app.wait_for_event("transfer_cancelled", timeout=10)

    assert sorted(os.listdir(received(app))) == ["early.bin"]
    assert (received(app) / "early.bin").read_bytes() == early
    [(session, files)] = history(app)
    assert (session["direction"], session["target_device"], session["total_files"]) == ("Received", "Pixel 8", 1)
    assert [(f["filename"], f["size"], f["status"]) for f in files] == [("early.bin", len(early), "Success")]


def test_between_two_programs_the_sender_sees_the_cancel(lab, start_app, tmp_path):
    receiver = start_app(node=1, tmpfs=FULL)
    sender = start_app(node=2)
    connect_programs(sender, receiver)
    early, big = tmp_path / "early.txt", tmp_path / "big.bin"
    early.write_bytes(b"early" * 1000)
    big.write_bytes(os.urandom(3 * MIB))

    accepting = threading.Thread(target=accept_offers, args=(receiver, 1))
    accepting.start()
    send_between(sender, receiver, [early, big], "to-full-disk")
    accepting.join(30)
    sender.wait_for_event("transfer_cancelled", timeout=60)
    receiver.wait_for_event("transfer_cancelled", timeout=60)

    assert sorted(os.listdir(received(receiver))) == ["early.txt"]
    assert (received(receiver) / "early.txt").read_bytes() == early.read_bytes()
    [(session, files)] = history(receiver)
    assert [f["filename"] for f in files] == ["early.txt"]
    # The sender records no transfer that did not arrive, and does not go on.
    assert history(sender) == []
    sender.client.expect_no_event("transfer_complete", within=1)
