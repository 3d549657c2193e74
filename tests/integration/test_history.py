"""The history commands over the automation socket, against the program's own
history.db, and the database step of start-up."""

import json
import sqlite3
import subprocess
import threading
import time

import pytest

CREATE_TRANSFERS = """CREATE TABLE IF NOT EXISTS transfers (
            id TEXT PRIMARY KEY,
            target_device TEXT NOT NULL,
            direction TEXT NOT NULL,
            timestamp TEXT NOT NULL,
            total_files INTEGER NOT NULL,
            status TEXT NOT NULL DEFAULT 'In Progress'
        )"""
CREATE_FILES = """CREATE TABLE IF NOT EXISTS files (
            id TEXT PRIMARY KEY,
            transfer_id TEXT NOT NULL,
            filename TEXT NOT NULL,
            size INTEGER,
            status TEXT NOT NULL,
            FOREIGN KEY(transfer_id) REFERENCES transfers(id) ON DELETE CASCADE
        )"""
ADDED = ["ALTER TABLE transfers ADD COLUMN device_ip TEXT", "ALTER TABLE transfers ADD COLUMN device_mac TEXT",
         "ALTER TABLE transfers ADD COLUMN device_name TEXT", "ALTER TABLE files ADD COLUMN path TEXT",
         "ALTER TABLE files ADD COLUMN duration TEXT"]

SESSION_KEYS = ["id", "target_device", "direction", "timestamp", "total_files", "status", "device_ip",
                "device_mac", "device_name", "total_size", "first_filename"]
FILE_KEYS = ["id", "transfer_id", "filename", "size", "status", "path", "duration"]


def open_db(app):
    db = sqlite3.connect(app.data_folder / "history.db", timeout=10, isolation_level=None)
    return db


def plant(app, transfers, files=()):
    with open_db(app) as db:
        for row in transfers:
            db.execute("INSERT INTO transfers (id, target_device, direction, timestamp, total_files, status, "
                       "device_ip, device_mac, device_name) VALUES (?,?,?,?,?,?,?,?,?)", row)
        for row in files:
            db.execute("INSERT INTO files (id, transfer_id, filename, size, status, path, duration) "
                       "VALUES (?,?,?,?,?,?,?)", row)


def invoke_raw(app, command, args):
    """The answer's JSON text as the program wrote it (member order kept)."""
    reply = app.invoke(command, args)
    assert reply.is_ok, reply
    return reply.ok


@pytest.mark.app(log="info")
def test_first_start_creates_the_schema_and_logs(app):
    assert "Quillet local database initialized successfully." in app.stderr
    reference = sqlite3.connect(":memory:")
    for statement in [CREATE_TRANSFERS, CREATE_FILES] + ADDED:
        reference.execute(statement)
    expected = dict(reference.execute("SELECT name, sql FROM sqlite_master WHERE type = 'table'"))
    with open_db(app) as db:
        stored = dict(db.execute("SELECT name, sql FROM sqlite_master WHERE type = 'table'"))
    assert stored == expected
    assert stored["transfers"].startswith("CREATE TABLE transfers (\n            id TEXT PRIMARY KEY,")


def test_empty_history_answers(app):
    assert app.call("get_history_sessions") == []
    assert app.call("get_session_files", {"sessionId": "nothing"}) == []
    stats = app.call("get_lifetime_stats")
    assert list(stats.items()) == [("files_sent", 0), ("files_received", 0)]


