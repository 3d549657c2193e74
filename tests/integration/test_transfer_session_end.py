"""A session that this side ends lets its connection go at once, the reader's
descriptor included, even while the peer keeps its end open and says nothing:
read from the program's own socket table and descriptors in its node."""

import os
import socket
import struct
from pathlib import Path

import pytest

from connection_steps import PORT, accepted_peer
from harness import wait_until
from transfer_steps import PEER_IP, expect_line

DISCONNECT = '{"type":"disconnect"}'


def proc_address(ip, port):
    """An address as /proc/net/tcp writes it."""
    return "%08X:%04X" % (struct.unpack("<I", socket.inet_aton(ip))[0], port)


def connection_inode(app, conn):
    """The inode of the program's socket of CONN (0 once no descriptor holds it)."""
    local = proc_address(app.ip, PORT)
    remote = proc_address(PEER_IP, conn.sock.getsockname()[1])
    for row in Path(f"/proc/{app.proc.pid}/net/tcp").read_text().splitlines()[1:]:
        fields = row.split()
        if fields[1] == local and fields[2] == remote:
            return int(fields[9])
    return None


def descriptors_of(app, inode):
    """How many descriptors of the program refer to the socket INODE."""
    wanted = f"socket:[{inode}]"
    count = 0
    folder = f"/proc/{app.proc.pid}/fd"
    for fd in os.listdir(folder):
        try:
            count += os.readlink(f"{folder}/{fd}") == wanted
        except OSError:
            pass  # closed meanwhile
    return count


@pytest.mark.parametrize("ending", ["disconnect_device", "inactivity"])
@pytest.mark.timeout(240)
def test_an_ended_session_holds_no_descriptor_of_its_connection(lab, app, ending):
    conn = accepted_peer(lab, app)
    inode = connection_inode(app, conn)
    assert inode, "the connection in the program's socket table"
    assert descriptors_of(app, inode) == 2  # the session's writer and its reader
    if ending == "disconnect_device":
        app.call("disconnect_device", {"ip": PEER_IP})
        expect_line(conn, DISCONNECT)
    else:
        # The peer falls silent, pings unanswered, its end still open.
        app.wait_for_event("connection_lost", lambda p: p == {"ip": PEER_IP}, timeout=100)
    wait_until(lambda: descriptors_of(app, inode) == 0, timeout=10,
               message="the program's descriptors of the connection closed")
    # The peer sees the end of the stream; its own end is still open.
    assert conn.wait_closed(timeout=10)
