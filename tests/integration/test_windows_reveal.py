"""reveal_file: a received file shown in the desktop's file manager. The file
manager on the session bus is asked first (a fake one on a private bus); where
none answers, xdg-open (a stub recording its arguments) opens the folder."""

import time

import pytest

from harness import SessionBus, wait_until, write_stub

RECORD_ARGS = 'printf "%s\\n" "$#" "$@" >> "$0.args"\n'


@pytest.fixture
def opener(stub_bin):
    """The stub xdg-open; .runs() lists the argument lists of its runs."""
    stub = write_stub(stub_bin, "xdg-open", RECORD_ARGS)

    class Opener:
        log = stub.with_name("xdg-open.args")

        def runs(self):
            if not self.log.exists():
                return []
            lines, runs = self.log.read_text().splitlines(), []
            while lines:
                count = int(lines.pop(0))
                runs.append(lines[:count])
                del lines[:count]
            return runs

        def wait_for_runs(self, count, timeout=30):
            return wait_until(lambda: len(self.runs()) >= count and self.runs(), timeout,
                              message=f"{count} runs of xdg-open")

    return Opener()


@pytest.fixture
def files(start_app):
    """A program without a session bus, and a file, a folder and awkward names
    in its home."""
    def make(before=None, **options):
        app = start_app(start=False, **options)
        if before:
            before(app)
        (app.home / "Photos").mkdir()
        (app.home / "report.pdf").write_text("x")
        (app.home / "-rf").write_text("x")
        (app.home / "$(touch pwned); echo 'x' \"y\" *.txt").mkdir()
        (app.home / "--help").mkdir()
        app.start()
        return app
    return make


def test_what_names_nothing_is_file_not_found_and_nothing_starts(files, stub_bin, opener):
    app = files(stub_bin=stub_bin, log="info")
    for path in [str(app.home / "missing.pdf"), "https://example.invalid/report.pdf", "",
                 str(app.home / "report.pdf" / "inside")]:
        assert app.invoke("reveal_file", {"path": path}).err == "FILE_NOT_FOUND", path
    time.sleep(1)
    assert opener.runs() == []
    # Every request is logged, found or not.
    wait_until(lambda: f"Revealing file: {app.home / 'missing.pdf'}" in app.stderr, 10,
               message="the reveal record")
    assert "Revealing file: https://example.invalid/report.pdf" in app.stderr


def test_without_a_file_manager_the_folder_is_opened(files, stub_bin, opener):
    app = files(stub_bin=stub_bin)
    # One reveal at a time: the openers run on their own, in no fixed order.
    for path, shown in [("report.pdf", app.home), ("Photos", app.home / "Photos")]:
        before = len(opener.runs())
        assert app.call("reveal_file", {"path": str(app.home / path)}) is None
        assert opener.wait_for_runs(before + 1)[-1] == [str(shown)], path


def test_the_opener_gets_one_absolute_argument_never_an_option_or_shell_text(files, stub_bin, opener):
    app = files(stub_bin=stub_bin)  # the program's working folder is its home
    odd = "$(touch pwned); echo 'x' \"y\" *.txt"
    for path, shown in [("-rf", app.home), ("--help", app.home / "--help"), (odd, app.home / odd)]:
        before = len(opener.runs())
        assert app.call("reveal_file", {"path": path}) is None, path
        assert opener.wait_for_runs(before + 1)[-1] == [str(shown)], path
    assert not (app.home / "pwned").exists()


def test_an_opener_that_cannot_start_is_the_answer(files, stub_bin):
    # An xdg-open the system cannot run: its text is the answer.
    broken = stub_bin / "xdg-open"
    broken.write_bytes(b"\x7fELF not really a program\n")
    broken.chmod(0o755)
    app = files(stub_bin=stub_bin)
    reply = app.invoke("reveal_file", {"path": str(app.home / "report.pdf")})
    assert reply.err == "Failed to start xdg-open: Exec format error"


def test_the_file_manager_on_the_session_bus_shows_the_item(lab, files, stub_bin, opener):
    bus = SessionBus(lab, 1, lab.work / "bus")
    manager = bus.file_manager()
    app = files(stub_bin=stub_bin, env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    (app.home / "My Files").mkdir()
    (app.home / "My Files" / "100% done.txt").write_text("x")
    assert app.call("reveal_file", {"path": str(app.home / "My Files" / "100% done.txt")}) is None
    assert app.call("reveal_file", {"path": str(app.home / "Photos")}) is None
    home_uri = "file://" + str(app.home)
    assert manager.wait_for_calls(2) == [
        {"method": "ShowItems", "uris": [home_uri + "/My%20Files/100%25%20done.txt"], "startup_id": ""},
        {"method": "ShowFolders", "uris": [home_uri + "/Photos"], "startup_id": ""},
    ]
    time.sleep(1)
    assert opener.runs() == []


@pytest.mark.parametrize("manager", ["none", "failing"])
def test_a_bus_without_a_willing_file_manager_falls_back(lab, files, stub_bin, opener, manager):
    bus = SessionBus(lab, 1, lab.work / "bus")
    failing = bus.file_manager(failing=True) if manager == "failing" else None
    app = files(stub_bin=stub_bin, env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    assert app.call("reveal_file", {"path": str(app.home / "report.pdf")}) is None
    assert opener.wait_for_runs(1) == [[str(app.home)]]
    if failing:
        assert [c["method"] for c in failing.calls()] == ["ShowItems"]


def test_the_session_bus_socket_in_the_runtime_folder_is_found(lab, files, stub_bin, opener):
    # A desktop session's own bus: "bus" in XDG_RUNTIME_DIR, no address in the
    # environment.
    found = {}

    def bus_first(app):
        found["manager"] = SessionBus(lab, 1, app.runtime_dir).file_manager()

    app = files(stub_bin=stub_bin, before=bus_first)
    assert app.call("reveal_file", {"path": str(app.home / "report.pdf")}) is None
    assert found["manager"].wait_for_calls(1)[0]["uris"] == ["file://" + str(app.home / "report.pdf")]
    time.sleep(1)
    assert opener.runs() == []
