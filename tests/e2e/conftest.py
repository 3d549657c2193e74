"""End-to-end tests of the desktop program. run.sh starts pytest inside a lab
node under Xvfb, so the program and its driver live in the lab's network."""
import os
import pathlib
import shutil
import tempfile

import pytest

from webdriver import Driver

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("QUILLET_BUILD", ROOT / "build" / "release"))
PROGRAM = BUILD / "src" / "app" / "quillet"
ARTIFACTS = pathlib.Path(os.environ.get("QUILLET_ARTIFACTS", ROOT / "build" / "test-artifacts"))


def pytest_configure(config):
    if not os.environ.get("QUILLET_IN_LAB"):
        raise pytest.UsageError("end-to-end tests run only inside a lab node: use tests/e2e/run.sh")


@pytest.fixture
def home():
    """A fresh user: its own HOME and folders, removed afterwards."""
    path = pathlib.Path(tempfile.mkdtemp(prefix="quillet-e2e-"))
    yield path
    shutil.rmtree(path, ignore_errors=True)


@pytest.fixture
def start(home):
    """start() launches the program through WebKitWebDriver for the fresh user;
    every driver is ended after the test."""
    drivers = []

    def launch(*args, extra_env=None):
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / ".config"),
                   XDG_DATA_HOME=str(home / ".local/share"), XDG_RUNTIME_DIR=str(home / "run"))
        (home / "run").mkdir(mode=0o700, exist_ok=True)
        env.pop("QUILLET_LOG", None)
        # Every start checks for updates: unless a test brings its own service,
        # the check goes to a closed loopback port and nothing real is asked.
        env["QUILLET_UPDATE_ENDPOINT"] = "https://127.0.0.1:9"
        env["QUILLET_ONLINE_PROBE"] = "127.0.0.1"
        env.update(extra_env or {})
        driver = Driver(str(PROGRAM), args, env=env)
        drivers.append(driver)
        return driver

    yield launch
    for driver in drivers:
        driver.quit()


@pytest.fixture
def artifacts():
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    return ARTIFACTS
