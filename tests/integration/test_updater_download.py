"""Installer downloads from a fake HTTPS service in the lab: the saved file's
name and place, the length rules, broken-off bodies, progress events, and the
answers and addresses that are refused."""

import os
import stat

import pytest

from harness import Answer, FakeUpdateService, wait_until

NETWORK_ERROR = "Download failed due to network connection loss or server error."
INTERRUPTED = "Connection interrupted during download."
NO_LENGTH = "Server didn't send content length"
COMMANDS = ["downloadUpdate", "downloadUpdateProgress"]
PAYLOAD = bytes(range(256)) * 40  # 10 240 bytes, every byte value


def folder_of(app):
    return app.tmp / f"quillet-updates-{os.getuid()}"


@pytest.fixture
def app(update_service, start_app):
    return start_app(env=update_service.app_env())


def download(app, command, url):
    return app.invoke(command, {"url": url})


def saved_names(app):
    folder = folder_of(app)
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


# (Content-Disposition or None, path on the service, the saved name)
NAMES = {
    "quoted filename": ('attachment; filename="setup.exe"', "/files/ignored.bin", "setup.exe"),
    "bare filename": ("attachment; filename=setup.exe", "/files/ignored.bin", "setup.exe"),
    "first filename piece": ("attachment ;\t filename=first.exe ; filename=second.exe", "/f/x", "first.exe"),
    "upper-case key is not recognised": ("attachment; FILENAME=setup.exe", "/files/Setup-1.2.0.exe?id=5",
                                         "Setup-1.2.0.exe"),
    "extended form is not recognised": ("attachment; filename*=UTF-8''setup.exe", "/dl/pkg.msi", "pkg.msi"),
    "non-ASCII header value": ('attachment; filename="s\xe9tup.exe"', "/dl/app.deb", "app.deb"),
    "address only": (None, "/releases/2.0/Quillet-2.0.AppImage", "Quillet-2.0.AppImage"),
    "address ending in a slash": (None, "/files/", "update.exe"),
    "last part only a query": (None, "/files/?id=3", "update.exe"),
    "encoded separator stays as it is": (None, "/files/..%2Fsetup.exe", "..%2Fsetup.exe"),
    # Names that would leave the folder, or name no file, become update.exe.
    "parent folders": ('attachment; filename="../../home/evil.sh"', "/f/x", "update.exe"),
    "absolute path": ("attachment; filename=/etc/evil.sh", "/f/x", "update.exe"),
    "backslashes": ('attachment; filename="..\\..\\evil.exe"', "/f/x", "update.exe"),
    "drive": ('attachment; filename="C:evil.exe"', "/f/x", "update.exe"),
    "dot dot": ('attachment; filename=".."', "/f/x", "update.exe"),
    "empty": ("attachment; filename=", "/f/x", "update.exe"),
}


@pytest.mark.parametrize("case", NAMES, ids=list(NAMES))
def test_saved_name_comes_from_the_answer_or_the_address(app, update_service, case):
    disposition, path, name = NAMES[case]
    headers = [("Content-Disposition", disposition)] if disposition else []
    update_service.answer(path, Answer(body=PAYLOAD, headers=headers))
    folder = folder_of(app)
    for command in COMMANDS:
        saved = download(app, command, update_service.url_of(path))
        assert saved.is_ok, (command, saved)
        assert saved.ok == str(folder / name)
        assert (folder / name).read_bytes() == PAYLOAD
        assert stat.S_IMODE((folder / name).stat().st_mode) & 0o077 == 0  # the user's alone
        (folder / name).unlink()
    # Nothing was written anywhere else in the app's folders.
    info = folder.stat()
    assert stat.S_IMODE(info.st_mode) == 0o700 and info.st_uid == os.getuid()
    assert sorted(p.name for p in app.tmp.iterdir()) == [folder.name]
    assert [p for p in app.dir.rglob("*evil*")] == []


def test_a_later_download_replaces_the_file(app, update_service):
    update_service.answer("/files/setup.exe", Answer(body=b"first version, longer than the next"))
    first = app.call("downloadUpdate", {"url": update_service.url_of("/files/setup.exe")})
    update_service.answer("/files/setup.exe", Answer(body=b"second"))
    second = app.call("downloadUpdateProgress", {"url": update_service.url_of("/files/setup.exe")})
    assert first == second
    with open(second, "rb") as saved:
        assert saved.read() == b"second"


