"""Two desktop programs that find each other: one in each lab node, each a user
of its own under its own X server with a window manager, driven through its
page as the user drives it. Reading what a page shows goes through
`driver.execute`; every action is a click on what the user would press.

Also here: the files a program has received, the lab link slowed while a test
looks at a transfer midway, and screenshots of both windows in both themes."""
import hashlib
import pathlib
import time

NAMES = {1: "Desk Ash", 2: "Desk Birch"}
INDEX_READY = "return document.readyState === 'complete' && !document.querySelector('.splash-screen, #initial-splash')"

ROW = ("[...document.querySelectorAll('.device-row')]"
       ".find(r => r.querySelector('.device-name').textContent === arguments[0])")


def start_pair(start):
    """Program 1 (the sender in the tests) and program 2, both past their splash."""
    drivers = {node: start(node=node, window_manager=True, extra_env={"COMPUTERNAME": name})
               for node, name in NAMES.items()}
    for driver in drivers.values():
        driver.wait_for(INDEX_READY, 60)
    return drivers[1], drivers[2]


def screen_of(driver):
    return driver.execute("return document.querySelector('.app-content').getAttribute('data-screen')")


def wait_screen(driver, screen, timeout=60):
    driver.wait_for("return document.querySelector('.app-content').getAttribute('data-screen') === arguments[0]",
                    timeout, screen)


def settle(driver, limit_ms=3000):
    """Waits until the page's finite animations (a toast sliding in, a dialog
    fading) have ended, at most LIMIT_MS (a running transfer keeps starting
    short ones on its progress bars), then for two painted frames."""
    driver.execute_async(
        "const done = arguments[1]; const until = Date.now() + arguments[0];"
        "const busy = () => document.getAnimations().some(a => a.playState === 'running'"
        "  && a.effect && a.effect.getTiming().iterations !== Infinity);"
        "const check = () => busy() && Date.now() < until ? setTimeout(check, 50)"
        "  : requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"
        "check();", limit_ms)


def press(driver, target):
    """Clicks TARGET (a selector or an element) once the page holds still."""
    settle(driver)
    driver.click(target)


def connect(sender, receiver, shots=None):
    """The sender's user connects to the receiver's device from the device list
    and the receiver's user accepts; both end on the send screen."""
    for driver, other in ((sender, NAMES[2]), (receiver, NAMES[1])):
        driver.wait_for(f"return !!{ROW}", 120, other)
    if shots:
        shots("found")
    press(sender, sender.execute(f"return {ROW}.querySelector('.device-connect')", NAMES[2]))
    receiver.wait_for("return !!document.querySelector('.notification-accept')", 60)
    if shots:
        shots("connection-request")
    press(receiver, ".notification-accept")
    wait_screen(sender, "send")
    wait_screen(receiver, "send")


def accept_offer(receiver):
    receiver.wait_for("return !!document.querySelector('.notification-accept')", 60)
    press(receiver, ".notification-accept")
    wait_screen(receiver, "receive")


def cards(driver):
    """The file cards as the screen shows them: name, size text, percentage, status."""
    return driver.execute(
        "return [...document.querySelectorAll('.file-card')].map(c => ["
        " c.querySelector('.file-card-name').textContent, c.querySelector('.file-card-size').textContent,"
        " parseInt(c.querySelector('.file-card-pct').textContent),"
        " (c.querySelector('.file-card-status') || {}).textContent || ''])")


def wait_midway(driver, name, timeout=120):
    """Waits until the card of NAME shows its file partly moved; answers all cards."""
    return driver.wait_for(
        "const c = [...document.querySelectorAll('.file-card')]"
        " .find(c => c.querySelector('.file-card-name').textContent === arguments[0]);"
        "const pct = c && parseInt(c.querySelector('.file-card-pct').textContent);"
        "return pct > 0 && pct < 100 && c.getAttribute('data-active') === 'true'", timeout, name) and cards(driver)


def downloads(driver) -> pathlib.Path:
    """The folder the program receives into."""
    return driver.home / "Downloads" / "Quillet"


def digests(folder: pathlib.Path) -> dict:
    """{name: SHA-256} of every entry of FOLDER (a folder inside counts too, as None)."""
    if not folder.exists():
        return {}
    return {p.name: (hashlib.sha256(p.read_bytes()).hexdigest() if p.is_file() else None)
            for p in folder.iterdir()}


def digest_of(path: pathlib.Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


# A file being received is written under this prefix and renamed once whole.
PARTIAL_PREFIX = ".quillet-partial-"


def names_in(folder: pathlib.Path) -> set:
    return {p.name for p in folder.iterdir()} if folder.exists() else set()


def partial_files(folder: pathlib.Path) -> list:
    """The names in FOLDER of files still being received (or left half-written)."""
    return sorted(n for n in names_in(folder) if n.startswith(PARTIAL_PREFIX))


def being_received(folder: pathlib.Path, name: str) -> bool:
    """Whether NAME is in FOLDER only as a file still being written: under a
    temporary name of its own, not yet under its final one."""
    partial = partial_files(folder)
    return len(partial) == 1 and partial[0].endswith("-" + name) and name not in names_in(folder)


def wait_received(folder: pathlib.Path, expected: dict, timeout=60):
    """Waits until FOLDER holds exactly the names of EXPECTED ({name: SHA-256}):
    the receiving program may still be clearing a file it was writing when the
    transfer ended. Then asserts the contents, byte for byte."""
    deadline = time.monotonic() + timeout
    while sorted(names_in(folder)) != sorted(expected) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert partial_files(folder) == [], f"half-written files left in {folder}"
    assert digests(folder) == expected


class SlowLink:
    """The sender's lab link held to RATE while a test looks at a transfer
    midway, so that even a fast machine cannot finish the transfer first; lifted
    as soon as the test no longer needs it."""

    def __init__(self, lab, node, rate="4mbit"):
        self.lab, self.node, self.rate, self.on = lab, node, rate, False

    def __enter__(self):
        self._tc("add", "rate", self.rate, "burst", "32kb", "latency", "1s")
        self.on = True
        return self

    def lift(self):
        if self.on:
            self._tc("del")
            self.on = False

    def __exit__(self, *exc):
        self.lift()

    def _tc(self, verb, *options):
        done = self.lab.run(self.node, ["tc", "qdisc", verb, "dev", "eth0", "root", *(["tbf", *options] if options else [])])
        assert done.returncode == 0, done.stderr


class Shots:
    """Screenshots of both windows in both themes, named after the flow and its
    steps: {flow}-{step:02}-{what}-{role}-{theme}.png under the artefacts."""

    def __init__(self, artifacts, flow, drivers):
        self.artifacts, self.flow, self.drivers, self.step = artifacts, flow, drivers, 0

    def __call__(self, what, roles=None):
        self.step += 1
        for role, driver in self.drivers.items():
            if roles and role not in roles:
                continue
            for theme in ("dark", "light"):
                driver.execute("document.documentElement.setAttribute('data-theme', arguments[0])", theme)
                settle(driver)
                path = self.artifacts / f"{self.flow}-{self.step:02}-{what}-{role}-{theme}.png"
                driver.screenshot(path)
                assert path.stat().st_size > 1000, path
                # Nothing reaches past the window's right edge.
                assert driver.execute("return document.documentElement.scrollWidth <= window.innerWidth"), path.name
            driver.execute("document.documentElement.setAttribute('data-theme', 'dark')")

