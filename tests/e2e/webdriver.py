"""A minimal W3C WebDriver client for WebKitWebDriver driving the desktop program."""
import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    """Starts WebKitWebDriver (on the current display, in the current network
    namespace) and one session whose browser is the program itself."""

    def __init__(self, program, args=(), env=None, timeout=20):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while True:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise WebDriverError("WebKitWebDriver did not start")
                time.sleep(0.05)
        capabilities = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": program, "args": ["--automation", *args]}}}}
        # Without automation allowed the request would hang: always bounded.
        self.session = self.request("POST", "/session", capabilities, timeout=timeout)["sessionId"]

    def request(self, method, path, body=None, timeout=20):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.code} {error.read()[:500]!r}") from None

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

    def wait_for(self, script, timeout=10, *args):
        deadline = time.monotonic() + timeout
        while True:
            value = self.execute(script, *args)
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for: {script}")
            time.sleep(0.1)

    def set_window_rect(self, width, height):
        return self.request("POST", self.s("/window/rect"), {"width": width, "height": height})

    def screenshot(self, path):
        data = self.request("GET", self.s("/screenshot"))
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def quit(self):
        # The driver ends the program on DELETE; its clean shutdown is not relied on.
        try:
            self.request("DELETE", self.s(""), timeout=5)
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
