"""One running copy per user: a later start hands its paths to the running one."""

import os
import signal
import stat

from harness import wait_until


def later_start(start_app, first, args, cwd=None):
    """A start of the same user (same HOME and runtime folder) that should end at once."""
    second = start_app(start=False, home=first.dir, automation=False, args=args, cwd=cwd)
    second.start()
    return second


def test_later_start_hands_over_its_paths_and_ends_with_0(start_app, tmp_path):
    first = start_app()
    report = first.home / "report.pdf"
    report.write_text("pdf")
    photos = first.home / "Photos"
    photos.mkdir()
    (first.home / "relative.txt").write_text("here")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    (elsewhere / "only-there.txt").write_text("x")
    # The main window is out of sight when the later start arrives.
    first.call("app_minimize")
    first.window_event("focus_lost")
    assert first.client.window("main")["minimized"] is True

    second = later_start(start_app, first, [
        "--hidden", str(report), "/no/such/file.txt", str(photos), "relative.txt", "only-there.txt",
        str(report)], cwd=elsewhere)
    assert second.wait(60) == 0

    event = first.wait_for_event("shared-files-received", timeout=10)
    # Relative paths count against the running instance's folder, as given.
    assert event.payload == [str(report), str(photos), "relative.txt", str(report)]
    assert event.target is None
    main = first.client.window("main")
    assert (main["visible"], main["minimized"], main["focused"]) == (True, False, True)
    assert first.running


def test_later_start_without_paths_only_raises_the_window(start_app):
    first = start_app()
    first.call("app_minimize")
    second = later_start(start_app, first, ["--flag"])
    assert second.wait(60) == 0
    wait_until(lambda: first.client.window("main")["minimized"] is False, 10, message="main restored")
    first.client.expect_no_event("shared-files-received", within=1.0)


def test_instance_socket_is_private(start_app):
    first = start_app()
    socket_path = first.runtime_dir / "quillet.sock"
    wait_until(socket_path.exists, 10, message="the instance socket")
    assert stat.S_IMODE(socket_path.stat().st_mode) == 0o600


def test_socket_of_a_killed_instance_is_replaced(start_app):
    first = start_app()
    socket_path = first.runtime_dir / "quillet.sock"
    wait_until(socket_path.exists, 10, message="the instance socket")
    first.proc.send_signal(signal.SIGKILL)
    first.proc.wait(10)
    assert socket_path.exists()  # left behind

    # The next start finds nobody behind it and becomes the running instance.
    again = start_app(home=first.dir)
    assert again.running
    assert again.windows()[0]["label"] == "main"
    third = later_start(start_app, again, [str(again.home)])
    assert third.wait(60) == 0
    assert again.wait_for_event("shared-files-received").payload == [str(again.home)]
    os.stat(socket_path)
