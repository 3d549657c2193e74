"""Starting a downloaded installer by its type, the exit three seconds after a
start, the refusals, and silentUpdate. The installer the fake service hands out
is a shell script, and msiexec, pkexec, installer, open and chmod are stubs on
the program's PATH: each records its argument vector in $INSTALL_LOG."""

import os
import time

import pytest

from harness import Answer, write_stub

NETWORK_ERROR = "Download failed due to network connection loss or server error."
CHECK = "/api/update-check"
SETUP = "/files/quillet-setup"

# One line per start: the program as started (the installer's own path, or a
# stub's name) and its arguments, tab-separated.
RECORD = '{ printf "%%s" "%s"; for a in "$@"; do printf "\\t%%s" "$a"; done; printf "\\n"; } >> "$INSTALL_LOG"\n'
INSTALLER_SCRIPT = ("#!/bin/sh\n" + RECORD % "$0").encode()
STUBS = ["msiexec", "pkexec", "installer", "open", "chmod"]


class Installing:
    """An app with the stubs on its PATH, a service offering the installer, and
    the log of what was started."""

    def __init__(self, service, start_app, stub_bin, tmp_path, stubs=STUBS, env=None):
        self.service = service
        self.log = tmp_path / "started.log"
        for name in stubs:
            write_stub(stub_bin, name, RECORD % name)
        service.answer(SETUP, Answer(body=INSTALLER_SCRIPT))
        self.app = start_app(env=dict(service.app_env(), INSTALL_LOG=self.log, **(env or {})),
                             stub_bin=stub_bin)

    def download(self, command="downloadUpdate", path=SETUP):
        return self.app.call(command, {"url": self.service.url_of(path)})

    def install(self, path, file_type):
        return self.app.invoke("installUpdate", {"installerPath": str(path), "fileType": file_type})

    def started(self, count, timeout=30.0):
        """The first COUNT recorded starts (waits for them)."""
        deadline = time.monotonic() + timeout
        while True:
            lines = self.log.read_text().splitlines() if self.log.exists() else []
            if len(lines) >= count or time.monotonic() >= deadline:
                return [line.split("\t") for line in lines]
            time.sleep(0.05)


@pytest.fixture
def installing(update_service, start_app, stub_bin, tmp_path):
    return Installing(update_service, start_app, stub_bin, tmp_path)


P = "<path>"
# fileType: the programs started, in order ("<path>" is the downloaded file).
TYPES = {
    "msi": [["msiexec", "/i", P, "/quiet", "/norestart"]],
    "exe": [[P, "/S", "/R"]],
    "nsis": [[P, "/S", "/R"]],
    "inno": [[P, "/VERYSILENT"]],
    "basic": [[P]],
    "deb": [["pkexec", "dpkg", "-i", P]],
    "pkg": [["installer", "-pkg", P, "-target", "/"]],
    "dmg": [["open", P]],
    "app": [["open", P]],
    "AppImage": [["chmod", "+x", P], [P]],
}


def assert_exits_three_seconds_after(app, started_at):
    # STARTED_AT is taken before the command that starts the installer, so the
    # program's three seconds cannot have begun earlier: an exit sooner than
    # that shows however slowly this side runs. Until then it still answers.
    assert app.call("appVersion") == "1.1.0"
    assert app.wait(30) == 0
    assert time.monotonic() - started_at >= 2.8


@pytest.mark.parametrize("file_type", TYPES)
def test_installer_type_decides_what_is_started_then_the_program_ends(installing, file_type):
    # Both download commands give installers that may be started.
    command = "downloadUpdateProgress" if file_type in ("exe", "basic", "deb", "AppImage") else "downloadUpdate"
    path = installing.download(command)
    started_at = time.monotonic()
    reply = installing.install(path, file_type)
    assert reply.is_ok and reply.ok is None, reply

    expected = [[path if arg == P else arg for arg in start] for start in TYPES[file_type]]
    assert installing.started(len(expected)) == expected
    assert f"Installer Type: {file_type}" in installing.app.stdout.splitlines()
    assert_exits_three_seconds_after(installing.app, started_at)


