"""The program sending files to a scripted peer: the lines it writes, the chunk
sizes it chooses, the events and the history."""

import json
import os

import pytest

from connection_steps import accepted_peer, called_peer, request_connection
from harness import wait_until
from transfer_steps import (CANCEL, CHUNK_ACK, COMPLETE, FILE_END_ACK, FILE_START_ACK, b64, expect_line, expect_quiet,
                            PEER_IP, offer, read_line, send_files, sha, take)


def answer(conn, accept=True, chunk_size=1048576):
    msg = {"type": "transfer_response", "accept": accept}
    if chunk_size is not None:
        msg["chunk_size"] = chunk_size
    conn.send_msg(msg)


def offer_line(files):
    return json.dumps({"type": "transfer_request", "name": "Quillet Box",
                       "files": [{"name": n, "size": s} for n, s in files], "chunk_size": 1048576},
                      separators=(",", ":"), ensure_ascii=False)


def file_start_line(name, size):
    return json.dumps({"type": "file_start", "filename": name, "filesize": size, "sha256": None},
                      separators=(",", ":"), ensure_ascii=False)


def file_end_line(data):
    return '{"type":"file_end","sha256":"' + sha(data) + '"}'


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path


def test_one_file_line_by_line(lab, app, tmp_path):
    data = os.urandom(5000)
    path = write(tmp_path, "report.pdf", data)
    conn = accepted_peer(lab, app)
    send_files(app, [path], transfer_id="t-one")
    expect_line(conn, offer_line([("report.pdf", 5000)]))
    answer(conn)
    got = take(conn)
    assert got.lines == [file_start_line("report.pdf", 5000), file_end_line(data), COMPLETE]
    assert got.files == {"report.pdf": data}
    assert app.wait_for_event("transfer_accepted").payload == {"transfer_id": "t-one"}
    app.wait_for_event("transfer_complete", timeout=10)
    [session] = app.call("get_history_sessions")
    assert (session["direction"], session["target_device"], session["total_files"]) == ("Sent", "10.77.0.2", 1)
    [row] = app.call("get_session_files", {"sessionId": session["id"]})
    assert (row["filename"], row["size"], row["status"], row["path"]) == ("report.pdf", 5000, "Success", str(path))
    assert row["duration"] == "0s"
    held = app.call("get_current_transfer_progress")  # the last file's 100 % stays
    assert (held["pct"], held["direction"], held["filename"]) == (100, "sending", "report.pdf")


def test_several_files_an_empty_one_and_one_of_exactly_one_chunk(lab, app, tmp_path):
    files = [("a.bin", os.urandom(600_000)), ("empty.txt", b""), ("one.bin", os.urandom(262144)),
             ("\u043f\u0440\u0438\u0432\u0435\u0442 \"q\".txt", b"unicode name")]
    paths = [write(tmp_path, n, d) for n, d in files]
    conn = accepted_peer(lab, app)
    send_files(app, paths)
    expect_line(conn, offer_line([(n, len(d)) for n, d in files]))
    answer(conn, chunk_size=None)  # no size in the answer: 256 KiB chunks
    got = take(conn)
    expected = []
    for name, data in files:
        expected += [file_start_line(name, len(data)), file_end_line(data)]
    assert got.lines == expected + [COMPLETE]
    assert got.files == dict(files)
    # 256 KiB is both the start and the largest size here, so only a slow round
    # trip (a loaded machine) changes the sizes, by a shrink the rules allow; the
    # file of exactly 256 KiB is one chunk unless a shrink came before it.
    chunks_follow_the_adaptation([(len(d), got.sizes[n]) for n, d in files], 262144)
    assert got.sizes["a.bin"][0] == 262144 and got.sizes["empty.txt"] == []
    app.wait_for_event("transfer_complete", timeout=10)
    [session] = app.call("get_history_sessions")
    assert session["total_files"] == 4


