"""A received file is written under a temporary name and takes its own name
only when it arrived whole and intact: the user's file of that name survives
every other end of the transfer, and a killed program leaves nothing under the
final name, only a temporary file that its next start clears."""

import fcntl
import os

import pytest

from connection_steps import accepted_peer
from harness.lab import wait_until
from transfer_steps import (CANCEL, CHUNK_ACK, FILE_END_ACK, FILE_START_ACK, b64, expect_line, history, offer,
                            partials, push_file, sha)

OLDER = b"the user's own report, written long ago"


def folder(app):
    return app.downloads / "Quillet"


def start_mid_file(lab, app, name, data, sent):
    """A peer offers NAME, the program accepts, and SENT bytes of it arrive."""
    conn = accepted_peer(lab, app)
    offer(conn, app, [(name, data)])
    conn.send_msg({"type": "file_start", "filename": name, "filesize": len(data)})
    expect_line(conn, FILE_START_ACK)
    conn.send_msg({"type": "chunk", "data": b64(data[:sent])})
    expect_line(conn, CHUNK_ACK)
    return conn


# The ways a file can end short of arriving intact. Each gives the connection
# that is still there, or None.

def peer_cancels(app, conn, data):
    conn.send_msg({"type": "cancel"})
    app.wait_for_event("transfer_cancelled", timeout=10)
    return conn


def digest_differs(app, conn, data):
    conn.send_msg({"type": "chunk", "data": b64(data[30_000:])})
    expect_line(conn, CHUNK_ACK)
    conn.send_msg({"type": "file_end", "sha256": sha(b"something else")})
    expect_line(conn, FILE_END_ACK)
    return conn


def connection_drops(app, conn, data):
    conn.close()
    app.wait_for_event("connection_lost", timeout=10)
    return None


def user_cancels(app, conn, data):
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    expect_line(conn, CANCEL)
    app.wait_for_event("transfer_cancelled", timeout=10)
    return conn


def program_exits(app, conn, data):
    app.client.send({"id": 999, "invoke": "exit_app", "args": {}, "window": "main"})
    app.wait(15)
    return None


@pytest.mark.parametrize("ending", [peer_cancels, digest_differs, connection_drops, user_cancels, program_exits],
                         ids=lambda f: f.__name__)
def test_the_users_file_survives_every_end_but_an_intact_one(lab, app, start_app, ending):
    folder(app).mkdir(parents=True)
    (folder(app) / "report.txt").write_bytes(OLDER)
    data = os.urandom(100_000)
    conn = start_mid_file(lab, app, "report.txt", data, sent=30_000)
    # Arriving, the new file is beside the user's, under a name of its own.
    assert (folder(app) / "report.txt").read_bytes() == OLDER
    [partial] = partials(folder(app))
    assert partial.endswith("-report.txt") and os.path.getsize(folder(app) / partial) == 30_000

    conn = ending(app, conn, data)
    assert (folder(app) / "report.txt").read_bytes() == OLDER
    assert partials(folder(app)) == []
    if not app.running:
        app = start_app(home=app.dir, log="info")
        wait_until(lambda: "TCP Transfer Server listening" in app.stderr, timeout=20, message="the server")

    # An intact transfer of the same name replaces it.
    conn = conn or accepted_peer(lab, app)
    offer(conn, app, [("report.txt", data)])
    push_file(conn, "report.txt", data)
    conn.send_msg({"type": "complete"})
    app.wait_for_event("transfer_complete", timeout=10)
    assert (folder(app) / "report.txt").read_bytes() == data
    assert sorted(os.listdir(folder(app))) == ["report.txt"]
    [(session, files)] = history(app)
    assert [(f["filename"], f["size"], f["path"]) for f in files] == \
        [("report.txt", len(data), str(folder(app) / "report.txt"))]