def test_installer_path_reaches_the_program_as_one_argument(installing):
    # A name full of shell syntax, kept whole: no shell ever sees it.
    name = "my setup $(touch PWNED) `touch PWNED2` & x.exe"
    installing.service.answer("/files/odd", Answer(body=INSTALLER_SCRIPT,
                                                   headers=[("Content-Disposition", f'attachment; filename="{name}"')]))
    path = installing.download(path="/files/odd")
    assert path.endswith("/" + name)
    assert installing.install(path, "msi").is_ok
    assert installing.started(1) == [["msiexec", "/i", path, "/quiet", "/norestart"]]
    assert installing.app.wait(30) == 0
    assert list(installing.app.dir.rglob("PWNED*")) == []


def test_installer_overwritten_by_a_broken_download_is_not_started(installing):
    path = installing.download()
    # The same name again, broken off after a part that would run by itself.
    installing.service.answer(SETUP, Answer(body=INSTALLER_SCRIPT + b"#" * 4000, send=len(INSTALLER_SCRIPT),
                                            end="reset"))
    url = installing.service.url_of(SETUP)
    # The whole-body download saves nothing of a broken body: the earlier file stays.
    assert installing.app.invoke("downloadUpdate", {"url": url}).err == NETWORK_ERROR
    with open(path, "rb") as saved:
        assert saved.read() == INSTALLER_SCRIPT
    # The streamed one has replaced it with a part: that is no installer any more.
    assert installing.app.invoke("downloadUpdateProgress", {"url": url}).err == \
        "Connection interrupted during download."
    reply = installing.install(path, "exe")
    assert not reply.is_ok and "not downloaded" in reply.err, reply
    time.sleep(0.5)
    assert not installing.log.exists()
    assert installing.app.running


def test_refused_installs_start_nothing_and_the_program_keeps_running(installing, tmp_path):
    app = installing.app
    path = installing.download()
    installing.service.answer("/files/garbage.exe", Answer(body=b"\x00\x01 not a program"))
    not_a_program = installing.download(path="/files/garbage.exe")
    foreign = tmp_path / "foreign-setup"
    foreign.write_bytes(INSTALLER_SCRIPT)
    foreign.chmod(0o755)

    cases = [
        # (path, type, what the error says)
        (path, "MSI", "Unknown installer type: MSI"),
        (path, "", "Unknown installer type: "),
        (path, "exe ", "Unknown installer type: exe "),
        (str(foreign), "exe", "not downloaded"),
        (str(foreign), "basic", "not downloaded"),
        (path + "-other", "msi", "not downloaded"),
        (not_a_program, "basic", "Failed to launch basic installer"),
        (not_a_program, "exe", "Exec format error"),
    ]
    for installer, file_type, error in cases:
        reply = installing.install(installer, file_type)
        assert not reply.is_ok, (file_type, reply)
        if error.startswith("Unknown") or error.startswith("Failed"):
            assert reply.err == error, (file_type, reply)
        else:
            assert error in reply.err, (file_type, reply)
        assert f"Installer Type: {file_type}" in app.stdout.splitlines()

    # A downloaded installer that has since gone.
    os.unlink(path)
    reply = installing.install(path, "exe")
    assert not reply.is_ok and "not found" in reply.err.lower(), reply

    time.sleep(3.5)  # no exit follows a refused start
    assert app.running and app.call("appVersion") == "1.1.0"
    assert not installing.log.exists()


