"""Two desktop programs, each in a lab node of its own with avahi, under its own
X server and window manager, used through their real windows: they find each
other, one connects and the other accepts, a folder is dropped on the sender
and sent, the receiver accepts, both follow the transfer to its end, the
received files are byte for byte the ones sent, and both history screens list
the transfer. A file sent again at once, with the window left before the
peer answers, is not taken for finished. A transfer cancelled midway from either side, and one whose
sender closes its window midway, leave no partial file behind. Minimizing the
sender during a transfer brings up the floating window, and a click on it
brings the main window back; a request the peer refuses while the sender's
window is minimized takes the floating window away by itself.

The receiving program writes every file of a transfer into Downloads/Quillet
under its own name: the folders of a sent folder are not made again on the
receiving side. A file being received is there only under a temporary name
until it is whole. Screenshots of every step, both windows and both themes, go to
the test artefacts (two-programs-*, cancel-by-*, sender-closes-*)."""
import contextlib
import os
import pathlib
import time

import pytest

from program_pair import (NAMES, Shots, SlowLink, accept_offer, being_received, cards, connect, digest_of, digests,
                          downloads, names_in, press, start_pair, wait_midway, wait_received, wait_screen)
from real_drop import drop_paths
from x_screen import Screen

MIB = 1024 * 1024
BIG = 200 * MIB
FLOATING_SIZE = 150
# The colour of the floating bubble's progress ring, drawn once some progress is shown.
PROGRESS_RING = (0xE0, 0xF2, 0xFE)

pytestmark = pytest.mark.lab(nodes=2, avahi=True)


def write(path: pathlib.Path, data: bytes) -> pathlib.Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)
    return path


def holiday_folder(home: pathlib.Path) -> tuple[pathlib.Path, dict]:
    """A folder as users keep them: nested, with an empty file, one large file,
    and names with spaces and non-Latin letters. Answers the folder and
    {path relative to it: SHA-256}."""
    folder = home / "Holiday 2026 Отпуск"
    files = {
        "empty note.txt": b"",
        "notes from the trip.txt": "Day one: the lake, the ferry, ελληνικά, 日本語.\n".encode() * 40,
        "video/the whole day.mp4": os.urandom(BIG),
        "Снимки/море у берега.jpg": os.urandom(300_000),
        "Снимки/日本/富士山 朝.png": os.urandom(150_000),
    }
    for relative, data in files.items():
        write(folder / relative, data)
    return folder, {relative: digest_of(folder / relative) for relative in files}


def has_colour(png: pathlib.Path, rgb) -> bool:
    """Whether the picture PNG holds a pixel of exactly the colour RGB."""
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    picture = GdkPixbuf.Pixbuf.new_from_file(str(png))
    data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    wanted = bytes(rgb)
    return any(data[row * stride + col * channels: row * stride + col * channels + 3] == wanted
               for row in range(picture.get_height()) for col in range(picture.get_width()))


def history_of(driver, count):
    """Opens the history tab and answers the title, sub-line and file names of
    the transfer of COUNT files as the screen shows them (the card expanded).
    Transfers of one minute share their time: their cards come in no fixed order."""
    press(driver, ".nav-item[data-tab='history']")
    card = ("[...document.querySelectorAll('.history-card')].find(c =>"
            " c.querySelector('.history-card-sub').textContent.startsWith(arguments[0] + ' files • '))")
    driver.wait_for(f"return !!{card}", 30, count)
    title, sub = driver.execute(
        f"const c = {card};"
        "return [c.querySelector('.history-card-title-text').textContent.replace(/\\s+/g, ' ').trim(),"
        " c.querySelector('.history-card-sub').textContent];", count)
    press(driver, driver.execute(f"return {card}.querySelector('.history-card-head')", count))
    driver.wait_for("return document.querySelectorAll('.history-file').length > 0", 30)
    names = driver.execute("return [...document.querySelectorAll('.history-file-name')].map(e => e.textContent)")
    return title, sub, names


