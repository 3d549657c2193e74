"""Files dropped on the program's window the way a user drops them from a file
manager: a drag source of its own (drag_source.py) on the program's display
offers the paths, and the X pointer (xdotool) presses on it, carries the drag
onto the program's window and lets go there."""
import queue
import subprocess
import threading
import time

from conftest import ROOT
from x_screen import Screen

DRAG_SOURCE = ROOT / "tests" / "e2e" / "drag_source.py"
# Bottom left of the 1280x1024 screen; the source stays above other windows.
SOURCE_SPOT = (20, 900)


class _Lines:
    """The lines a process prints, read with deadlines."""

    def __init__(self, process):
        self._lines = queue.Queue()
        threading.Thread(target=self._read, args=(process.stdout,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self._lines.put(line.strip())
        self._lines.put(None)

    def next(self, timeout, what):
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"the drag source did not report {what} within {timeout} s") from None
        if line is None:
            raise AssertionError(f"the drag source ended before it reported {what}")
        return line


def drop_paths(lab, driver, paths, onto, timeout=60, while_over=None):
    """Drags PATHS from a file source onto the element ONTO (a CSS selector) of
    DRIVER's main window and drops them there; WHILE_OVER, if given, is called
    while the page shows the drag over it, before the drop. Answers once the
    drag is over; what the page makes of the drop is for the caller to wait for."""
    screen = Screen(lab, driver)
    main = screen.wait_window("Quillet", lambda w: w and w["viewable"])
    left, top, width, height = driver.execute(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return [r.left, r.top, r.width, r.height];", onto)
    target = (main["x"] + int(left + width / 2), main["y"] + int(top + height / 2))

    with open(driver.logs / f"drag-source-node{driver.node}.log", "ab") as err:
        source = lab.spawn(driver.node, ["/usr/bin/python3", DRAG_SOURCE, *SOURCE_SPOT, *[str(p) for p in paths]],
                           env=driver.env, stdout=subprocess.PIPE, stderr=err, text=True)
    try:
        lines = _Lines(source)
        ready = lines.next(timeout, "that it is shown").split()
        assert ready[0] == "ready", ready
        x, y, w, h = (int(v) for v in ready[1:])
        press = (x + w // 2, y + h // 2)
        # Past the drag threshold with the button held: the source starts its drag.
        screen.pointer(("mousemove", *press), ("mousedown", 1), ("sleep", 0.2),
                       ("mousemove", press[0] + 10, press[1] - 10), ("sleep", 0.2),
                       ("mousemove", press[0] + 30, press[1] - 30), ("sleep", 0.2),
                       ("mousemove", (press[0] + target[0]) // 2, (press[1] + target[1]) // 2), ("sleep", 0.2))
        # Over the window until the page shows that it would take the drop
        # (the program has learnt the paths and reports the drag as over it).
        deadline = time.monotonic() + timeout
        wiggle = 0
        while not driver.execute("return !!document.querySelector('.drag-overlay')"):
            if time.monotonic() > deadline:
                raise AssertionError("the page never showed the drag over its window")
            wiggle = 1 - wiggle
            screen.pointer(("mousemove", target[0] + wiggle * 3, target[1] + wiggle * 3), ("sleep", 0.2))
        if while_over:
            while_over()
        screen.pointer(("mousemove", *target), ("sleep", 0.2), ("mouseup", 1))
        ended = lines.next(timeout, "the end of its drag")
        assert ended == "ended", ended
    finally:
        if source.poll() is None:
            source.terminate()
            source.wait(10)
