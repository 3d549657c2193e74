"""The harness's own starts and looks, as a loaded machine meets them: X
servers started at once in several nodes, a display number another server
holds, and an X client whose run hangs."""
import threading

import pytest

import desktop
from x_client import NoAnswer, run_x_client


@pytest.mark.lab(nodes=6)
def test_x_servers_started_at_once_each_come_up_on_a_display_of_their_own(lab, logs):
    displays, errors = {}, []

    def start(node):
        try:
            displays[node] = desktop.start_display(lab, node, logs=logs)
        except Exception as error:  # noqa: BLE001 - reported below, per node
            errors.append(f"node {node}: {error}")

    threads = [threading.Thread(target=start, args=(node,)) for node in range(1, 7)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(300)
    assert errors == []
    assert len(set(displays.values())) == 6, displays
    for node, display in displays.items():
        assert desktop.display_answers(lab, node, display), (node, display)


@pytest.mark.lab(nodes=2)
def test_a_display_number_another_server_holds_is_passed_over_and_its_failure_kept(lab, logs, monkeypatch):
    held = desktop.start_display(lab, 1, logs=logs)
    numbers = iter([int(held[1:]), desktop._free_display()])
    monkeypatch.setattr(desktop, "_free_display", lambda: next(numbers))
    before = set(logs.iterdir())

    display = desktop.start_display(lab, 2, logs=logs)

    assert display != held and desktop.display_answers(lab, 2, display)
    first, second = sorted(set(logs.iterdir()) - before)
    assert "already active" in first.read_text(), first.read_text()
    assert desktop.display_answers(lab, 1, held)


@pytest.mark.lab(nodes=1)
@pytest.mark.parametrize("hangs, answered", [(1, True), (99, False)])
def test_an_x_client_run_that_hangs_is_ended_and_run_again_within_the_deadline(lab, tmp_path, hangs, answered):
    """A client that hangs on its first HANGS runs (each is ended after one
    second); the deadline leaves room for a few runs."""
    runs = tmp_path / "runs"
    script = (f"echo run >> {runs}; "
              f"if [ $(wc -l < {runs}) -le {hangs} ]; then sleep 60; fi; echo answered")
    if answered:
        assert run_x_client(lab, 1, ["sh", "-c", script], {}, within=10, timeout=1).stdout.strip() == "answered"
        assert len(runs.read_text().split()) == 2
    else:
        with pytest.raises(NoAnswer):
            run_x_client(lab, 1, ["sh", "-c", script], {}, within=3, timeout=1)
        assert len(runs.read_text().split()) >= 2