def test_sessions_files_stats_and_deletions(app):
    plant(app,
          [("t1", "Laptop", "Sent", "Dec 11, 09:00 AM", 2, "Completed", "10.77.0.2", "Unknown MAC", "Laptop"),
           ("t2", "10.77.0.3", "Received", "Dec 11, 01:44 PM", 1, "Completed", "10.77.0.3", None, "10.77.0.3"),
           ("t3", "Phone", "sent", "Jan  2, 10:00 AM", 7, "Completed", None, None, None)],
          [("f1", "t1", "a.txt", 10, "Success", "/home/u/a.txt", "45s"),
           ("f2", "t1", "b.txt", 20, "Success", "/home/u/b.txt", None),
           ("f3", "t2", "c.png", 5, "Success", "/dl/Quillet/c.png", "1m 5s")])

    sessions = app.call("get_history_sessions")
    # Text order, not time order: 09:00 AM comes before 01:44 PM of the same day.
    assert [s["id"] for s in sessions] == ["t3", "t1", "t2"]
    for session in sessions:
        assert list(session) == SESSION_KEYS
    t1 = sessions[1]
    assert t1 == {"id": "t1", "target_device": "Laptop", "direction": "Sent", "timestamp": "Dec 11, 09:00 AM",
                  "total_files": 2, "status": "Completed", "device_ip": "10.77.0.2", "device_mac": "Unknown MAC",
                  "device_name": "Laptop", "total_size": 30, "first_filename": "a.txt"}
    assert sessions[0]["total_size"] == 0 and sessions[0]["first_filename"] is None
    assert sessions[0]["device_ip"] is None

    files = app.call("get_session_files", {"sessionId": "t1"})
    assert [list(f) for f in files] == [FILE_KEYS, FILE_KEYS]
    assert files[0] == {"id": "f1", "transfer_id": "t1", "filename": "a.txt", "size": 10, "status": "Success",
                        "path": "/home/u/a.txt", "duration": "45s"}
    assert files[1]["duration"] is None

    # "sent" in lower case counts in neither total.
    assert app.call("get_lifetime_stats") == {"files_sent": 2, "files_received": 1}

    assert app.call("delete_history_session", {"sessionId": "t1"}) is None
    assert app.call("get_session_files", {"sessionId": "t1"}) == []
    with open_db(app) as db:
        assert db.execute("SELECT COUNT(*) FROM files WHERE transfer_id = 't1'").fetchone() == (0,)
    assert app.call("delete_history_session", {"sessionId": "no-such-id"}) is None
    assert [s["id"] for s in app.call("get_history_sessions")] == ["t3", "t2"]

    assert app.call("clear_history_sessions") is None
    assert app.call("get_history_sessions") == []
    with open_db(app) as db:
        assert db.execute("SELECT COUNT(*) FROM files").fetchone() == (0,)
    assert app.call("get_lifetime_stats") == {"files_sent": 0, "files_received": 0}


def test_missing_session_id_is_refused(app):
    for command in ("get_session_files", "delete_history_session"):
        reply = app.invoke(command, {})
        assert not reply.is_ok
        assert reply.err.startswith(f"invalid args `sessionId` for command `{command}`"), reply.err


def test_locked_database(app):
    plant(app, [("t1", "d", "Sent", "Dec  1, 01:00 AM", 1, "Completed", None, None, None)])
    holder = open_db(app)
    holder.execute("BEGIN EXCLUSIVE")
    try:
        results = {}

        def ask(name, command, args):
            started = time.monotonic()
            client = app.connect()
            try:
                results[name] = (client.invoke(command, args, timeout=30), time.monotonic() - started)
            finally:
                client.close()

        # One at a time: the commands share the database lock.
        ask("files", "get_session_files", {"sessionId": "t1"})
        ask("list", "get_history_sessions", {})
    finally:
        holder.execute("COMMIT")
        holder.close()
    reply, waited = results["files"]
    assert not reply.is_ok and reply.err == "database is locked"
    assert waited >= 4.5
    # The list treats the failure as the end of its rows: an empty list.
    reply, waited = results["list"]
    assert reply.is_ok and reply.ok == []
    assert waited >= 4.5
    assert [s["id"] for s in app.call("get_history_sessions")] == ["t1"]