def test_links_planted_in_the_folder_are_not_followed(app, update_service, tmp_path):
    update_service.answer("/files/setup.exe", Answer(body=b"installer"))
    url = update_service.url_of("/files/setup.exe")
    app.call("downloadUpdate", {"url": url})
    victim = tmp_path / "victim.txt"
    victim.write_text("keep me")
    planted = folder_of(app) / "setup.exe"
    planted.unlink()
    planted.symlink_to(victim)

    reply = download(app, "downloadUpdate", url)
    assert reply.err.startswith("Failed to save installer: "), reply
    reply = download(app, "downloadUpdateProgress", url)
    assert reply.err.startswith("Failed to create installer file: "), reply
    assert victim.read_text() == "keep me"


@pytest.mark.parametrize("planted", ["link", "file"])
def test_folder_that_is_not_a_private_folder_is_refused(update_service, start_app, tmp_path, planted):
    app = start_app(env=update_service.app_env(), start=False)
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    if planted == "link":
        folder_of(app).symlink_to(elsewhere)
    else:
        folder_of(app).write_text("")
    app.start()
    update_service.answer("/files/setup.exe", Answer(body=b"installer"))
    url = update_service.url_of("/files/setup.exe")
    assert download(app, "downloadUpdate", url).err.startswith("Failed to save installer: ")
    assert download(app, "downloadUpdateProgress", url).err.startswith("Failed to create installer file: ")
    assert list(elsewhere.iterdir()) == []


def test_open_folder_is_made_private_again(update_service, start_app):
    app = start_app(env=update_service.app_env(), start=False)
    folder_of(app).mkdir(mode=0o777)
    os.chmod(folder_of(app), 0o777)
    app.start()
    update_service.answer("/files/setup.exe", Answer(body=b"installer"))
    app.call("downloadUpdate", {"url": update_service.url_of("/files/setup.exe")})
    assert stat.S_IMODE(folder_of(app).stat().st_mode) == 0o700


# Bodies without a declared length: the whole-body download takes them, the
# streamed one (which reports a percentage of that length) refuses them.
UNDECLARED = {
    "chunked": Answer(body=PAYLOAD, length=None, chunked=True, pieces=3),
    "ended by closing": Answer(body=PAYLOAD, length=None, end="close", pieces=2, pause=0.05),
}


@pytest.mark.parametrize("case", UNDECLARED, ids=list(UNDECLARED))
def test_body_without_declared_length(app, update_service, case):
    update_service.answer("/files/setup.exe", UNDECLARED[case])
    url = update_service.url_of("/files/setup.exe")
    reply = download(app, "downloadUpdateProgress", url)
    assert reply.err == NO_LENGTH
    assert saved_names(app) == []  # no file was created
    assert app.client.events_named("download-progress") == []

    saved = app.call("downloadUpdate", {"url": url})
    with open(saved, "rb") as body:
        assert body.read() == PAYLOAD


# Bodies that break off: (answer, error of downloadUpdate, of downloadUpdateProgress)
BROKEN = {
    "reset mid-body": (Answer(body=PAYLOAD, send=4000, end="reset"), NETWORK_ERROR, INTERRUPTED),
    "closed before the declared length": (Answer(body=PAYLOAD, send=4000, end="close"),
                                          NETWORK_ERROR, INTERRUPTED),
    "declared longer than sent": (Answer(body=PAYLOAD, length=len(PAYLOAD) + 1, end="close"),
                                  NETWORK_ERROR, INTERRUPTED),
    "chunked body broken off": (Answer(body=PAYLOAD, length=None, chunked=True, send=4000, end="reset"),
                                NETWORK_ERROR, NO_LENGTH),
}


