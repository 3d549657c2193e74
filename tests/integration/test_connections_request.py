"""The requesting side: request_connection against scripted peers."""

import select
import socket

import pytest

from connection_steps import (PEER_PORT, accepted_peer, called_peer, force_update, nearby_ips,
                              probe, request_connection)

ACCEPTED = {"type": "connection_response", "accept": True, "status": None}


def list_peer(lab, app, node=2):
    """Puts the peer of NODE into the device list (it probes the program)."""
    probe(lab, app, node, name=f"Peer {node}", device_id=f"peer-{node}")
    assert lab.ip(node) in nearby_ips(app)


@pytest.mark.parametrize("answer,result", [
    ({"type": "connection_response", "accept": False, "status": "busy"}, ("ok", "busy")),
    ({"type": "connection_response", "accept": False}, ("ok", "rejected")),
    ({"type": "connection_response", "accept": False, "status": "rejected"}, ("ok", "rejected")),
    (b'  {"status":null,"accept":true,"type":"connection_response"}  \r\n', ("ok", "accepted")),
    ({"type": "discovery_pong", "name": "a", "os": "b", "mac": "c", "device_id": "d"},
     ("err", "Invalid response")),
    (b"garbage\n", ("err", "Invalid response")),
], ids=["busy", "no-status", "rejected", "accepted-with-white-space", "other-kind", "garbage"])
def test_answers_and_their_results(lab, app, answer, result):
    list_peer(lab, app)
    _, peer = called_peer(lab, 2, answer, hold=result == ("ok", "accepted"))
    reply = request_connection(app, "10.77.0.2").wait(60)
    assert (("ok", reply.ok) if reply.is_ok else ("err", reply.err)) == result
    peer.join(30)
    request, _ = peer.result()
    assert request == ('{"type":"connection_request","name":"Quillet Box","os":"Windows",'
                       '"mac":"Desktop MAC"}')
    # Only a peer that cannot be reached or does not answer leaves the list.
    assert "10.77.0.2" in nearby_ips(app)
    if result == ("ok", "accepted"):
        app.wait_for_event("device_connected", lambda p: p == {"ip": "10.77.0.2"})


def test_accepted_request_runs_a_session_on_the_socket(lab, app):
    _, peer = called_peer(lab, 2, ACCEPTED, hold=True)
    assert request_connection(app, "10.77.0.2").wait(60).ok == "accepted"
    peer.join(30)
    _, conn = peer.result()
    conn.send_msg({"type": "ping"})
    assert conn.expect("pong") == {"type": "pong"}
    # The map holds the ip argument as given: commands reach this session.
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    assert conn.expect("cancel") == {"type": "cancel"}


def test_nothing_listening_is_offline_and_the_peer_leaves_the_list(lab, app):
    list_peer(lab, app)
    reply = request_connection(app, "10.77.0.2").wait(60)
    assert reply.err == "offline"
    assert "TCP connect failed: Connection refused" in app.stdout
    assert "10.77.0.2" not in nearby_ips(app)


@pytest.mark.lab(nodes=3)
def test_connect_that_never_completes_is_offline_after_three_and_a_half_seconds(lab, app):
    list_peer(lab, app)
    # A listener whose accept queue is full: the kernel drops further SYNs
    # silently, so the connect neither succeeds nor fails.
    listener = lab.tcp_listen(2, PEER_PORT, backlog=0)
    fillers = [lab.socket(3) for _ in range(3)]
    for s in fillers:
        s.setblocking(False)
        try:
            s.connect(("10.77.0.2", PEER_PORT))
        except BlockingIOError:
            pass
    # The queue is full once a filler's connection is established.
    _, connected, _ = select.select([], fillers, [], 30)
    assert connected, "no filler connection was established"
    pending = request_connection(app, "10.77.0.2")
    reply = pending.wait(60)
    assert reply.err == "offline"
    # Never before 3.5 s; the kernel alone would go on trying for minutes.
    assert 3.3 <= pending.elapsed <= 15
    assert "TCP connect failed" not in app.stdout, "a time-out prints nothing"
    assert "10.77.0.2" not in nearby_ips(app)
    listener.close()


@pytest.mark.timeout(120)
def test_silent_peer_times_out_after_thirty_seconds(lab, app):
    list_peer(lab, app)
    _, peer = called_peer(lab, 2, None, hold=True)
    pending = request_connection(app, "10.77.0.2")
    reply = pending.wait(80)
    assert reply.err == "timeout"
    # Never before 30 s; on a loaded machine somewhat later, but well short of 60.
    assert 29.5 <= pending.elapsed <= 45
    assert "10.77.0.2" not in nearby_ips(app)


def test_peer_closing_without_an_answer_is_a_timeout(lab, app):
    list_peer(lab, app)
    _, peer = called_peer(lab, 2, None, hold=False)
    pending = request_connection(app, "10.77.0.2")
    reply = pending.wait(60)
    assert reply.err == "timeout"
    assert pending.elapsed < 20, "the close ended the wait, not the 30 s limit"
    assert "10.77.0.2" not in nearby_ips(app)


def test_forced_update_rejects_without_connecting(lab, app):
    listener = lab.tcp_listen(2, PEER_PORT)
    force_update(app)
    reply = request_connection(app, "10.77.0.2").wait(60)
    assert reply.ok == "rejected"
    listener.settimeout(1)
    with pytest.raises(socket.timeout):
        listener.accept()


def test_already_connected_keeps_the_live_connection(lab, app):
    already = {"type": "connection_response", "accept": True, "status": "already_connected"}

    # Without a connection of its own this side does not claim one.
    _, peer = called_peer(lab, 2, already)
    assert request_connection(app, "10.77.0.2").wait(60).ok == "already_connected"
    app.client.expect_no_event("device_connected", within=0.5)

    # With a live connection to that address, the answer is "accepted" and the
    # live session is neither replaced nor ended.
    live = accepted_peer(lab, app, node=2)
    peer.join(30)
    _, peer = called_peer(lab, 2, already, port=PEER_PORT + 1)
    assert request_connection(app, "10.77.0.2", port=PEER_PORT + 1).wait(60).ok == "accepted"
    app.client.expect_no_event("device_connected", within=0.5)
    live.send_msg({"type": "ping"})
    assert live.expect("pong") == {"type": "pong"}
    app.client.expect_no_event("connection_lost", within=0.5)
