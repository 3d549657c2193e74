"""Steps shared by the transfer tests: a scripted peer that offers files to the
program (so the program receives) or takes the files the program offers (so
the program sends), checking every line the program writes.

Node 1 runs the program (10.77.0.1); the fake peer is node 2 (10.77.0.2),
connected through connection_steps.accepted_peer. Two real programs in two
nodes connect with connect_programs.
"""

import base64
import hashlib
import json
import os
import re
import time

from connection_steps import Background

PEER_IP = "10.77.0.2"
PING = '{"type":"ping"}'
ACCEPT_LINE = '{"type":"transfer_response","accept":true,"chunk_size":1048576}'
FILE_START_ACK = '{"type":"file_start_ack"}'
CHUNK_ACK = '{"type":"chunk_ack"}'
FILE_END_ACK = '{"type":"file_end_ack"}'
CANCEL = '{"type":"cancel"}'
COMPLETE = '{"type":"complete"}'


def sha(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode()


def read_line(conn, timeout=10.0):
    """The next line the program wrote, keep-alive pings passed over."""
    deadline = time.monotonic() + timeout
    while True:
        line = conn.recv_line(max(0.0, deadline - time.monotonic()))
        if line != PING:
            return line


def expect_line(conn, expected, timeout=10.0):
    got = read_line(conn, timeout)
    assert got == expected, f"expected {expected!r}, got {got!r}"[:3000]


def expect_quiet(conn, seconds=0.5):
    """Nothing but keep-alive pings for a while."""
    try:
        got = read_line(conn, seconds)
    except TimeoutError:
        return
    raise AssertionError(f"unexpected line {got[:300]!r}")


# ---- the peer offers, the program receives ----------------------------------

def history(app):
    """[(transfer row, [file rows])] as the history commands give them."""
    sessions = app.call("get_history_sessions")
    return [(s, app.call("get_session_files", {"sessionId": s["id"]})) for s in sessions]


def partials(folder):
    """The names of the temporary files of files being received in FOLDER."""
    return sorted(n for n in os.listdir(folder) if re.fullmatch(r"\.quillet-partial-[0-9a-f]{16}-.*", n, re.S))


def offer(conn, app, files, name="Fake Peer", chunk_size=1048576, accept=True):
    """Offers FILES ([(name, bytes)]) and has the page answer; returns the
    transfer_requested payload."""
    conn.send_msg({"type": "transfer_request", "name": name,
                   "files": [{"name": n, "size": len(d)} for n, d in files], "chunk_size": chunk_size})
    event = app.wait_for_event("transfer_requested", timeout=10)
    if accept:
        app.call("accept_transfer", {"ip": event.payload["ip"]})
        expect_line(conn, ACCEPT_LINE)
    return event.payload


def push_file(conn, name, data, piece=65536, digest="auto", size=None):
    """Sends one file, checking the acknowledgement of every line."""
    conn.send_msg({"type": "file_start", "filename": name, "filesize": len(data) if size is None else size})
    expect_line(conn, FILE_START_ACK)
    for at in range(0, len(data), piece):
        conn.send_msg({"type": "chunk", "data": b64(data[at:at + piece])})
        expect_line(conn, CHUNK_ACK)
    end = {"type": "file_end"}
    if digest == "auto":
        end["sha256"] = sha(data)
    elif digest is not None:
        end["sha256"] = digest
    conn.send_msg(end)
    expect_line(conn, FILE_END_ACK)


# ---- the program offers, the peer receives ----------------------------------

def send_files(app, paths, transfer_id="tid-1"):
    app.call("send_files", {"ip": PEER_IP, "port": 45821, "name": "Quillet Box",
                            "filePaths": [str(p) for p in paths], "transferId": transfer_id})


class Taken:
    """What the fake receiver saw of one transfer."""

    def __init__(self):
        self.lines = []        # every line other than chunks, in order
        self.files = {}        # name -> bytes
        self.sizes = {}        # name -> [chunk sizes]
        self.order = []        # names in file_start order


def take(conn, ack_delay=0.0, until=COMPLETE, timeout=30.0, stop_after_chunks=None):
    """Acknowledges the program's lines until UNTIL arrives (or, with
    STOP_AFTER_CHUNKS, after that many chunks without acknowledging the last)."""
    got = Taken()
    current = None
    chunks = 0
    while True:
        line = read_line(conn, timeout)
        assert line is not None, "the program closed the connection"
        msg = json.loads(line)
        kind = msg["type"]
        if kind == "chunk":
            data = base64.b64decode(msg["data"], validate=True)
            got.files[current] += data
            got.sizes[current].append(len(data))
            chunks += 1
            if stop_after_chunks is not None and chunks >= stop_after_chunks:
                return got
            if ack_delay:
                time.sleep(ack_delay)
            conn.send_line(CHUNK_ACK)
            continue
        got.lines.append(line)
        if kind == "file_start":
            current = msg["filename"]
            got.order.append(current)
            got.files[current] = b""
            got.sizes[current] = []
            conn.send_line(FILE_START_ACK)
        elif kind == "file_end":
            conn.send_line(FILE_END_ACK)
        if line == until or kind == until:
            return got


# ---- two real programs ---------------------------------------------------------

def connect_programs(a, b, timeout=30.0):
    """a asks b for a connection and b accepts. A program that has just started
    may not listen yet: its "offline" answer is asked again until TIMEOUT."""
    deadline = time.monotonic() + timeout
    event = None
    while event is None:
        request = Background(a, "request_connection",
                             {"ip": b.ip, "port": 45821, "name": "Node A", "os": "Windows", "mac": "Desktop MAC"})
        while event is None:
            try:
                event = b.wait_for_event("connection_requested", timeout=0.5)
            except TimeoutError:
                if request.reply is not None:
                    assert request.reply.err == "offline" and time.monotonic() < deadline, request.reply.err
                    time.sleep(0.2)
                    break
    b.call("accept_connection", {"requestId": event.payload["request_id"]})
    assert request.wait(40).ok == "accepted"
    a.wait_for_event("device_connected", timeout=10)
    b.wait_for_event("device_connected", timeout=10)


def send_between(sender, receiver, paths, transfer_id):
    sender.call("send_files", {"ip": receiver.ip, "port": 45821, "name": f"node {sender.node}",
                               "filePaths": [str(p) for p in paths], "transferId": transfer_id})


def accept_offers(app, count):
    for _ in range(count):
        offer = app.wait_for_event("transfer_requested", timeout=20)
        app.call("accept_transfer", {"ip": offer.payload["ip"]})
