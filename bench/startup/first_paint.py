"""Starts PROGRAM on $DISPLAY and prints how many milliseconds after its
process began the main window first showed the page on screen: the window's
middle holding the page's background with something drawn over it (the splash
of the first page), as a person sees it. Then ends the program.

    first_paint.py PROGRAM [ARGS...] [--title TITLE] [--picture PATH] [--deadline SECONDS]

The window is found by its title (TITLE, "Quillet" by default).

With --picture it then waits until the splash has given way to the screen (the
sidebar drawn at the window's left) and saves a picture of the whole window to
PATH.

Runs inside the lab node, on the program's X server, so that starting the
program is a plain fork here and the screen is read where it is drawn.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

PAGE_BACKGROUND = b"\x0a\x0a\x0f"  # index.html paints this before anything else
WATCHED = (320, 200)  # the middle of the window, where the splash shows


def window_geometry(title):
    """(x, y, width, height) of the mapped window titled TITLE, or None."""
    out = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True).stdout
    fields = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    if fields.get("Map State") != "IsViewable":
        return None
    return tuple(int(fields[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def colours_in(root, area):
    """The distinct colours of AREA of the screen (every other pixel)."""
    x, y, w, h = area
    picture = Gdk.pixbuf_get_from_window(root, x, y, w, h)
    data, stride, channels = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    return {bytes(data[r * stride + c * channels: r * stride + c * channels + 3])
            for r in range(0, h, 2) for c in range(0, w, 2)}


def page_drawn(root, area):
    """Whether AREA of the screen shows the page's background and something over it."""
    colours = colours_in(root, area)
    return PAGE_BACKGROUND in colours and len(colours) > 1


def save_screen(root, geometry, path, deadline):
    """Saves the window at GEOMETRY once its page shows its screen; answers
    False, saving what the window shows, when that did not come by DEADLINE."""
    x, y, w, h = geometry
    sidebar = (x, y + h // 8, max(1, w // 5), h // 2)
    while len(colours_in(root, sidebar)) < 8:
        if time.monotonic() > deadline:
            Gdk.pixbuf_get_from_window(root, x, y, w, h).savev(path, "png", [], [])
            return False
        time.sleep(0.1)
    time.sleep(1)  # the screen's entrance transitions
    Gdk.pixbuf_get_from_window(root, x, y, w, h).savev(path, "png", [], [])
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", nargs="+")
    parser.add_argument("--title", default="Quillet")
    parser.add_argument("--picture")
    parser.add_argument("--deadline", type=float, default=30)
    options = parser.parse_args()
    root = Gdk.get_default_root_window()
    started = time.monotonic()
    child = subprocess.Popen(options.command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        area = geometry = None
        deadline = started + options.deadline
        while time.monotonic() < deadline:
            if area is None:
                geometry = window_geometry(options.title)
                if geometry:
                    x, y, w, h = geometry
                    ww, wh = min(WATCHED[0], w), min(WATCHED[1], h)
                    area = (x + (w - ww) // 2, y + (h - wh) // 2, ww, wh)
                    continue
                time.sleep(0.01)
            elif page_drawn(root, area):
                print(f"{(time.monotonic() - started) * 1000:.0f}", flush=True)
                if options.picture and not save_screen(root, geometry, options.picture, deadline):
                    print("the page's screen did not show after its splash", file=sys.stderr)
                    return 1
                return 0
            else:
                time.sleep(0.004)
        print("the page did not show", file=sys.stderr)
        return 1
    finally:
        child.send_signal(signal.SIGTERM)
        try:
            child.wait(20)
        except subprocess.TimeoutExpired:
            os.kill(child.pid, signal.SIGKILL)
            child.wait()


if __name__ == "__main__":
    sys.exit(main())