@pytest.mark.parametrize("case", BROKEN, ids=list(BROKEN))
def test_broken_off_body_is_never_an_installer(update_service, start_app, stub_bin, tmp_path, case):
    answer, whole_error, streamed_error = BROKEN[case]
    log = tmp_path / "started.log"
    app = start_app(env=dict(update_service.app_env(), INSTALL_LOG=log), stub_bin=stub_bin)
    update_service.answer("/files/setup.exe", answer)
    url = update_service.url_of("/files/setup.exe")
    partial = folder_of(app) / "setup.exe"

    assert download(app, "downloadUpdate", url).err == whole_error
    assert not partial.exists()  # nothing of it is saved

    assert download(app, "downloadUpdateProgress", url).err == streamed_error
    if partial.exists():
        # What arrived stays on disk, but it is never started.
        declared = answer.length if isinstance(answer.length, int) else len(PAYLOAD)
        assert len(partial.read_bytes()) < declared
        reply = app.invoke("installUpdate", {"installerPath": str(partial), "fileType": "exe"})
        assert not reply.is_ok and "not downloaded" in reply.err
        assert not log.exists()
    assert app.running


def test_progress_is_a_whole_percentage_after_every_piece(app, update_service):
    def reported(pieces):
        # Each piece goes out once the program has reported the ones before it.
        wait_until(lambda: len(app.client.events_named("download-progress")) >= pieces, 30,
                   message=f"the progress of {pieces} pieces")

    body = bytes(900)
    update_service.answer("/files/setup.exe", Answer(body=body, pieces=3, before_piece=reported))
    saved = app.call("downloadUpdateProgress", {"url": update_service.url_of("/files/setup.exe")})
    events = app.client.events_named("download-progress")
    # Truncated, not rounded: two thirds is 66.
    assert [e.payload for e in events] == [33, 66, 100]
    assert all(type(e.payload) is int and e.target is None for e in events)
    with open(saved, "rb") as file:
        assert file.read() == body


def test_empty_body_gives_an_empty_file_and_no_progress(app, update_service):
    update_service.answer("/files/empty.exe", Answer(body=b""))
    saved = app.call("downloadUpdateProgress", {"url": update_service.url_of("/files/empty.exe")})
    assert saved == str(folder_of(app) / "empty.exe")
    assert os.path.getsize(saved) == 0
    app.client.expect_no_event("download-progress", within=0.3)


@pytest.mark.parametrize("command", COMMANDS)
def test_answers_outside_2xx_are_failed_downloads(app, update_service, lab, command):
    plain = lab.tcp_listen(2, 80)
    answers = {
        "/files/missing.exe": Answer(status=404, body=b"<html>not here</html>"),
        "/files/broken.exe": Answer(status=500, body=b"error"),
        "/files/moved.exe": Answer(status=302, headers=[("Location", "http://10.77.0.2/files/setup.exe")]),
        "/files/gone.exe": Answer(status=302, headers=[("Location", "file:///etc/passwd")]),
    }
    for path, answer in answers.items():
        update_service.answer(path, answer)
        assert download(app, command, update_service.url_of(path)).err == NETWORK_ERROR, path
    assert saved_names(app) == []
    assert app.client.events_named("download-progress") == []
    # The redirect to plain http was not followed.
    plain.setblocking(False)
    with pytest.raises(BlockingIOError):
        plain.accept()


@pytest.mark.parametrize("command", COMMANDS)
def test_only_https_addresses_are_fetched(app, lab, update_service, command):
    plain = lab.tcp_listen(2, 80)
    for url in ["http://10.77.0.2/files/setup.exe", "HTTP://10.77.0.2:80/setup.exe", "file:///etc/passwd",
                "ftp://10.77.0.2:80/setup.exe", "10.77.0.2/setup.exe", ""]:
        assert download(app, command, url).err == NETWORK_ERROR, url
    assert saved_names(app) == []
    assert update_service.requests == []
    plain.setblocking(False)
    with pytest.raises(BlockingIOError):
        plain.accept()


@pytest.mark.parametrize("cert", ["foreign", "wrong_name"])
def test_downloads_verify_the_certificate(lab, update_certs, start_app, cert):
    with FakeUpdateService(lab, update_certs, cert=cert) as service:
        service.answer("/files/setup.exe", Answer(body=PAYLOAD))
        app = start_app(env=service.app_env())
        for command in COMMANDS:
            assert download(app, command, service.url_of("/files/setup.exe")).err == NETWORK_ERROR
        assert service.requests == []
        assert saved_names(app) == []


def test_nothing_listening_is_a_failed_download(app):
    for command in COMMANDS:
        assert download(app, command, "https://10.77.0.2:4443/files/setup.exe").err == NETWORK_ERROR