def test_programs_that_cannot_start_are_errors_but_chmod_is_not(update_service, start_app, stub_bin,
                                                                tmp_path):
    # Every helper program on PATH is a file that cannot be executed.
    installing = Installing(update_service, start_app, stub_bin, tmp_path, stubs=[])
    for name in STUBS:
        (stub_bin / name).write_bytes(b"\x00\x01 not a program")
        (stub_bin / name).chmod(0o755)
    path = installing.download()
    for file_type in ("msi", "deb", "pkg", "dmg", "app"):
        reply = installing.install(path, file_type)
        assert not reply.is_ok and reply.err.endswith("Exec format error"), (file_type, reply)
    time.sleep(3.5)  # no exit follows
    assert installing.app.running and installing.app.call("appVersion") == "1.1.0"
    assert not installing.log.exists()

    # chmod's failure does not matter: the AppImage itself is started.
    started_at = time.monotonic()
    reply = installing.install(path, "AppImage")
    assert reply.is_ok, reply
    assert installing.started(1) == [[path]]
    assert_exits_three_seconds_after(installing.app, started_at)


# ---- silentUpdate ------------------------------------------------------------------

FORCED = {"version": "2.0.0", "download_url": "https://10.77.0.2" + SETUP, "file_type": "exe",
          "is_force_update": True}


def silent(installing):
    return installing.app.invoke("silentUpdate")


@pytest.mark.parametrize("answer, line", [
    (Answer.json({}), "Check update failed"),
    (Answer.json({"info": FORCED}, status=404), "Check update failed"),
    (Answer.json({"info": dict(FORCED, is_force_update=False)}), "No force update available for version 2.0.0"),
    (Answer.json({"data": {"version": "2.0.0-rc1", "download_url": "https://10.77.0.2" + SETUP}}),
     "No force update available for version 2.0.0-rc1"),
], ids=["no update", "404", "not forced", "flag missing"])
def test_silent_update_without_a_forced_update_does_nothing(installing, answer, line):
    installing.service.answer(CHECK, answer)
    reply = silent(installing)
    assert reply.is_ok and reply.ok is None, reply
    assert line in installing.app.stdout.splitlines()
    assert installing.service.requests_to(SETUP) == []
    time.sleep(3.5)
    assert installing.app.running
    assert not installing.log.exists()


def test_silent_update_installs_a_forced_update_and_ends_the_program(installing):
    installing.service.answer(CHECK, Answer.json({"info": FORCED}))
    started_at = time.monotonic()
    reply = silent(installing)
    assert reply.is_ok and reply.ok is None, reply

    [download] = installing.service.requests_to(SETUP)
    assert download.method == "GET"
    [[program, *args]] = installing.started(1)
    assert program == str(installing.app.tmp / f"quillet-updates-{os.getuid()}" / "quillet-setup")
    assert args == ["/S", "/R"]
    assert "Installer Type: exe" in installing.app.stdout.splitlines()
    assert_exits_three_seconds_after(installing.app, started_at)


@pytest.mark.parametrize("offer, download, error", [
    (FORCED, Answer(status=404, body=b"missing"), NETWORK_ERROR),
    (dict(FORCED, download_url="http://10.77.0.2" + SETUP), None, NETWORK_ERROR),
    (dict(FORCED, file_type="MSI"), Answer(body=INSTALLER_SCRIPT), "Unknown installer type: MSI"),
], ids=["download refused", "plain http", "unknown type"])
def test_silent_update_errors_leave_the_program_running(installing, offer, download, error):
    installing.service.answer(CHECK, Answer.json({"info": offer}))
    if download:
        installing.service.answer(SETUP, download)
    reply = silent(installing)
    assert reply.err == error
    # The forced update stays pending.
    assert installing.app.call("getPendingUpdate")["is_force_update"] is True
    time.sleep(3.5)
    assert installing.app.running
    assert not installing.log.exists()


def test_silent_update_check_error_is_its_error(installing):
    installing.service.answer(CHECK, Answer(body='{"info":null} trailing'))
    reply = silent(installing)
    assert not reply.is_ok and "trailing characters" in reply.err
    assert "Check update failed" not in installing.app.stdout