def chunks_follow_the_adaptation(files, max_chunk):
    """files: (size, chunk sizes on the wire) of each file of one transfer, in
    order. The chunk size is the transfer's, carried from file to file: it starts
    at 256 KiB (at most max_chunk) and after each acknowledged chunk grows by
    64 KiB, stays or shrinks to three quarters (at least 64 KiB), as the round
    trip decides; a chunk holds that size or what is left of its file. A last
    chunk smaller than the size hides the size, so every size the steps allow
    is followed."""
    possible = {min(262144, max_chunk)}
    for size, chunks in files:
        assert sum(chunks) == size, (size, chunks)
        left = size
        for chunk in chunks:
            fitting = {c for c in possible if chunk == min(c, left)}
            assert fitting, (chunk, left, sorted(possible), chunks)
            left -= chunk
            possible = {step for c in fitting
                        for step in (min(c + 65536, max_chunk), c, max(c * 3 // 4, 65536))}


# The round trips the program measures include its own work and the scripted
# peer's, which a loaded machine stretches: prompt acknowledgements may or may
# not come within 40 ms, so only acknowledgements held well past 150 ms give a
# fixed sequence here. How sizes follow given round trips is checked with a set
# clock in the unit tests. Slow acknowledgements shrink the chunks to 64 KiB, so
# a loaded machine may need hundreds of round trips for the 16 MiB.
@pytest.mark.timeout(600)
@pytest.mark.parametrize("answered, max_chunk, ack_delay, size, expected_start", [
    (1048576, 1048576, 0.0, 16 << 20, [262144]),
    (1048576, 1048576, 0.25, 1 << 20, [262144, 196608, 147456, 110592, 82944, 65536, 65536]),
    (None, 262144, 0.0, 2 << 20, [262144]),
    (1000, 65536, 0.0, 1 << 20, [65536] * 16),
    (4194304, 1048576, 0.0, 16 << 20, [262144]),
], ids=["own-answer", "slow-acks", "absent", "tiny", "huge"])
def test_chunk_sizes_follow_the_answer_and_the_round_trip(lab, app, tmp_path, answered, max_chunk, ack_delay,
                                                          size, expected_start):
    data = os.urandom(size)
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "sized.bin", data)])
    read_line(conn)
    answer(conn, chunk_size=answered)
    got = take(conn, ack_delay=ack_delay, timeout=60)
    sizes = got.sizes["sized.bin"]
    assert got.files["sized.bin"] == data
    assert sizes[:len(expected_start)] == expected_start
    assert max(sizes) <= max_chunk
    chunks_follow_the_adaptation([(size, sizes)], max_chunk)


def test_refused_offer(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "no.txt", b"no")])
    read_line(conn)
    answer(conn, accept=False, chunk_size=None)
    app.wait_for_event("transfer_rejected", timeout=10)
    expect_quiet(conn, 1.0)
    assert app.call("get_history_sessions") == []


def test_peer_cancels_mid_file(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "long.bin", os.urandom(4 << 20))])
    read_line(conn)
    answer(conn)
    take(conn, stop_after_chunks=2)
    conn.send_line(CANCEL)
    app.wait_for_event("transfer_cancelled", timeout=10)
    assert app.call("get_current_transfer_progress") is None
    # The acknowledgement of the chunk in flight comes too late: nothing more is sent.
    conn.send_line('{"type":"chunk_ack"}')
    expect_quiet(conn, 1.0)
    assert app.call("get_history_sessions") == []


def test_program_cancels_mid_file(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "long.bin", os.urandom(4 << 20))])
    read_line(conn)
    answer(conn)
    take(conn, stop_after_chunks=1)
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    expect_line(conn, CANCEL)
    app.wait_for_event("transfer_cancelled", timeout=10)
    conn.send_line('{"type":"chunk_ack"}')
    expect_quiet(conn, 1.0)
    assert app.call("get_current_transfer_progress") is None


@pytest.mark.parametrize("spoil", ["removed", "unreadable"])
def test_a_file_that_cannot_be_read_cancels_instead_of_arriving_empty(lab, app, tmp_path, spoil):
    good = write(tmp_path, "good.txt", b"good")
    bad = write(tmp_path, "bad.txt", b"will not be readable")
    conn = accepted_peer(lab, app)
    send_files(app, [good, bad])
    read_line(conn)
    if spoil == "removed":
        bad.unlink()
    else:  # a folder in its place: no file to read
        bad.unlink()
        bad.mkdir()
    answer(conn)
    got = take(conn, until=CANCEL)
    assert got.lines == [file_start_line("good.txt", 4), file_end_line(b"good"),
                         file_start_line("bad.txt", 20), CANCEL]
    app.wait_for_event("transfer_cancelled", timeout=10)
    app.client.expect_no_event("transfer_complete", within=0.5)
    assert app.call("get_history_sessions") == []


