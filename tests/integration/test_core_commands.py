"""The command surface as the pages reach it: argument reading, the core's own
command bodies and the forced-update guard of the device list."""

import pytest

from harness import CommandError


def missing(key, command):
    return f"invalid args `{key}` for command `{command}`: command {command} missing required key {key}"


def wrong(key, command, reason):
    return f"invalid args `{key}` for command `{command}`: {reason}"


# (command, arguments, expected error). Every case is refused before its body
# runs; the arguments are read in the order each command lists them.
REFUSALS = [
    ("check_file_exists", {}, missing("path", "check_file_exists")),
    ("check_file_exists", [], missing("path", "check_file_exists")),
    ("check_file_exists", "path", missing("path", "check_file_exists")),
    ("check_file_exists", {"path": None},
     wrong("path", "check_file_exists", "invalid type: null, expected a string")),
    ("get_file_size", {"path": 12},
     wrong("path", "get_file_size", "invalid type: integer `12`, expected a string")),
    ("request_connection", {"port": 65536}, missing("ip", "request_connection")),
    ("request_connection", {"ip": "10.77.0.2", "port": 65536, "name": "x", "os": "Windows", "mac": "m"},
     wrong("port", "request_connection",
           "invalid value: integer `65536`, expected an integer from 0 to 65535")),
    ("request_connection", {"ip": "10.77.0.2", "port": -1},
     wrong("port", "request_connection",
           "invalid value: integer `-1`, expected an integer from 0 to 65535")),
    ("request_connection", {"ip": "10.77.0.2", "port": 45821.0},
     wrong("port", "request_connection",
           "invalid type: floating point `45821.0`, expected an integer from 0 to 65535")),
    ("request_connection", {"ip": "10.77.0.2", "port": 45821, "name": "x", "os": "Windows"},
     missing("mac", "request_connection")),
    ("send_files", {"ip": "10.77.0.2", "port": 1, "name": "n", "filePaths": ["a", None], "transferId": "t"},
     wrong("filePaths", "send_files", "invalid type: null, expected a string")),
    ("send_files", {"ip": "10.77.0.2", "port": 1, "name": "n", "filePaths": []},
     missing("transferId", "send_files")),
    ("request_transfer", {"deviceId": "d", "filePaths": {}},
     wrong("filePaths", "request_transfer", "invalid type: map, expected a sequence of strings")),
    ("accept_connection", {"requestid": "r"}, missing("requestId", "accept_connection")),
    ("move_window_by", {"dx": 2147483648, "dy": 0},
     wrong("dx", "move_window_by",
           "invalid value: integer `2147483648`, expected an integer from -2147483648 to 2147483647")),
    ("move_window_by", {"dx": 0}, missing("dy", "move_window_by")),
    ("get_session_files", {"sessionId": False},
     wrong("sessionId", "get_session_files", "invalid type: boolean `false`, expected a string")),
    ("installUpdate", {"installerPath": "/tmp/x"}, missing("fileType", "installUpdate")),
    ("downloadUpdateProgress", {}, missing("url", "downloadUpdateProgress")),
    ("remove_discovered_device", {"target": ["a"]},
     wrong("target", "remove_discovered_device", "invalid type: sequence, expected a string")),
]


@pytest.mark.parametrize("command, args, expected", REFUSALS,
                         ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(REFUSALS)])
def test_argument_refusals(app, command, args, expected):
    assert app.invoke(command, args).err == expected


def test_bytes_payload_is_refused_for_keyed_arguments(app):
    assert app.invoke("check_file_exists", payload=b"\x00\x01").err == (
        "invalid args `path` for command `check_file_exists`: command check_file_exists expected "
        "a value for key path but the IPC call used a bytes payload")
    # A command without keyed arguments never looks at it.
    assert app.invoke("getPlatform", payload=b"\x00").ok == "WINDOWS"


def test_core_bodies(app):
    assert app.call("getPlatform", {"anything": [1, 2]}) == "WINDOWS"
    assert app.call("check_file_exists", {"path": str(app.home)}) is True
    assert app.call("check_file_exists", {"path": str(app.home / "nothing-here")}) is False
    assert app.call("check_file_exists", {"path": str(app.home), "extra": 1}) is True
    assert app.call("app_minimize") is None
    assert app.client.window("main")["minimized"] is True


def test_setting_a_pending_update_is_checked_and_lifted(app):
    update = {"version": "9.0.0", "download_url": "https://10.77.0.2/setup.exe", "file_type": "nsis",
              "is_force_update": True, "notes": None, "size": "1 MB"}
    assert app.call("getPendingUpdate") is None
    assert app.call("setPendingUpdate", {"update": update}) is None
    assert app.call("getPendingUpdate") == update
    # While it is forced the device list is empty.
    assert app.call("get_nearby_devices") == []
    # A value that is not an update leaves it in place.
    with pytest.raises(CommandError) as refused:
        app.call("setPendingUpdate", {"update": 5})
    assert str(refused.value.text).startswith("invalid args `update` for command `setPendingUpdate`: ")
    assert app.call("getPendingUpdate") == update
    # No key at all clears it, like null.
    assert app.call("setPendingUpdate") is None
    assert app.call("getPendingUpdate") is None