def test_a_folder_goes_from_one_program_to_the_other_through_their_windows(lab, start, artifacts):
    sender, receiver = start_pair(start)
    shots = Shots(artifacts, "two-programs", {"sender": sender, "receiver": receiver})
    connect(sender, receiver, shots)
    shots("connected")

    # The user drops a folder from the file manager on the send screen: the
    # program lists every file under it.
    folder, sent = holiday_folder(sender.home)
    drop_paths(lab, sender, [folder], ".send-view", while_over=lambda: shots("folder-dragged-over", roles={"sender"}))
    sender.wait_for("return document.querySelectorAll('.file-card').length === arguments[0]", 30, len(sent))
    listed = cards(sender)
    assert sorted(c[0] for c in listed) == sorted(pathlib.PurePath(r).name for r in sent)
    assert ["the whole day.mp4", "200 MB", 0, ""] in listed
    assert ["empty note.txt", "0 Bytes", 0, ""] in listed
    shots("folder-dropped", roles={"sender"})

    with SlowLink(lab, 1) as link:
        press(sender, ".transfer-files")
        receiver.wait_for("return !!document.querySelector('.notification-accept')", 60)
        shots("offer")
        accept_offer(receiver)
        # Midway through the large file, both windows follow it.
        on_sender = wait_midway(sender, "the whole day.mp4")
        on_receiver = wait_midway(receiver, "the whole day.mp4")
        assert sorted(c[0] for c in on_receiver) == sorted(c[0] for c in listed)
        for shown, moving in ((on_sender, "Sending"), (on_receiver, "Receiving...")):
            by_name = {c[0]: c for c in shown}
            assert by_name["empty note.txt"][2:] == [100, "Completed"], shown
            assert by_name["the whole day.mp4"][3] == moving, shown
        # The large file is there only under its temporary name until it is whole.
        assert being_received(downloads(receiver), "the whole day.mp4"), names_in(downloads(receiver))
        shots("midway")

        # Minimized through its title bar, the sender shows the floating window
        # instead; a click on it brings the main window back.
        screen = Screen(lab, sender)
        press(sender, ".title-bar-minimize")
        floating = screen.wait_window("Quillet Progress", lambda w: w and w["viewable"])
        screen.wait_window("Quillet", lambda w: w and w["state"] == "Iconic")
        region = (floating["x"], floating["y"], FLOATING_SIZE, FLOATING_SIZE)
        # The bubble follows the transfer: its progress ring is drawn (it is
        # not while the widget has no progress to show).
        picture = artifacts / "two-programs-floating-window.png"
        screen.wait_window("Quillet Progress", lambda w: screen.snapshot(picture, region, zoom=3)["colours"] > 20
                           and has_colour(picture, PROGRESS_RING), timeout=60)
        screen.snapshot(artifacts / "two-programs-floating-window-screen.png")
        centre = (floating["x"] + FLOATING_SIZE // 2, floating["y"] + FLOATING_SIZE // 2)
        screen.pointer(("mousemove", *centre), ("click", 1))
        screen.wait_window("Quillet Progress", lambda w: w is None)
        screen.wait_window("Quillet", lambda w: w and w["viewable"] and w["state"] == "Normal")
        shots("restored-from-floating", roles={"sender"})
        link.lift()

    # Done: the sender's list empties, the receiver is back on the send screen.
    sender.wait_for("return document.querySelectorAll('.file-card').length === 0", 600)
    wait_screen(receiver, "send", 120)
    shots("done")

    # Every file arrived intact, each under its own name in the receiving
    # folder (the sent folder's folders are not made again), and nothing else.
    wait_received(downloads(receiver), {pathlib.PurePath(r).name: d for r, d in sent.items()})
    assert digests(downloads(sender)) == {}

    # One of the files again, at once: the user asks and leaves the window
    # (minimized through its title bar, the floating window comes up) before
    # the receiver answers. The end of the last transfer, still held, is not
    # taken for this one: its card waits, and so does the request.
    again = next(folder / r for r in sent
                 if pathlib.PurePath(r).name == sender.invoke("get_current_transfer_progress")[1]["filename"])
    drop_paths(lab, sender, [again], ".send-view")
    sender.wait_for("return document.querySelectorAll('.file-card').length === 1", 30)
    press(sender, ".transfer-files")
    receiver.wait_for("return !!document.querySelector('.notification-accept')", 60)
    screen = Screen(lab, sender)
    press(sender, ".title-bar-minimize")
    floating = screen.wait_window("Quillet Progress", lambda w: w and w["viewable"])
    screen.wait_window("Quillet", lambda w: w and w["state"] == "Iconic")
    time.sleep(1)  # anything the opening floating window was sent has arrived
    assert [[c[0], c[2], c[3]] for c in cards(sender)] == [[again.name, 0, "Waiting"]]
    assert sender.execute("return [document.querySelector('.transfer-files').textContent,"
                          " !!document.querySelector('.cancel-transfer')]") == ["Waiting for Approval...", False]
    assert sender.invoke("get_current_transfer_progress") == ["ok", None]
    # The bubble, once drawn, shows no progress: no ring.
    picture = artifacts / "two-programs-sent-again-floating-window.png"
    region = (floating["x"], floating["y"], FLOATING_SIZE, FLOATING_SIZE)
    screen.wait_window("Quillet Progress", lambda w: screen.snapshot(picture, region, zoom=3)["colours"] > 20,
                       timeout=60)
    assert not has_colour(picture, PROGRESS_RING)
    shots("sent-again-offer", roles={"receiver"})
    # Answered: the file goes (a small one may be through before the receive
    # screen is seen), and at its end the floating window gives the main
    # window back.
    press(receiver, ".notification-accept")
    sender.wait_for("return document.querySelectorAll('.file-card').length === 0", 120)
    screen.wait_window("Quillet Progress", lambda w: w is None, timeout=60)
    screen.wait_window("Quillet", lambda w: w and w["viewable"] and w["state"] == "Normal")
    wait_screen(receiver, "send", 120)

    # The sender's user disconnects; both history screens list the transfer.
    press(sender, ".back-button")
    press(sender, ".confirm-dialog .dialog-confirm")
    wait_screen(sender, "home")
    wait_screen(receiver, "home")
    names = sorted(pathlib.PurePath(r).name for r in sent)
    for driver, title in ((sender, f"Sent to {NAMES[2]}"), (receiver, f"Received from {NAMES[1]}")):
        shown_title, _, files = history_of(driver, len(sent))
        assert shown_title == title
        assert sorted(files) == names
        # Beside it, the file sent again.
        assert driver.execute("return document.querySelectorAll('.history-card').length") == 2
    shots("history")


def test_a_refused_request_takes_the_floating_window_away(lab, start, artifacts):
    """The floating window shows the main window's transfer: when the peer
    refuses it, the bubble goes and the main window comes back, with the file
    ready to be sent again (the main page tells the bubble; no event of the
    program's own would)."""
    sender, receiver = start_pair(start)
    shots = Shots(artifacts, "refused", {"sender": sender, "receiver": receiver})
    connect(sender, receiver)
    letter = write(sender.home / "letter.txt", b"dear peer\n" * 100)
    drop_paths(lab, sender, [letter], ".send-view")
    sender.wait_for("return document.querySelectorAll('.file-card').length === 1", 30)
    press(sender, ".transfer-files")
    receiver.wait_for("return !!document.querySelector('.notification-reject')", 60)
    screen = Screen(lab, sender)
    # The user's click on the title bar gives the window the focus first (the
    # driver's press does not, and the drag source may hold it): leaving a
    # focused window is what brings the floating window up.
    screen.activate(screen.wait_window("Quillet", lambda w: w and w["viewable"])["id"])
    sender.wait_for("return document.hasFocus()", 30)
    press(sender, ".title-bar-minimize")
    screen.wait_window("Quillet Progress", lambda w: w and w["viewable"], timeout=60)
    screen.wait_window("Quillet", lambda w: w and w["state"] == "Iconic")

    press(receiver, ".notification-reject")
    screen.wait_window("Quillet Progress", lambda w: w is None, timeout=60)
    screen.wait_window("Quillet", lambda w: w and w["viewable"] and w["state"] == "Normal")
    sender.wait_for("return document.querySelector('.transfer-files').textContent === 'Transfer Files'", 30)
    assert [[c[0], c[2], c[3]] for c in cards(sender)] == [[letter.name, 0, "Waiting"]]
    assert digests(downloads(receiver)) == {}
    shots("sender-back", roles={"sender"})


@contextlib.contextmanager
def two_files_midway(lab, start, artifacts, flow):
    """Two connected programs and two dropped files on their way, held midway
    by a slow link: the first file whole on the receiving side, the second
    being written there under its temporary name. Yields the sender, the
    receiver, the screenshots of FLOW and the two files; the link stays slow
    until the block ends."""
    sender, receiver = start_pair(start)
    shots = Shots(artifacts, flow, {"sender": sender, "receiver": receiver})
    connect(sender, receiver)
    first = write(sender.home / "first page.txt", b"the first page\n" * 1000)
    second = write(sender.home / "second part.bin", os.urandom(32 * MIB))
    drop_paths(lab, sender, [first, second], ".send-view")
    sender.wait_for("return document.querySelectorAll('.file-card').length === 2", 30)

    with SlowLink(lab, 1):
        press(sender, ".transfer-files")
        accept_offer(receiver)
        wait_midway(sender, second.name)
        wait_midway(receiver, second.name)
        assert first.name in names_in(downloads(receiver))
        assert being_received(downloads(receiver), second.name), names_in(downloads(receiver))
        shots("midway")
        yield sender, receiver, shots, first, second


@pytest.mark.parametrize("who", ["sender", "receiver"])
def test_a_transfer_cancelled_midway_leaves_only_the_files_that_completed(lab, start, artifacts, who):
    with two_files_midway(lab, start, artifacts, f"cancel-by-{who}") as (sender, receiver, shots, first, second):
        canceller = {"sender": sender, "receiver": receiver}[who]
        press(canceller, ".cancel-transfer")
        canceller.wait_for("return !!document.querySelector('.confirm-dialog')", 10)
        shots("confirm", roles={who})
        press(canceller, ".confirm-dialog .dialog-confirm")
        # Both pages end the transfer: the sender keeps its files for another
        # try, the receiver goes back to the send screen.
        sender.wait_for("return !document.querySelector('.cancel-transfer') && !!document.querySelector('.transfer-files')",
                        60)
        receiver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === 'send'"
                          " && document.querySelectorAll('.file-card').length === 0", 60)

    assert [c[0] for c in cards(sender)] == [first.name, second.name]
    wait_received(downloads(receiver), {first.name: digest_of(first)})
    assert digests(downloads(sender)) == {}
    shots("cancelled")


def test_closing_the_sender_midway_leaves_no_partial_file_on_the_receiver(lab, start, artifacts):
    with two_files_midway(lab, start, artifacts, "sender-closes") as (sender, receiver, shots, first, _):
        # The sender's user closes the window by its title bar.
        press(sender, ".title-bar-close")
        Screen(lab, sender).wait_window("Quillet", lambda w: w is None, timeout=60)
        # The receiver learns that the connection is gone and goes home.
        wait_screen(receiver, "home", 90)
        receiver.wait_for("return !!document.querySelector('.notification-error')", 30)

    shots("receiver-alone", roles={"receiver"})
    wait_received(downloads(receiver), {first.name: digest_of(first)})
