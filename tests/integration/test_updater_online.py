"""checkOnline: a TCP connection to port 443 of the probe host, which tests
point at a lab node. Names are looked up through a resolver that only asks the
node's own loopback, so no look-up ever leaves the lab."""

import time

import pytest

from harness import LOOPBACK_RESOLVER, accept

HOSTS = "127.0.0.1 localhost\n10.77.0.2 probe.lab.test\n"


def online_lines(app):
    return [line for line in app.stdout.splitlines() if line.startswith("checkOnline:")]


def start_probing(start_app, probe):
    return start_app(env={"QUILLET_ONLINE_PROBE": probe},
                     etc={"resolv.conf": LOOPBACK_RESOLVER, "hosts": HOSTS})


@pytest.mark.parametrize("probe", ["10.77.0.2", "probe.lab.test"])
def test_listener_on_443_is_online(lab, start_app, probe):
    listener = lab.tcp_listen(2, 443)
    app = start_probing(start_app, probe)
    assert app.call("checkOnline") is True
    # The connection is made, then closed at once.
    incoming = accept(listener)
    assert incoming.peer_ip == "10.77.0.1"
    assert incoming.wait_closed()
    assert online_lines(app) == []


def test_closed_port_is_offline_with_its_line(start_app):
    app = start_probing(start_app, "10.77.0.2")  # node 2 listens on nothing
    assert app.call("checkOnline") is False
    assert online_lines(app) == ["checkOnline: TCP connection to 10.77.0.2:443 failed"]


def test_unresolvable_name_is_offline_without_connecting(lab, start_app):
    app = start_probing(start_app, "nowhere.lab.test")
    assert app.call("checkOnline") is False
    assert online_lines(app) == ["checkOnline: DNS resolution failed for nowhere.lab.test:443"]


def test_unanswered_connection_gives_up_after_three_seconds(lab, start_app):
    # A listener whose accept queue is full drops further connection attempts
    # without an answer: the probe's own limit must end the wait.
    listener = lab.tcp_listen(2, 443, backlog=0)
    filler = lab.tcp_connect(1, "10.77.0.2", 443)
    app = start_probing(start_app, "10.77.0.2")
    started = time.monotonic()
    assert app.call("checkOnline", timeout=60) is False
    waited = time.monotonic() - started
    # Not before the probe's limit; on a loaded machine somewhat later, but the
    # kernel alone would go on trying for minutes.
    assert 2.5 <= waited < 20, waited
    assert online_lines(app) == ["checkOnline: TCP connection to 10.77.0.2:443 failed"]
    filler.close()
    listener.close()
