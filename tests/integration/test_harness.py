"""The harness itself: lab isolation, sockets inside nodes, the fake-peer line
connection, and that the program really runs inside a lab node."""

import errno
import os
import socket
import subprocess
from pathlib import Path

import pytest

from harness import Lab, PeerClosed, PeerConnection, accept


def test_nodes_reach_each_other_and_only_exist_inside_the_lab(lab):
    listener = lab.tcp_listen(1, 40001)
    conn = PeerConnection(lab.tcp_connect(2, lab.ip(1), 40001))
    incoming = accept(listener)
    assert incoming.peer_ip == lab.ip(2)
    conn.send_msg({"type": "ping"})
    assert incoming.expect("ping", skip=()) == {"type": "ping"}

    # The lab's addresses are not the machine's: a socket of this namespace
    # cannot take them.
    with socket.socket() as outside, pytest.raises(OSError) as raised:
        outside.bind((lab.ip(1), 0))
    assert raised.value.errno == errno.EADDRNOTAVAIL


def test_absent_hosts_fail_at_once_and_leave_no_neighbour_entry(lab):
    with pytest.raises(PermissionError):
        lab.tcp_connect(1, "10.77.0.200", 45821, timeout=2)
    neighbours = subprocess.run(["ip", "-n", lab.ns(1), "neigh", "show"], capture_output=True,
                                text=True, check=True).stdout
    assert "10.77.0.200" not in neighbours
    # The program still sees a /24 and a default route.
    routes = lab.run(1, ["ip", "route"]).stdout
    assert "default dev eth0" in routes
    assert "10.77.0.0/24 dev eth0" in routes


def test_labs_side_by_side_are_separate(lab):
    listener = lab.tcp_listen(1, 40002)
    with Lab(nodes=2) as other:
        # Same addresses, other network: node 1 of the other lab listens on nothing.
        with pytest.raises(ConnectionRefusedError):
            other.tcp_connect(2, other.ip(1), 40002, timeout=2)
    listener.close()


def test_lab_down_ends_its_processes_and_namespaces():
    the_lab = Lab(nodes=1).up()
    proc = the_lab.spawn(1, ["sleep", "300"])
    namespace = the_lab.ns(1)
    assert namespace in subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    the_lab.down()
    assert proc.poll() is not None
    assert namespace not in subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    assert not the_lab.dir.exists()


def test_line_connection_reads_crlf_and_reports_the_end(lab):
    listener = lab.tcp_listen(2, 40003)
    conn = PeerConnection(lab.tcp_connect(1, lab.ip(2), 40003))
    incoming = accept(listener)
    incoming.send_raw(b'{"type":"pong"}\r\n\n  \n{"type":"x","n":1}\n')
    assert conn.expect("pong") == {"type": "pong"}
    assert conn.recv_msg() == {"type": "x", "n": 1}
    with pytest.raises(TimeoutError):
        conn.recv_msg(timeout=0.2)
    incoming.close()
    with pytest.raises(PeerClosed):
        conn.recv_msg()


def _net_namespace(pid: int) -> str:
    return os.readlink(f"/proc/{pid}/ns/net")


def test_app_runs_inside_its_node_with_a_fresh_home(app, lab):
    # The process is the program itself, in the node's network namespace.
    assert Path(f"/proc/{app.proc.pid}/exe").resolve().name == "quillet-headless"
    assert _net_namespace(app.proc.pid) != os.readlink("/proc/self/ns/net")
    node_ns = os.stat(f"/run/netns/{lab.ns(1)}").st_ino
    assert _net_namespace(app.proc.pid) == f"net:[{node_ns}]"

    environ = dict(item.split("=", 1) for item in
                   Path(f"/proc/{app.proc.pid}/environ").read_text().split("\0") if "=" in item)
    assert environ["HOME"] == str(app.home)
    assert "QUILLET_LOG" not in environ


@pytest.mark.app(log="info", env={"COMPUTERNAME": "LAB-PC"})
def test_app_marker_options_reach_the_program(app):
    environ = Path(f"/proc/{app.proc.pid}/environ").read_text().split("\0")
    assert "QUILLET_LOG=info" in environ
    assert "COMPUTERNAME=LAB-PC" in environ


def test_wait_for_event_hands_out_each_event_once(app):
    for n in range(3):
        app.call("plugin:event|emit", {"event": "harness-check", "payload": n})
    assert app.wait_for_event("harness-check").payload == 0
    assert app.wait_for_event("harness-check", lambda p: p == 2).payload == 2
    assert app.wait_for_event("harness-check").payload == 1
    with pytest.raises(TimeoutError):
        app.wait_for_event("harness-check", timeout=0.3)
    app.client.expect_no_event("harness-check", within=0.2)


def test_app_that_ends_before_its_socket_opens_is_reported(start_app):
    from harness import AppStartError
    # An option the headless shell refuses ends the program at once.
    with pytest.raises(AppStartError) as raised:
        start_app(monitor="not-a-monitor")
    assert "status 2" in str(raised.value)
    assert "invalid monitor" in str(raised.value)
