"""End-to-end tests of the desktop program.

Every test gets a lab of its own (two nodes unless @pytest.mark.lab(nodes=...,
avahi=...) says otherwise), built by the integration harness. Programs run only
inside lab nodes, each `quillet` under an X server of its own and driven by its
own WebKitWebDriver; the test process talks to the drivers through sockets made
inside their nodes.

    lab        the test's lab (tests/integration/harness/lab.py)
    home       a fresh user folder for the program in node 1
    start      start(*args, node=1, home=None, extra_env=None, window_manager=False) -> Driver
               (window_manager: openbox manages the program's display, see x_screen.py)
    run_in_node  run_in_node(node, argv, home=None) runs a command as that node's user
    artifacts  build/test-artifacts (screenshots)
    logs       the test's own folder under the artefacts' logs/, where what each
               X server, window manager, driver and program wrote is kept
"""
import os
import pathlib
import re
import shutil
import sys
import tempfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from harness import Lab  # noqa: E402
from desktop import start_display, start_program  # noqa: E402

BUILD = pathlib.Path(os.environ.get("QUILLET_BUILD", ROOT / "build" / "release"))
PROGRAM = BUILD / "src" / "app" / "quillet"
ARTIFACTS = pathlib.Path(os.environ.get("QUILLET_ARTIFACTS", ROOT / "build" / "test-artifacts"))


def pytest_configure(config):
    config.addinivalue_line("markers", "lab(nodes=2, avahi=False): the lab of the test")
    if os.geteuid() != 0:
        raise pytest.UsageError("the end-to-end tests build network namespaces: run them as root")
    if not PROGRAM.exists():
        raise pytest.UsageError(f"{PROGRAM} is missing: build first (or set QUILLET_BUILD)")


@pytest.fixture
def lab(request):
    marker = request.node.get_closest_marker("lab")
    options = {"nodes": 2, **(marker.kwargs if marker else {})}
    with Lab(**options) as the_lab:
        yield the_lab


def _fresh_home() -> pathlib.Path:
    path = pathlib.Path(tempfile.mkdtemp(prefix="quillet-e2e-"))
    (path / "run").mkdir(mode=0o700)
    return path


def user_env(home: pathlib.Path, display: str = None) -> dict:
    """The environment of a fresh user whose folders live under HOME."""
    env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
           "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home / "run"),
           "QUILLET_LOG": "error",
           # Every start checks for updates: unless a test brings its own service,
           # the check goes to a closed loopback port and nothing real is asked.
           "QUILLET_UPDATE_ENDPOINT": "https://127.0.0.1:9", "QUILLET_ONLINE_PROBE": "127.0.0.1"}
    if display:
        env["DISPLAY"] = display
    return env


@pytest.fixture
def home():
    """A fresh user for the program in node 1, removed afterwards."""
    path = _fresh_home()
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def logs(request) -> pathlib.Path:
    """The test's log folder (emptied first, kept afterwards)."""
    folder = ARTIFACTS / "logs" / re.sub(r"[^A-Za-z0-9._-]+", "_", request.node.nodeid.split("/")[-1])
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


@pytest.fixture
def start(lab, home, logs):
    """start() launches the program in NODE through WebKitWebDriver, on an X
    server of its own, for a fresh user (node 1 uses `home`); every driver is
    ended after the test and every extra home removed."""
    drivers, homes = [], []

    def launch(*args, node=1, user_home=None, extra_env=None, window_manager=False):
        if user_home is None:
            user_home = home if node == 1 else _fresh_home()
            if node != 1:
                homes.append(user_home)
        env = user_env(user_home, start_display(lab, node, logs=logs))
        env.update(extra_env or {})
        if window_manager:
            from x_screen import start_window_manager
            start_window_manager(lab, node, env, user_home, logs)
        driver = start_program(lab, node, PROGRAM, args, env, logs=logs)
        driver.node, driver.home, driver.env, driver.logs = node, user_home, env, logs
        drivers.append(driver)
        return driver

    yield launch
    for driver in drivers:
        driver.quit()
    for path in homes:
        shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def run_in_node(lab):
    """run_in_node(node, argv, env=None) runs ARGV inside NODE and waits."""
    def run(node, argv, env=None, timeout=60):
        return lab.run(node, [str(a) for a in argv], env=env, timeout=timeout)
    return run


@pytest.fixture
def artifacts():
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    return ARTIFACTS
