"""What is offered is not always a regular file: a named pipe (or any other
special file) in the offered paths, or in a dropped folder by the time it is
sent, ends its transfer with `cancel` like a file that cannot be read, and the
session goes on answering and sending."""

import os

from connection_steps import accepted_peer
from transfer_steps import CANCEL, PING, expect_line, read_line, send_files, take

PONG = '{"type":"pong"}'


def answer(conn):
    conn.send_msg({"type": "transfer_response", "accept": True, "chunk_size": 1048576})


def test_named_pipes_end_their_transfers_and_the_session_goes_on(lab, app, tmp_path):
    conn = accepted_peer(lab, app)
    # Four pipes in a row: as many as the program has threads for file work.
    pipes = []
    for i in range(4):
        pipes.append(tmp_path / f"pipe{i}")
        os.mkfifo(pipes[-1])
    # A dropped folder lists its regular files only; one of them is a pipe by
    # the time it is sent.
    dropped = tmp_path / "dropped"
    dropped.mkdir()
    (dropped / "notes.txt").write_bytes(b"notes")
    os.mkfifo(dropped / "fifo")
    listed = app.call("list_folder_files", {"path": str(dropped)})
    assert [f["path"] for f in listed] == [str(dropped / "notes.txt")]
    (dropped / "notes.txt").unlink()
    os.mkfifo(dropped / "notes.txt")

    for path in pipes + [dropped / "notes.txt"]:
        send_files(app, [path], transfer_id=path.name)
        read_line(conn)  # the offer
        answer(conn)
        got = take(conn, until=CANCEL)
        assert got.lines == ['{"type":"file_start","filename":"%s","filesize":0,"sha256":null}' % path.name,
                             CANCEL]
        app.wait_for_event("transfer_cancelled", timeout=10)
        # The session still answers its peer.
        conn.send_line(PING)
        expect_line(conn, PONG)
    assert app.call("get_history_sessions") == []

    data = os.urandom(700_000)
    (tmp_path / "after.bin").write_bytes(data)
    send_files(app, [tmp_path / "after.bin"], transfer_id="after")
    read_line(conn)
    answer(conn)
    got = take(conn)
    assert got.files == {"after.bin": data}
    app.wait_for_event("transfer_complete", timeout=10)
