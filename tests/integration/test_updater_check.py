"""The update check against a fake HTTPS update service in the lab: what the
program sends, what it prints, how it reads the answer and what that does to
the pending update (and with it to the forced-update refusals)."""

from pathlib import Path

import pytest

from harness import Answer, FakeUpdateService

CHECK = "/api/update-check"
EXPECTED_BODY = b'{"origin":"Quillet","platform":"WINDOWS","version_code":"110"}'
WRITTEN_KEYS = ["version", "download_url", "file_type", "is_force_update", "notes", "size"]


def release(version="2.0.0", **fields):
    update = {"version": version, "download_url": f"https://10.77.0.2/files/setup-{version}.exe",
              "file_type": "exe", "is_force_update": False}
    update.update(fields)
    return update


def written(update):
    """UPDATE as the program writes it back: all six keys, defaults filled in."""
    return {"version": update["version"], "download_url": update["download_url"],
            "file_type": update.get("file_type", ""),
            "is_force_update": update.get("is_force_update", False),
            "notes": update.get("notes"),
            "size": update.get("size", update.get("download_size", update.get("file_size")))}


# A forced update already pending when a check runs: whether it survives shows
# in getPendingUpdate and in the refusal of transfers.
PREVIOUS = release("1.9.0", is_force_update=True, notes="old", size="3 MB")


def transfer_refused(app) -> bool:
    reply = app.invoke("request_transfer", {"deviceId": "peer-1", "filePaths": [str(app.home)]})
    if reply.is_ok:
        return False
    assert reply.err == "Update required"
    return True


def stdout_lines(app):
    return app.stdout.splitlines()


def test_the_http_library_is_loaded_by_the_first_check_not_with_the_program(lab, update_certs, start_app):
    """libcurl, and the TLS and directory libraries it brings, stay out of the
    program's start: the first check loads them."""
    with FakeUpdateService(lab, update_certs) as service:
        service.answer(CHECK, Answer.json({}))
        app = start_app(env=service.app_env())
        app.windows()  # built and set up
        maps = Path(f"/proc/{app.proc.pid}/maps")
        assert "libcurl" not in maps.read_text()
        assert app.call("checkUpdate") is None
        assert len(service.requests) == 1
        assert "libcurl" in maps.read_text()


@pytest.mark.parametrize("port", [443, 8443])
def test_check_posts_the_version_and_prints_two_lines(lab, update_certs, start_app, port):
    with FakeUpdateService(lab, update_certs, port=port) as service:
        service.answer(CHECK, Answer.json({}))
        app = start_app(env=service.app_env())
        assert app.call("appVersion") == "1.1.0"
        assert app.call("getPlatform") == "WINDOWS"
        assert app.call("checkUpdate") is None

        [request] = service.requests
        assert request.method == "POST"
        assert request.path == CHECK
        assert request.body == EXPECTED_BODY
        assert len(request.body) == 62
        assert request.header("Content-Type") == "application/json"
        assert request.header("Host") == service.url.removeprefix("https://")

        address = "https://10.77.0.2" + ("" if port == 443 else f":{port}") + CHECK
        lines = stdout_lines(app)
        first = lines.index(f"Checking update on: {address}")
        assert lines[first + 1] == "Checking update for: Version:110 Platform:WINDOWS Origin:Quillet"


NEW = release("2.0.0", notes="Faster transfers", size="34.5 MB")
OTHER = release("3.0.0", is_force_update=True)
MINIMAL = {"version": "2.1.0", "download_url": "https://10.77.0.2/files/x.exe"}

# (answer, what checkUpdate gives, the pending update afterwards:
#  "offered" = the offered update, "emptied", "kept" = PREVIOUS still there)
ANSWERS = {
    "info": (Answer.json({"status": True, "info": NEW}), written(NEW), "offered"),
    "data": (Answer.json({"data": NEW, "message": "ok"}), written(NEW), "offered"),
    "info wins over data": (Answer.json({"info": NEW, "data": OTHER}), written(NEW), "offered"),
    "null info, data": (Answer.json({"info": None, "data": OTHER}), written(OTHER), "offered"),
    "defaults and size alias": (Answer.json({"info": dict(MINIMAL, download_size="1 MB")}),
                                written(dict(MINIMAL, size="1 MB")), "offered"),
    "array form": (Answer.json([None, None, NEW, None, None]), written(NEW), "offered"),
    "white space around": (Answer(body=b" \r\n\t{\"info\": %s}\n " % Answer.json(NEW).body),
                           written(NEW), "offered"),
    "empty object": (Answer.json({}), None, "emptied"),
    "only status, from, message": (Answer.json({"status": False, "from": "svc", "message": "no"}),
                                   None, "emptied"),
    "info and data null": (Answer.json({"info": None, "data": None}), None, "emptied"),
    "304": (Answer(status=304, length=None), None, "kept"),
    "404 with an offer": (Answer.json({"info": NEW}, status=404), None, "kept"),
    "500": (Answer(status=500, body="oops"), None, "kept"),
    # The body of such an answer is not read: its breaking off changes nothing.
    "500 broken off": (Answer(status=500, body=b"x" * 5000, send=1000, end="reset"), None, "kept"),
    "404 shorter than declared": (Answer(status=404, body=b"x" * 5000, send=10, end="close"), None, "kept"),
    "https redirect followed": (Answer(status=307, headers=[("Location", "/api/v2/update-check")]),
                                written(OTHER), "offered"),
}


