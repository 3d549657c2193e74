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


def page_asked(app, expected=()):
    """The client asks for the paths of the start, as the main page does when it
    starts; the page listens for `shared-files-received` from then on."""
    assert app.call("get_initial_shared_files") == [str(p) for p in expected]


def held_first_start(start_app, hold, args=()):
    """A first start held where the desktop program starts loading its pages
    (single instance claimed, no loop yet) while HOLD exists."""
    hold.touch()
    first = start_app(start=False, log="info", args=["--hold-start", hold, *args])
    first.start(connect=False)
    wait_until((first.runtime_dir / "quillet.sock").exists, 60, message="the instance socket")
    return first


HANDED_OVER = "single-instance: a later start handed over its arguments"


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
    page_asked(first)
    first.call("app_minimize")
    first.window_event("focus_lost")
    assert first.client.window("main")["minimized"] is True

    second = later_start(start_app, first, [
        "--hidden", str(report), "/no/such/file.txt", str(photos), "relative.txt", "only-there.txt",
        str(report)], cwd=elsewhere)
    assert second.wait(60) == 0

    event = first.wait_for_event("shared-files-received", timeout=10)
    # Relative paths count against the later start's folder, where only-there.txt
    # is and relative.txt (in the running instance's folder) is not.
    assert event.payload == [str(report), str(photos), str(elsewhere.resolve() / "only-there.txt"),
                             str(report)]
    assert event.target is None
    main = first.client.window("main")
    assert (main["visible"], main["minimized"], main["focused"]) == (True, False, True)
    assert first.running


def folders_with_notes(tmp_path, *names):
    """Folders side by side, each holding a notes.txt of its own, as the program
    sees them (its working folder has its links resolved)."""
    folders = []
    for name in names:
        folder = tmp_path / name
        folder.mkdir()
        (folder / "notes.txt").write_text(f"the notes of {name}")
        folders.append(folder.resolve())
    return folders


def test_a_later_starts_relative_path_names_its_own_file(start_app, tmp_path):
    first_dir, later_dir = folders_with_notes(tmp_path, "first", "later")
    (later_dir / "only-later.txt").write_text("x")
    first = start_app(cwd=first_dir)
    page_asked(first)

    second = later_start(start_app, first, ["notes.txt", "only-later.txt"], cwd=later_dir)
    assert second.wait(60) == 0
    event = first.wait_for_event("shared-files-received", timeout=30)
    assert event.payload == [str(later_dir / "notes.txt"), str(later_dir / "only-later.txt")]

    # From a folder beside both, up and into the first's folder.
    third = later_start(start_app, first, ["../first/notes.txt"], cwd=later_dir)
    assert third.wait(60) == 0
    event = first.wait_for_event("shared-files-received", timeout=30)
    assert event.payload == [str(first_dir / "notes.txt")]


def test_relative_paths_of_every_start_are_kept_absolute_for_the_page(start_app, tmp_path):
    first_dir, later_dir = folders_with_notes(tmp_path, "first", "later")
    first = start_app(cwd=first_dir, args=["notes.txt"])
    second = later_start(start_app, first, ["notes.txt"], cwd=later_dir)
    assert second.wait(60) == 0
    # The page asks after the hand-over: both files, each as its start named it.
    page_asked(first, [first_dir / "notes.txt", later_dir / "notes.txt"])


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
    page_asked(again)
    assert again.windows()[0]["label"] == "main"
    third = later_start(start_app, again, [str(again.home)])
    assert third.wait(60) == 0
    assert again.wait_for_event("shared-files-received").payload == [str(again.home)]
    os.stat(socket_path)


def test_paths_handed_over_while_the_first_starts_reach_its_page_once(start_app, tmp_path):
    own, early, late = (tmp_path / name for name in ("own.txt", "early.txt", "late.txt"))
    for path in (own, early, late):
        path.write_text("x")
    hold = tmp_path / "hold"
    first = held_first_start(start_app, hold, [own])

    second = later_start(start_app, first, [early])
    wait_until(lambda: HANDED_OVER in first.stderr or not second.running, 60,
               message="the hand-over reaching the first start")
    # Not confirmed while the first start cannot take it yet.
    assert second.running, f"ended with {second.returncode} before the first start took its paths"

    hold.unlink()
    first.attach()
    assert second.wait(60) == 0
    # The page asks once it is up: the later start's paths come with the start's own.
    page_asked(first, [own, early])
    first.client.expect_no_event("shared-files-received", within=1.0)

    # A start after that is announced, with its own paths only.
    third = later_start(start_app, first, [late])
    assert third.wait(60) == 0
    assert first.wait_for_event("shared-files-received", timeout=30).payload == [str(late)]
    page_asked(first, [])


def test_later_start_whose_first_dies_while_starting_takes_its_place(start_app, tmp_path):
    mine, next_one = tmp_path / "mine.txt", tmp_path / "next.txt"
    mine.write_text("x")
    next_one.write_text("y")
    hold = tmp_path / "hold"
    first = held_first_start(start_app, hold)

    second = start_app(start=False, home=first.dir, log="info", args=[mine])
    second.start(connect=False)
    wait_until(lambda: HANDED_OVER in first.stderr or not second.running, 60,
               message="the hand-over reaching the first start")
    first.proc.send_signal(signal.SIGKILL)
    first.proc.wait(30)

    # Not a status 0 for paths given to nobody: the later start runs in its place.
    second.attach()
    assert second.running
    page_asked(second, [mine])
    third = later_start(start_app, second, [next_one])
    assert third.wait(60) == 0
    assert second.wait_for_event("shared-files-received", timeout=30).payload == [str(next_one)]
