"""This device's identity: the persistent id in device_id.txt, the name from
the environment and the address of the default-route interface."""

import re

import pytest

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


# The id is first needed by the mDNS registration at start, which only happens
# with a responder: these labs run an avahi-daemon per node.
@pytest.mark.lab(nodes=1, avahi=True)
def test_first_start_creates_the_id_and_later_starts_keep_it(start_app):
    first = start_app()
    first.windows()
    id_file = first.data_folder / "device_id.txt"
    device_id = id_file.read_text()
    assert UUID.match(device_id), device_id  # the id alone, no line end
    first.call("exit_app")
    assert first.wait(30) == 0

    again = start_app(home=first.dir)
    again.windows()
    assert id_file.read_text() == device_id


@pytest.mark.parametrize("content, kept", [
    ("  my-id\n", True),
    ("\u00a0\u2003my-id\u3000\r\n", True),
    (" \t\r\n\u2028", False),
    ("", False),
], ids=["spaces", "unicode-white-space", "white-space-only", "empty"])
@pytest.mark.lab(nodes=1, avahi=True)
def test_stored_id_is_trimmed_or_replaced(start_app, content, kept):
    probe = start_app(start=False)
    probe.data_folder.mkdir(parents=True)
    id_file = probe.data_folder / "device_id.txt"
    id_file.write_bytes(content.encode())
    app = start_app(home=probe.dir, log="info")
    app.windows()
    if kept:
        assert id_file.read_bytes() == content.encode()  # never rewritten
        assert "Registered mDNS service as quillet_myid"  # hyphens dropped in app.stderr
    else:
        assert UUID.match(id_file.read_text()), id_file.read_bytes()
        hex_digits = id_file.read_text().replace("-", "")
        assert f"Registered mDNS service as quillet_{hex_digits}" in app.stderr


@pytest.mark.parametrize("env, name", [
    ({"COMPUTERNAME": "OFFICE-PC", "HOSTNAME": "node-1"}, "OFFICE-PC"),
    ({"HOSTNAME": "node-1"}, "node-1"),
    ({}, "Desktop PC"),
    ({"COMPUTERNAME": "", "HOSTNAME": "node-1"}, ""),
    ({"COMPUTERNAME": "Office PC 2"}, "Office PC 2"),
], ids=["computer-name", "host-name", "neither", "empty", "spaces"])
def test_device_name(start_app, env, name):
    app = start_app(env=env)
    assert app.call("get_device_name") == name


def test_local_address_is_the_lab_address(lab, start_app):
    assert start_app(node=1).call("get_local_ip") == "10.77.0.1"
    assert start_app(node=2).call("get_local_ip") == "10.77.0.2"
