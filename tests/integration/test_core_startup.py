"""Start-up order, the data folder, fatal start-up errors and the two ways the
program ends."""

import re
import signal

import pytest

from harness import wait_until

RECORD = re.compile(r"^\[\S+ (trace|debug|info|warning|error|critical) (\S+)\] (.*)$", re.M)


def record_texts(stderr):
    return [m.group(3) for m in RECORD.finditer(stderr)]


def index_of(texts, start):
    for i, text in enumerate(texts):
        if text.startswith(start):
            return i
    raise AssertionError(f"no record starting with {start!r} in {texts!r}")


def test_start_up_runs_in_its_fixed_order(start_app):
    app = start_app(log="info", args=["--hidden", "/etc/hostname", "/no/such/path", "/tmp"])
    app.windows()  # built and set up
    texts = record_texts(app.stderr)
    order = [
        index_of(texts, "Starting Quillet Desktop Core"),
        index_of(texts, "Quillet local database initialized successfully."),
        index_of(texts, "Received 2 initial shared files on startup"),
        index_of(texts, "Failed to create mDNS daemon: "),  # no avahi-daemon in this lab
    ]
    assert order == sorted(order), texts
    # The data folder and its database exist before any window.
    assert (app.data_folder / "history.db").is_file()
    # The paths are handed out once.
    assert app.call("get_initial_shared_files") == ["/etc/hostname", "/tmp"]
    assert app.call("get_initial_shared_files") == []


def test_without_paths_nothing_is_kept_or_logged(start_app):
    app = start_app(log="info", args=["--flag", "/no/such/path"])
    assert app.call("get_initial_shared_files") == []
    assert not any(t.startswith("Received ") for t in record_texts(app.stderr))


def test_default_filter_hides_the_start_up_records(start_app):
    app = start_app(args=["/tmp"])
    app.windows()
    app.stop()
    texts = record_texts(app.stderr)
    assert "Starting Quillet Desktop Core" not in texts
    assert not any(t.startswith("Received ") for t in texts)
    # Errors still pass (the mDNS responder is missing in this lab).
    assert any(t.startswith("Failed to create mDNS daemon: ") for t in texts)


def test_unusable_data_folder_ends_start_up_with_status_101(start_app):
    # The configuration folder is a plain file: neither the data folder nor the
    # database can be created (root ignores permission bits, not this).
    probe = start_app(start=False, automation=False)
    (probe.home / ".config").write_text("not a folder")
    run = start_app(start=False, automation=False, home=probe.dir)
    assert run.run_to_end(30) == 101
    assert re.search(r"^Failed to initialize database: \S.*$", run.stderr, re.M), run.stderr
    # Nothing else of start-up ran.
    assert "Failed to create mDNS daemon" not in run.stderr


def test_without_home_the_data_folder_is_in_the_current_folder(start_app, tmp_path):
    cwd = tmp_path / "work"
    cwd.mkdir()
    app = start_app(cwd=cwd, env={"HOME": None, "XDG_CONFIG_HOME": None, "XDG_DATA_HOME": None})
    app.windows()
    assert (cwd / "Quillet" / "history.db").is_file()
    # Without an mDNS daemon the id is made by the first scan, which starts
    # with the shell's setup step and may still be on its way here.
    wait_until(lambda: (cwd / "Quillet" / "device_id.txt").is_file(), 10,
               message="device_id.txt")


def test_exit_names_in_another_case_are_unknown(app):
    for name in ("exitapp", "EXIT_APP", "exit_App", "ExitApp", "exit-app"):
        assert app.invoke(name, {}).err == f"Command {name} not found"
    assert app.call("getPlatform") == "WINDOWS"
    assert app.running


@pytest.mark.parametrize("name", ["exit_app", "exitApp"])
def test_exit_commands_end_with_status_0(app, name):
    reply = app.invoke(name, {})
    assert reply.is_ok and reply.ok is None
    assert app.wait(30) == 0



def test_termination_request_ends_like_exit_app(app):
    socket_path = app.runtime_dir / "quillet.sock"
    assert socket_path.exists()
    app.proc.send_signal(signal.SIGTERM)
    # Ended by the application itself (status 128 + 15), not by the signal:
    # its exit steps ran and the single-instance socket is gone.
    assert app.wait(30) == 128 + signal.SIGTERM
    assert not socket_path.exists()
