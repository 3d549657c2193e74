"""Starting the desktop program inside a lab node: an X server of its own, a
WebKitWebDriver beside it, and a driver session whose browser is the program.
Used by the end-to-end tests and by bench/startup.

A start that fails (on a loaded machine, now and then one does) is tried again
from the beginning; what each X server and driver wrote to stderr goes to a
log of its own in LOGS (a folder the caller keeps with the test's artefacts;
without one, the lab's work folder, removed with the lab)."""
import itertools
import pathlib
import random
import subprocess
import time

from webdriver import Driver, WebDriverError, end_process_tree
from x_client import NoAnswer, run_x_client

SCREEN = "1280x1024x24"
_ports = itertools.count(4444)
_starts = itertools.count(1)

# Every node has a network namespace of its own, so an X server's abstract
# socket never meets another node's; but the servers share /tmp (the lock file
# and the socket file of a display) and the compiled keymap, which the server
# names after its display number. Two servers of one number starting at once
# overwrite each other's keymap and one of them ends ("Failed to activate
# virtual core keyboard"). Each server therefore gets a number no live server
# on the machine holds: drawn from a range that servers numbering themselves
# (from 0 up) do not reach, and claimed through the server's own lock file
# (which it takes only when the number is given to it).
DISPLAYS = range(100, 10000)
START_TRIES = 4


def _log_folder(lab, logs) -> pathlib.Path:
    folder = pathlib.Path(logs) if logs else lab.work / "logs"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def _free_display() -> int:
    while True:
        number = random.choice(DISPLAYS)
        if not pathlib.Path(f"/tmp/.X{number}-lock").exists():
            return number


def _holds_display(server, number: int) -> bool:
    """Whether SERVER holds the lock of display NUMBER. Until it does, a client
    may reach another server of that number (through the socket file all nodes
    share) and take it for this one."""
    try:
        return int(pathlib.Path(f"/tmp/.X{number}-lock").read_text().split()[0]) == server.pid
    except (OSError, ValueError, IndexError):
        return False


def display_answers(lab, node: int, display: str) -> bool:
    """Whether the X server of DISPLAY answers a client in NODE (one short try)."""
    try:
        return run_x_client(lab, node, ["xdpyinfo"], {"DISPLAY": display}, within=5, timeout=5).returncode == 0
    except NoAnswer:
        return False


def start_display(lab, node: int, screen: str = SCREEN, logs=None, within: float = 60) -> str:
    """Starts an X server inside NODE and answers its display name once it
    answers clients. A server that ends or does not answer within WITHIN
    seconds is ended and another started on a fresh number. It keeps running
    as it is when its last client leaves (-noreset): a server that resets then
    may leave a client connecting at that moment without an answer, and one
    program after another (bench/startup) met that."""
    folder = _log_folder(lab, logs)
    failures = []
    for _ in range(START_TRIES):
        number = _free_display()
        log = folder / f"{next(_starts):02}-xvfb-node{node}.log"
        with open(log, "wb") as err:
            server = lab.spawn(node, ["Xvfb", f":{number}", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                               stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + within
        while server.poll() is None and time.monotonic() < deadline:
            if _holds_display(server, number) and display_answers(lab, node, f":{number}"):
                return f":{number}"
            time.sleep(0.1)
        status = server.poll()
        end_process_tree(server)
        failures.append(f":{number} " + (f"ended with status {status}" if status is not None
                                         else f"did not answer in {within} s") + f" (stderr: {log})")
    raise RuntimeError(f"Xvfb in node {node} did not start in {START_TRIES} tries: " + "; ".join(failures))


def start_program(lab, node: int, program, args=(), env=None, logs=None) -> Driver:
    """Starts PROGRAM in NODE through a WebKitWebDriver of its own; ENV must hold
    the DISPLAY to use. The driver and the program end with `quit()` or with
    the lab. A driver that does not come up, or whose session (the program's
    start) fails, is ended with all it started, and a new one is tried."""
    folder = _log_folder(lab, logs)
    failures = []
    for _ in range(START_TRIES):
        port = next(_ports)
        log = folder / f"{next(_starts):02}-webdriver-node{node}.log"
        with open(log, "wb") as err:
            # The program's own stderr is the driver's: it lands in the same log.
            process = lab.spawn(node, ["WebKitWebDriver", f"--port={port}"], env=env,
                                stdout=subprocess.DEVNULL, stderr=err)
        try:
            return Driver(str(program), args, process,
                          connect=lambda port=port: lab.tcp_connect(node, "127.0.0.1", port))
        except (WebDriverError, OSError) as error:
            failures.append(f"{error} (stderr: {log})")
    raise WebDriverError(f"the program in node {node} did not start through WebKitWebDriver in "
                         f"{START_TRIES} tries: " + "; ".join(failures))