@pytest.mark.parametrize("case", ANSWERS, ids=list(ANSWERS))
def test_answer_decides_the_offer_and_the_pending_update(update_service, start_app, case):
    answer, expected, pending = ANSWERS[case]
    update_service.answer(CHECK, answer)
    update_service.answer("/api/v2/update-check", Answer.json({"info": OTHER}))
    app = start_app(env=update_service.app_env())
    app.call("setPendingUpdate", {"update": PREVIOUS})
    assert transfer_refused(app)

    result = app.call("checkUpdate")
    assert result == expected
    if expected is not None:
        assert list(result) == WRITTEN_KEYS

    after = app.call("getPendingUpdate")
    if pending == "offered":
        assert after == expected
        assert transfer_refused(app) == expected["is_force_update"]
    elif pending == "emptied":
        assert after is None
        assert not transfer_refused(app)  # the forced update was lifted
    else:
        assert after == written(PREVIOUS)
        assert transfer_refused(app)


# Answers that do not read: an error, and the pending update stays.
UNREADABLE = {
    "numeric size": (Answer.json({"info": dict(MINIMAL, size=5)}), "invalid type: integer `5`"),
    "duplicate key": (Answer(body='{"info":{"version":"2","version":"3","download_url":"u"}}'),
                      "duplicate field `version`"),
    "size twice through an alias": (Answer.json({"info": dict(MINIMAL, size="1", file_size="2")}),
                                    "duplicate field `size`"),
    "missing version": (Answer.json({"info": {"download_url": "u"}}), "missing field `version`"),
    "missing download_url": (Answer.json({"data": {"version": "2"}}), "missing field `download_url`"),
    "text after the object": (Answer(body='{"info":null} {}'), "trailing characters"),
    "204 with no body": (Answer(status=204, length=None), "EOF while parsing"),
    "200 with no body": (Answer(status=200), "EOF while parsing"),
    "not an object": (Answer(body='"update"'), "invalid type"),
    "forced flag as text": (Answer.json({"info": dict(MINIMAL, is_force_update="true")}),
                            "invalid type"),
}


@pytest.mark.parametrize("case", UNREADABLE, ids=list(UNREADABLE))
def test_unreadable_answer_is_an_error_and_keeps_the_pending_update(update_service, start_app, case):
    answer, error = UNREADABLE[case]
    update_service.answer(CHECK, answer)
    app = start_app(env=update_service.app_env())
    app.call("setPendingUpdate", {"update": PREVIOUS})

    reply = app.invoke("checkUpdate")
    assert not reply.is_ok
    assert error in reply.err
    assert app.call("getPendingUpdate") == written(PREVIOUS)
    assert transfer_refused(app)
    # Failures print nothing beyond the two lines before the request.
    assert [line for line in stdout_lines(app) if line] == [
        "Checking update on: https://10.77.0.2/api/update-check",
        "Checking update for: Version:110 Platform:WINDOWS Origin:Quillet"]


# Services the program must not talk to: certificates it cannot trust, or no
# service at all. The check fails before any request is sent.
TRANSPORT = {
    "certificate of an unknown authority": ("foreign", True),
    "certificate for another address": ("wrong_name", True),
    "our authority but the system's trust store": ("server", False),
}


@pytest.mark.parametrize("case", TRANSPORT, ids=list(TRANSPORT))
def test_untrusted_service_gets_no_request_and_the_pending_update_stays(lab, update_certs, start_app,
                                                                         case):
    cert, give_ca = TRANSPORT[case]
    with FakeUpdateService(lab, update_certs, cert=cert) as service:
        service.answer(CHECK, Answer.json({}))
        env = service.app_env()
        if not give_ca:
            env["QUILLET_CA_FILE"] = None
        app = start_app(env=env)
        app.call("setPendingUpdate", {"update": PREVIOUS})
        reply = app.invoke("checkUpdate")
        assert not reply.is_ok and reply.err
        assert service.requests == []
        assert app.call("getPendingUpdate") == written(PREVIOUS)


def test_no_service_listening_is_an_error_and_keeps_the_pending_update(update_service, start_app):
    env = update_service.app_env()
    env["QUILLET_UPDATE_ENDPOINT"] = "https://10.77.0.2:4443"  # nothing listens there
    app = start_app(env=env)
    app.call("setPendingUpdate", {"update": PREVIOUS})
    reply = app.invoke("checkUpdate")
    assert not reply.is_ok and reply.err
    assert app.call("getPendingUpdate") == written(PREVIOUS)
    assert transfer_refused(app)


def test_later_check_replaces_the_offer(update_service, start_app):
    app = start_app(env=update_service.app_env())
    update_service.answer(CHECK, Answer.json({"info": OTHER}))
    assert app.call("checkUpdate") == written(OTHER)
    assert transfer_refused(app)
    update_service.answer(CHECK, Answer.json({"data": NEW}))
    assert app.call("checkUpdate") == written(NEW)
    assert app.call("getPendingUpdate") == written(NEW)
    assert not transfer_refused(app)
    assert len(update_service.requests_to(CHECK)) == 2
