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


class NoAnswer(WebDriverError):
    """The driver did not answer a command in time."""


# A poll (a script that only reads the page) that has no answer after this
# many seconds is given up and sent again, so one call lost on a busy machine
# costs seconds, not the whole wait.
POLL_TIMEOUT = 15


class Driver:
    """One WebKitWebDriver process (already started: `process`) and one session
    whose browser is the program itself. The limits are generous: on a loaded
    machine a web view takes tens of seconds to start and pages to load. When
    the session cannot be made, the driver and all it started are ended."""

    def __init__(self, program, args, process, connect, timeout=120):
        self.process = process
        self._connect = connect
        try:
            deadline = time.monotonic() + 60
            while True:
                try:
                    connect().close()
                    break
                except OSError as error:
                    if self.process.poll() is not None:
                        raise WebDriverError(f"WebKitWebDriver ended (status {self.process.returncode})") from None
                    if time.monotonic() > deadline:
                        raise WebDriverError(f"WebKitWebDriver did not listen within 60 s: {error}") from None
                    time.sleep(0.1)
            capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": program, "args": ["--automation", *args]}}}}
            # Without automation allowed the request would hang: always bounded.
            self.session = self.request("POST", "/session", capabilities, timeout=timeout)["sessionId"]
        except BaseException:
            end_process_tree(process)
            raise

    def request(self, method, path, body=None, timeout=90, repeat=False):
        """One command, answered within TIMEOUT seconds. A command that could not
        be sent (no connection to the driver) is sent again until then. When
        REPEAT (the command only reads), an answer missing after POLL_TIMEOUT
        seconds is given up and the command sent again; any other command is
        sent once, since the driver has it and a second one would act twice."""
        data = json.dumps(body).encode() if body is not None else None
        began = time.monotonic()
        deadline = began + timeout
        while True:
            left = deadline - time.monotonic()
            conn = _NodeConnection(self._connect, max(0.5, min(POLL_TIMEOUT, left) if repeat else left))
            try:
                try:
                    conn.connect()
                except OSError as error:
                    if time.monotonic() > deadline:
                        raise NoAnswer(f"{method} {path}: no connection to the driver: {error}") from None
                    time.sleep(0.2)
                    continue
                try:
                    conn.request(method, path, body=data, headers={"Content-Type": "application/json"})
                    response = conn.getresponse()
                    payload = response.read()
                except (OSError, http.client.HTTPException) as error:
                    if not repeat or time.monotonic() > deadline:
                        raise NoAnswer(f"{method} {path}: no answer after {time.monotonic() - began:.0f} s"
                                       f" ({error!r})") from None
                    continue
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
        """The first truthy value of SCRIPT, polled until TIMEOUT seconds. A
        poll the driver does not answer in time counts as one that saw nothing."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)},
                                     timeout=max(1, min(POLL_TIMEOUT, deadline - time.monotonic())), repeat=True)
            except NoAnswer:
                value = None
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

    def emit_until(self, event, payload, shown, timeout=60, *args):
        """Emits EVENT with PAYLOAD through the page's bridge until the page
        shows it (SHOWN, a script, answers truthy): a page subscribes some time
        after it is drawn, and an event sent before that is not heard. For
        events whose second delivery changes nothing further."""
        deadline = time.monotonic() + timeout
        while True:
            self.execute("window.__QUILLET_INTERNALS__.emit(arguments[0], arguments[1])", event, payload)
            try:
                return self.wait_for(shown, max(1, min(2, deadline - time.monotonic())), *args)
            except AssertionError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"{event} sent for {timeout} s, never shown: {shown}") from None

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
        # The driver ends the program on DELETE; its clean shutdown is not relied on.
        try:
            self.request("DELETE", self.s(""), timeout=60)
        except Exception:
            pass
        end_process_tree(self.process)


def end_process_tree(process, grace=10):
    """Ends PROCESS (a Popen) and every process below it: when this returns,
    none of them runs any more."""
    started = _descendants(process.pid)
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    deadline = time.monotonic() + 30
    while any(_alive(pid) for pid in started) and time.monotonic() < deadline:
        time.sleep(0.1)
    for pid in started:
        if _alive(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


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