def test_sending_progress_first_chunk_of_each_file_and_every_end(lab, app, tmp_path):
    files = [("p1.bin", os.urandom(3 * 65536)), ("p2.bin", os.urandom(3 * 65536))]
    conn = accepted_peer(lab, app)
    start_index = len(app.client.events)
    send_files(app, [write(tmp_path, n, d) for n, d in files])
    read_line(conn)
    answer(conn, chunk_size=1000)  # 64 KiB chunks
    take(conn)
    app.wait_for_event("transfer_complete", timeout=10)
    progress = [e.payload for e in app.client.events[start_index:] if e.name == "transfer_progress"]
    for name, data in files:
        mine = [p for p in progress if p["filename"] == name]
        # The first chunk is reported at once, however recent the last report.
        assert mine[0]["pct"] == 33 and mine[0]["transferred_bytes"] == 65536 and mine[0]["eta"] == "0s"
        assert mine[-1] == {"direction": "sending", "eta": "0s", "filename": name, "pct": 100,
                            "speed": mine[-1]["speed"], "total_bytes": len(data), "transferred_bytes": len(data)}
    assert all(p["direction"] == "sending" for p in progress)


def test_peer_leaving_mid_send_clears_the_progress(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "long.bin", os.urandom(4 << 20))])
    read_line(conn)
    answer(conn)
    take(conn, stop_after_chunks=1)
    # The program reports a chunk once its line is written, which the peer
    # may have read a moment before.
    wait_until(lambda: app.call("get_current_transfer_progress") is not None, timeout=10,
               message="the sending progress")
    conn.close()
    app.wait_for_event("connection_lost", timeout=10)
    assert app.call("get_current_transfer_progress") is None
    app.client.expect_no_event("transfer_cancelled", within=0.5)


def test_a_new_offer_forgets_the_end_of_the_last_transfer(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    send_files(app, [write(tmp_path, "first.txt", b"first")], transfer_id="t-first")
    expect_line(conn, offer_line([("first.txt", 5)]))
    answer(conn)
    take(conn)
    app.wait_for_event("transfer_complete", timeout=10)
    assert app.call("get_current_transfer_progress")["filename"] == "first.txt"

    send_files(app, [write(tmp_path, "second.txt", b"second")], transfer_id="t-second")
    expect_line(conn, offer_line([("second.txt", 6)]))
    # The peer has not answered: a window opening now finds nothing of the
    # finished transfer to show as the new one's progress.
    assert app.call("get_current_transfer_progress") is None
    assert app.call("show_floating_window") is None
    app.client.expect_no_event("transfer_progress", within=1, predicate=lambda p: "speed" not in p)

    answer(conn)
    take(conn)
    app.wait_for_event("transfer_complete", timeout=10)
    held = app.call("get_current_transfer_progress")
    assert (held["filename"], held["pct"]) == ("second.txt", 100)


@pytest.mark.lab(nodes=3)
def test_a_new_offer_keeps_the_progress_of_a_file_still_arriving(lab, app, tmp_path):
    # Node 3 is sending a file to the program when the program offers files to node 2.
    incoming = accepted_peer(lab, app, node=3)
    offer(incoming, app, [("album.zip", bytes(100_000))])
    incoming.send_msg({"type": "file_start", "filename": "album.zip", "filesize": 100_000})
    expect_line(incoming, FILE_START_ACK)
    incoming.send_msg({"type": "chunk", "data": b64(bytes(30_000))})
    expect_line(incoming, CHUNK_ACK)
    arriving = app.call("get_current_transfer_progress")
    assert (arriving["filename"], arriving["direction"], arriving["pct"] < 100) == ("album.zip", "receiving", True)

    # The program takes one incoming peer at a time: it calls node 2 itself.
    _, peer = called_peer(lab, 2, {"type": "connection_response", "accept": True, "status": None}, hold=True)
    assert request_connection(app, PEER_IP).wait(60).ok == "accepted"
    peer.join(30)
    _, outgoing = peer.result()
    send_files(app, [write(tmp_path, "other.txt", b"x")])
    expect_line(outgoing, offer_line([("other.txt", 1)]))
    assert app.call("get_current_transfer_progress") == arriving