def test_older_layout_is_migrated_at_start(start_app):
    app = start_app(start=False)
    app.data_folder.mkdir(parents=True)
    with sqlite3.connect(app.data_folder / "history.db") as db:
        db.execute("CREATE TABLE transfers (id TEXT PRIMARY KEY, direction TEXT NOT NULL, "
                   "timestamp TEXT NOT NULL, total_files INTEGER NOT NULL)")
        db.execute("CREATE TABLE files (id TEXT PRIMARY KEY, transfer_id TEXT NOT NULL, filename TEXT NOT NULL, "
                   "size INTEGER, status TEXT NOT NULL)")
        db.execute("INSERT INTO transfers VALUES ('old', 'Received', 'Mar  5, 09:07 AM', 1)")
        db.execute("INSERT INTO files VALUES ('of', 'old', 'x.bin', 99, 'Success')")
    app.start()
    [session] = app.call("get_history_sessions")
    assert session["target_device"] == "Unknown" and session["status"] == "In Progress"
    assert session["device_ip"] is None and session["total_size"] == 99
    [record] = app.call("get_session_files", {"sessionId": "old"})
    assert record["path"] is None and record["duration"] is None


def test_read_only_data_folder_ends_start_up(start_app, lab):
    app = start_app(start=False, automation=False)
    config = app.home / ".config"
    (config / "Quillet").mkdir(parents=True)
    # Root writes through permission bits, so the folder is made read-only by
    # a read-only bind mount of itself.
    subprocess.run(["mount", "--bind", str(config), str(config)], check=True)
    try:
        subprocess.run(["mount", "-o", "remount,bind,ro", str(config)], check=True)
        status = app.run_to_end(timeout=30)
    finally:
        subprocess.run(["umount", str(config)], check=True)
    assert status == 101
    assert "Failed to initialize database: unable to open database file" in app.stderr
    assert not (config / "Quillet" / "history.db").exists()


def test_rows_of_real_transfers_name_a_listed_peer(lab, app, tmp_path):
    """A peer that is in the device list is named in the rows by its listed
    name and MAC, in both directions (the transfer session looks it up while
    it holds the database)."""
    from connection_steps import accepted_peer, connect_peer
    from transfer_steps import offer, push_file, send_files, take

    pinger = connect_peer(lab, app)
    pinger.send_msg({"type": "discovery_ping", "name": "Listed Phone", "os": "android", "mac": "AA:BB:CC:DD",
                     "device_id": "dev-1", "port": 45821})
    pinger.expect("discovery_pong")
    assert any(d["ip"] == "10.77.0.2" for d in app.call("get_nearby_devices"))

    conn = accepted_peer(lab, app)
    offer(conn, app, [("in.txt", b"incoming")], name="Name In Request")
    push_file(conn, "in.txt", b"incoming")
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)

    out = tmp_path / "out.bin"
    out.write_bytes(b"outgoing" * 1000)
    send_files(app, [out])
    conn.expect("transfer_request")
    conn.send_msg({"type": "transfer_response", "accept": True, "chunk_size": 1048576})
    take(conn)
    app.wait_for_event("transfer_complete", timeout=10)

    sessions = {s["direction"]: s for s in app.call("get_history_sessions")}
    assert set(sessions) == {"Received", "Sent"}
    for session in sessions.values():
        assert (session["target_device"], session["device_name"], session["device_ip"], session["device_mac"]) == \
            ("Listed Phone", "Listed Phone", "10.77.0.2", "AA:BB:CC:DD")
        assert session["status"] == "Completed" and session["total_files"] == 1
    assert sessions["Received"]["total_size"] == 8 and sessions["Received"]["first_filename"] == "in.txt"
    assert sessions["Sent"]["total_size"] == 8000 and sessions["Sent"]["first_filename"] == "out.bin"
    [sent] = app.call("get_session_files", {"sessionId": sessions["Sent"]["id"]})
    assert (sent["path"], sent["status"], sent["duration"]) == (str(out), "Success", "0s")
    assert app.call("get_lifetime_stats") == {"files_sent": 1, "files_received": 1}
