"""Starting the desktop program inside a lab node: an X server of its own, a
WebKitWebDriver beside it, and a driver session whose browser is the program.
Used by the end-to-end tests and by bench/startup."""
import itertools
import subprocess

from webdriver import Driver

SCREEN = "1280x1024x24"
_ports = itertools.count(4444)


def start_display(lab, node: int, screen: str = SCREEN) -> str:
    """Starts an X server inside NODE and answers its display name once it is ready.
    It keeps running as it is when its last client leaves (-noreset): a server
    that resets then may leave a client connecting at that moment without an
    answer, and one program after another (bench/startup) met that."""
    server = lab.spawn(node, ["Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    number = server.stdout.readline().strip()
    if not number.isdigit():
        raise RuntimeError(f"Xvfb in node {node} did not start")
    return f":{number}"


def start_program(lab, node: int, program, args=(), env=None) -> Driver:
    """Starts PROGRAM in NODE through a WebKitWebDriver of its own; ENV must hold
    the DISPLAY to use. The driver and the program end with `quit()` or with
    the lab."""
    port = next(_ports)
    process = lab.spawn(node, ["WebKitWebDriver", f"--port={port}"], env=env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return Driver(str(program), args, process, connect=lambda: lab.tcp_connect(node, "127.0.0.1", port))