@pytest.mark.app(log="info")
def test_a_killed_program_leaves_nothing_under_the_final_name_and_its_next_start_clears_up(lab, app, start_app):
    conn = start_mid_file(lab, app, "movie.bin", os.urandom(1_000_000), sent=300_000)
    app.proc.kill()
    app.wait(10)
    assert not (folder(app) / "movie.bin").exists()
    [leftover] = partials(folder(app))
    assert leftover.endswith("-movie.bin") and os.path.getsize(folder(app) / leftover) == 300_000

    # Beside it: the user's files with names much like it, and the file of a
    # transfer that another program sharing the folder is still writing.
    lookalikes = [".quillet-partial-notes.txt", "movie.bin.quillet-partial", ".quillet-partial-0123456789ABCDEF-x"]
    for name in lookalikes:
        (folder(app) / name).write_bytes(b"the user's")
    theirs = folder(app) / ".quillet-partial-00000000000000aa-theirs.bin"
    with open(theirs, "wb") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        again = start_app(home=app.dir, log="info")
        wait_until(lambda: "Removed 1 unfinished received file(s)" in again.stderr, timeout=20,
                   message="the leftover cleared")
        assert partials(folder(app)) == [theirs.name]
    assert sorted(os.listdir(folder(app))) == sorted(lookalikes + [theirs.name])
    conn.close()


@pytest.mark.app(log="info")
def test_the_start_clears_leftovers_in_subfolders_and_follows_no_link(lab, start_app, tmp_path):
    """A peer may name a file inside an existing subfolder: what a killed run
    left there is cleared at the next start too, and a link in a subfolder's
    place leads the clearing nowhere."""
    app = start_app(log="info", start=False)
    name = ".quillet-partial-00000000000000ab-movie.bin"
    (folder(app) / "sub" / "deeper").mkdir(parents=True)
    leftovers = [folder(app) / "sub" / name, folder(app) / "sub" / "deeper" / name]
    for leftover in leftovers:
        leftover.write_bytes(b"cut short")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / name).write_bytes(b"not the folder's")
    (folder(app) / "linked").symlink_to(outside, target_is_directory=True)
    (folder(app) / "sub" / ".quillet-partial-00000000000000cd-link.bin").symlink_to(outside / name)
    app.start()
    wait_until(lambda: "Removed 2 unfinished received file(s)" in app.stderr, timeout=20,
               message="the leftovers in the subfolders cleared")
    assert not any(leftover.exists() for leftover in leftovers)
    assert (outside / name).read_bytes() == b"not the folder's"
    assert sorted(os.listdir(folder(app) / "sub")) == [".quillet-partial-00000000000000cd-link.bin", "deeper"]


def test_the_start_clears_leftovers_at_any_depth_and_stays_on_the_folders_file_system(lab, start_app, tmp_path):
    """A peer may name a file inside an existing subfolder at any depth: what a
    killed run left there is cleared at the next start however deep it lies.
    What is mounted inside the folder (here a memory file system, elsewhere a
    share that may no longer answer) is not the folder's, and is never entered."""
    name = ".quillet-partial-00000000000000ab-movie.bin"
    seed = tmp_path / "seed"
    (seed / "deeper").mkdir(parents=True)
    for leftover in (seed / name, seed / "deeper" / name):
        leftover.write_bytes(b"on another file system")
    app = start_app(log="info", start=False, tmpfs={"Downloads/Quillet/mounted": ("1m", seed)})
    deep = folder(app).joinpath(*(f"d{depth}" for depth in range(1, 13)))
    deep.mkdir(parents=True)
    leftovers = [folder(app) / "d1" / name, deep.parent.parent / name, deep.parent / name, deep / name]
    for leftover in leftovers:
        leftover.write_bytes(b"cut short")
    (deep / "photo.jpg").write_bytes(b"the user's")
    app.start()
    wait_until(lambda: "unfinished received file(s)" in app.stderr, timeout=20, message="the leftovers cleared")
    assert f"Removed {len(leftovers)} unfinished received file(s)" in app.stderr
    assert not any(leftover.exists() for leftover in leftovers)
    assert os.listdir(deep) == ["photo.jpg"]
    mounted = app.seen(folder(app) / "mounted")
    assert sorted(os.listdir(mounted)) == sorted(["deeper", name])
    assert os.listdir(mounted / "deeper") == [name]
