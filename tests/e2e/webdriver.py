"""A minimal W3C WebDriver client for WebKitWebDriver driving the desktop program.

The driver and the program it starts run inside a lab node, each driver under
an X server of its own; the test process reaches the driver's HTTP port through
a socket made inside that node (`connect`), so nothing of the test talks on the
machine's own network."""
import base64
import http.client
import json
import os
import pathlib
import signal
import subprocess
import time


# The key of an element reference in the driver's answers.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class WebDriverError(Exception):
    pass


class _NodeConnection(http.client.HTTPConnection):
    """HTTP over a socket that `connect` opens (inside the driver's node)."""

    def __init__(self, connect, timeout):
        super().__init__("127.0.0.1", timeout=timeout)
        self._open = connect

    def connect(self):
        self.sock = self._open()
        self.sock.settimeout(self.timeout)


class Driver:
    """One WebKitWebDriver process (already started: `process`) and one session
    whose browser is the program itself. The limits are generous: on a loaded
    machine a web view takes tens of seconds to start and pages to load."""

    def __init__(self, program, args, process, connect, timeout=120):
        self.process = process
        self._connect = connect
        deadline = time.monotonic() + 60
        while True:
            try:
                connect().close()
                break
            except OSError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.1)
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation", *args]}}}}
        # Without automation allowed the request would hang: always bounded.
        self.session = self.request("POST", "/session", capabilities, timeout=timeout)["sessionId"]

    def request(self, method, path, body=None, timeout=90):
        data = json.dumps(body).encode() if body is not None else None
        conn = _NodeConnection(self._connect, timeout)
        try:
            conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
            response = conn.getresponse()
            payload = response.read()
        finally:
            conn.close()
        if response.status >= 400:
            raise WebDriverError(f"{method} {path}: {response.status} {payload[:500]!r}")
        return json.loads(payload)["value"]

    def s(self, path):
        return f"/session/{self.session}{path}"

    def navigate(self, url):
        self.request("POST", self.s("/url"), {"url": url})

    def execute(self, script, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Invokes through the page's bridge; answers ["ok", value] or ["err", text]."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__QUILLET_INTERNALS__.invoke(arguments[0], arguments[1])"
            ".then(v => done(['ok', v]), e => done(['err', String(e)]));",
            command, args if args is not None else {})

    def wait_for(self, script, timeout=60, *args):
        """The first truthy value of SCRIPT, polled until TIMEOUT seconds."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.execute(script, *args)
            except WebDriverError as error:
                # A poll that meets the page while it is replaced (a reload, a
                # navigation) answers "no such frame"; the next poll finds the new one.
                if '"no such frame"' not in str(error) or time.monotonic() > deadline:
                    raise
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out after {timeout} s waiting for: {script}")
            time.sleep(0.1)

    def click(self, target):
        """A click as the user makes it, through the driver's pointer: TARGET is a
        CSS selector or an element that `execute` answered."""
        if isinstance(target, str):
            target = self.request("POST", self.s("/element"), {"using": "css selector", "value": target})
        element = target[ELEMENT]
        self.request("POST", self.s(f"/element/{element}/click"), {})

    def hover(self, selector):
        """Moves the driver's pointer onto the middle of the element SELECTOR
        names, as a user's mouse does (the page sees it enter)."""
        element = self.request("POST", self.s("/element"), {"using": "css selector", "value": selector})
        self.request("POST", self.s("/actions"), {"actions": [{
            "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": [{"type": "pointerMove", "duration": 0, "origin": element, "x": 0, "y": 0}]}]})

    def set_window_rect(self, width, height):
        return self.request("POST", self.s("/window/rect"), {"width": width, "height": height})

    def screenshot(self, path=None):
        """The window as a PNG (the last frame the web view drew), also written
        to PATH when one is given."""
        data = base64.b64decode(self.request("GET", self.s("/screenshot")))
        if path is not None:
            with open(path, "wb") as out:
                out.write(data)
        return data

    def quit(self):
        """Ends the session, the driver and the program it started: when this
        returns, nothing of this start runs any more (a next start of the same
        user must not find the old one still holding its single instance)."""
        started = _descendants(self.process.pid)
        # The driver ends the program on DELETE; its clean shutdown is not relied on.
        try:
            self.request("DELETE", self.s(""), timeout=60)
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        deadline = time.monotonic() + 30
        while any(_alive(pid) for pid in started) and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in started:
            if _alive(pid):
                os.kill(pid, signal.SIGKILL)


def _descendants(pid):
    """Every process below PID (the program a driver started, and its helpers)."""
    found = []
    for children in pathlib.Path(f"/proc/{pid}/task").glob("*/children"):
        try:
            kids = [int(k) for k in children.read_text().split()]
        except OSError:
            continue
        for kid in kids:
            found += [kid, *_descendants(kid)]
    return found


def _alive(pid):
    try:
        state = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"
