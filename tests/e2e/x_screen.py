"""The X server of a lab node as a user sees it: a window manager on it, the
windows by title (place, size, state as the window manager keeps it), input
from a pointer, and pictures of the whole screen.

Every X client here runs inside the node, through `run_in_node`, on the
program's DISPLAY.
"""
import re
import subprocess
import time

from conftest import ROOT
from x_client import TRY_TIMEOUT, NoAnswer, run_x_client

# A window manager for the tests: no window keeps a border it did not ask for,
# so a frameless window's outer place is its own.
OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <theme><keepBorder>no</keepBorder></theme>
  <desktops><number>1</number></desktops>
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
</openbox_config>
"""

SNAPSHOT = ROOT / "tests" / "e2e" / "x_snapshot.py"


def start_window_manager(lab, node, env, folder, logs=None, within=90):
    """Starts openbox on ENV's display in NODE and waits until it manages the
    screen. On a loaded machine a first connection to a fresh X server is now
    and then refused or hangs: a window manager that ends is started again,
    and each look at the screen is a short one. What openbox writes goes to a
    log in LOGS (else FOLDER)."""
    rc = folder / "openbox-rc.xml"
    rc.write_text(OPENBOX_RC)
    log = (logs or folder) / f"openbox-node{node}.log"

    def spawn():
        with open(log, "ab") as out:
            return lab.spawn(node, ["openbox", "--sm-disable", "--config-file", str(rc)], env=env,
                             stdout=out, stderr=subprocess.STDOUT)

    manager = spawn()
    deadline = time.monotonic() + within
    while True:
        try:
            out = run_x_client(lab, node, ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env,
                               within=max(1, deadline - time.monotonic())).stdout
        except NoAnswer:
            out = ""
        if "window id" in out:
            return
        if time.monotonic() > deadline:
            raise RuntimeError(f"the window manager did not start within {within} s (status {manager.poll()}): "
                               f"{log.read_text(errors='replace')}")
        if manager.poll() is not None:
            manager = spawn()
        time.sleep(0.2)


class Screen:
    """The display of one driver (its node and environment)."""

    def __init__(self, lab, driver):
        self.lab, self.node, self.env = lab, driver.node, driver.env

    def run(self, *argv, check=True, repeat=True, within=60, timeout=TRY_TIMEOUT):
        """Runs the X client ARGV on the display and answers what it printed. A
        client that reads (REPEAT) and has not ended after TIMEOUT seconds is
        run again, within WITHIN seconds; input (pointer actions) is sent once,
        and waited for."""
        if repeat:
            result = run_x_client(self.lab, self.node, argv, self.env, within=within, timeout=timeout)
        else:
            result = self.lab.run(self.node, [str(a) for a in argv], env=self.env, timeout=within)
        if check and result.returncode != 0:
            raise RuntimeError(f"{argv[0]} failed: {result.stderr.strip()}")
        return result.stdout

    def window_id(self, title):
        """The id of the client window titled TITLE, or None."""
        out = self.run("xwininfo", "-root", "-tree", check=False)
        for line in out.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
            if m and m.group(2) == title:
                return m.group(1)
        return None

    def window(self, title):
        """{"id", "x", "y", "width", "height", "viewable", "state", "net_state", "allowed", "motif",
        "props"} of the window titled TITLE (allowed: the window manager's actions for it; props:
        all that xprop says), or None when there is none."""
        wid = self.window_id(title)
        if wid is None:
            return None
        info = self.run("xwininfo", "-id", wid, check=False)
        props = self.run("xprop", "-id", wid, check=False)
        if not info:
            return None

        def number(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))

        state = re.search(r"window state: (\w+)", props)
        net = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)", props)
        allowed = re.search(r"_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)", props)
        motif = re.search(r"_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)", props)
        return {"id": wid, "x": number("Absolute upper-left X"), "y": number("Absolute upper-left Y"),
                "width": number("Width"), "height": number("Height"),
                "viewable": "IsViewable" in info, "state": state.group(1) if state else None,
                "net_state": [s.strip() for s in net.group(1).split(",")] if net else [],
                "allowed": [s.strip() for s in allowed.group(1).split(",")] if allowed else [],
                "motif": motif.group(1) if motif else None, "props": props}

    def wait_window(self, title, predicate, timeout=30):
        """The window TITLE once PREDICATE(window-or-None) holds. A look that got
        no answer in time says nothing (not even that the window is gone)."""
        deadline = time.monotonic() + timeout
        window = None
        while True:
            try:
                window = self.window(title)
                if predicate(window):
                    return window
            except NoAnswer:
                pass
            if time.monotonic() > deadline:
                raise AssertionError(f"window {title!r} never got there; last seen {window}")
            time.sleep(0.2)

    def pointer(self, *actions):
        """xdotool pointer actions, e.g. ("mousemove", 10, 20), ("mousedown", 1)."""
        argv = ["xdotool"]
        for action in actions:
            argv += [str(a) for a in action]
        self.run(*argv, repeat=False)

    def activate(self, wid):
        self.run("xdotool", "windowactivate", "--sync", wid)

    def snapshot(self, path, region=None, zoom=1):
        """A PNG of the whole screen (or of REGION (x, y, w, h), ZOOM times as large);
        answers statistics of the region: {"colours": number of distinct colours}."""
        argv = ["/usr/bin/python3", SNAPSHOT, path]
        if region:
            argv += [str(v) for v in region] + [str(zoom)]
        # A Python with GTK to start: slower than the other clients.
        out = self.run(*argv, timeout=30, within=90)
        return {"colours": int(out.split()[0])}
