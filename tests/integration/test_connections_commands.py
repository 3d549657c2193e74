"""The connection and transfer commands at their edges: no connection, a
forced update, and the two file commands."""

import os

from connection_steps import accepted_peer, force_update


def test_commands_for_an_address_without_a_connection(lab, app):
    # What the page waits on after the answer (files, a cancel's end) cannot come
    # without a session: those commands say so. A refusal or a disconnect is
    # done all the same.
    for command in ("reject_transfer", "disconnect_device"):
        assert app.call(command, {"ip": "10.77.0.9"}) is None, command
    for command in ("accept_transfer", "cancel_transfer"):
        assert app.invoke(command, {"ip": "10.77.0.9"}).err == "No active connection to device", command
    reply = app.invoke("send_files", {"ip": "10.77.0.9", "port": 45821, "name": "me",
                                      "filePaths": [], "transferId": "t"})
    assert reply.err == "No active connection to device"
    for command in ("accept_connection", "reject_connection", "busy_connection"):
        assert app.call(command, {"requestId": "no-such-request"}) is None
    assert app.stdout.count("SENDER NOT FOUND in main for req_id: no-such-request") == 3


def test_answers_to_an_offer_reach_the_peer(lab, app):
    conn = accepted_peer(lab, app)
    app.call("reject_transfer", {"ip": "10.77.0.2"})
    assert conn.expect("transfer_response") == {"type": "transfer_response", "accept": False,
                                                "chunk_size": None}
    assert app.call("accept_transfer", {"ip": "10.77.0.2"}) is None
    assert conn.expect("transfer_response") == {"type": "transfer_response", "accept": True,
                                                "chunk_size": 1048576}
    assert app.call("cancel_transfer", {"ip": "10.77.0.2"}) is None
    assert conn.expect("cancel") == {"type": "cancel"}
    app.wait_for_event("transfer_cancelled", lambda p: p == {})
    # Once the peer has gone, neither answer has a session to reach.
    app.call("disconnect_device", {"ip": "10.77.0.2"})
    assert conn.expect("disconnect") == {"type": "disconnect"}
    for command in ("accept_transfer", "cancel_transfer"):
        assert app.invoke(command, {"ip": "10.77.0.2"}).err == "No active connection to device", command


def test_forced_update_refuses_accepting_and_sending_only(lab, app):
    conn = accepted_peer(lab, app)
    force_update(app)
    assert app.invoke("accept_transfer", {"ip": "10.77.0.2"}).err == "Update required"
    assert app.invoke("accept_transfer", {"ip": "10.77.0.9"}).err == "Update required", \
        "the forced update is told before the missing connection"
    assert app.invoke("send_files", {"ip": "10.77.0.2", "port": 45821, "name": "me",
                                     "filePaths": ["/etc/hostname"],
                                     "transferId": "t"}).err == "Update required"
    app.call("reject_transfer", {"ip": "10.77.0.2"})
    assert conn.expect("transfer_response")["accept"] is False
    app.call("cancel_transfer", {"ip": "10.77.0.2"})
    assert conn.expect("cancel") == {"type": "cancel"}
    app.call("disconnect_device", {"ip": "10.77.0.2"})
    assert conn.expect("disconnect") == {"type": "disconnect"}


def test_file_size_and_download_folder(lab, app):
    sized = app.home / "five.bin"
    sized.write_bytes(b"12345")
    assert app.call("get_file_size", {"path": str(sized)}) == 5
    assert app.call("get_file_size", {"path": str(app.home)}) == os.stat(app.home).st_size
    missing = app.invoke("get_file_size", {"path": str(app.home / "missing")})
    assert missing.err == "No such file or directory"
    assert app.invoke("get_file_size", {"path": 5}).err.startswith(
        "invalid args `path` for command `get_file_size`: ")
    assert app.call("get_download_path") == str(app.home / "Downloads" / "Quillet")
    assert not (app.home / "Downloads" / "Quillet").exists(), "the folder is not created here"
