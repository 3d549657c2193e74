"""The desktop program driven through its own web view."""
import os
import pathlib
import signal
import subprocess
import threading
import time

from conftest import PROGRAM, ROOT, user_env
from desktop import start_display
from webdriver import _alive, _descendants

INDEX = "quillet://localhost/index.html"


def test_main_window_shows_the_embedded_index_page(start, artifacts):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    assert driver.execute("return location.href") == INDEX
    served = driver.execute_async(
        "const done = arguments[0];"
        "fetch('/index.html').then(r => r.text()).then(done, e => done('error ' + e));")
    assert served == (ROOT / "ui" / "dist" / "index.html").read_text()
    assert driver.execute("return document.title") == "Quillet"
    driver.wait_for("return !document.querySelector('.splash-screen, #initial-splash')")
    driver.screenshot(artifacts / "main-window.png")
    assert (artifacts / "main-window.png").stat().st_size > 1000


def test_injected_scripts_run_before_the_page(start):
    driver = start()
    for page in ("index.html", "update.html", "index.html?window=floating"):
        driver.navigate("quillet://localhost/" + page)
        injected = driver.execute(
            "const b = window.__QUILLET_INTERNALS__;"
            "return b && [b.__injected.readyState, b.__injected.scripts, b.windowLabel,"
            " typeof window.__QUILLET__, typeof (window.__QUILLET__ || {}).dialog,"
            " typeof (window.__QUILLET__ || {}).notification]")
        assert injected == ["loading", 0, "main", "object", "object", "object"], page


def test_program_commands_answer_through_the_bridge(start):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    assert driver.invoke("getPlatform") == ["ok", "WINDOWS"]
    assert driver.invoke("get_os_info") == ["err", "Command get_os_info not found"]
    assert driver.invoke("check_file_exists", {}) == [
        "err", "invalid args `path` for command `check_file_exists`: "
               "command check_file_exists missing required key path"]


def test_window_actions_are_refused_to_pages_and_work_through_program_commands(start):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    kind, text = driver.invoke("plugin:window|minimize")
    assert kind == "err" and "not allowed" in text
    assert driver.invoke("plugin:window|is_minimized") == ["ok", False]
    assert driver.invoke("app_minimize") == ["ok", None]
    driver.wait_for("return window.__QUILLET_INTERNALS__.invoke('plugin:window|is_minimized', {})")


def test_local_storage_survives_a_restart(start):
    first = start()
    first.wait_for("return document.readyState === 'complete'")
    first.execute("localStorage.setItem('e2e-probe', 'kept')")
    first.quit()
    second = start()
    second.wait_for("return document.readyState === 'complete'")
    assert second.execute("return localStorage.getItem('e2e-probe')") == "kept"


def test_native_events_reach_the_page(start):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    driver.execute(
        "window.__seen = [];"
        "window.__QUILLET_INTERNALS__.listen('window:resized', e => window.__seen.push(e.payload));")
    driver.set_window_rect(1200, 800)
    sizes = driver.wait_for("return window.__seen.length && window.__seen")
    assert sizes[-1]["width"] >= 1000


def test_page_events_reach_every_listener(start):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    got = driver.execute_async(
        "const done = arguments[0];"
        "const b = window.__QUILLET_INTERNALS__;"
        "b.listen('e2e-ping', e => done([e.event, e.payload]))"
        ".then(() => b.emit('e2e-ping', {n: 1}));")
    assert got == ["e2e-ping", {"n": 1}]


def test_a_later_start_hands_its_paths_to_the_running_window(start, home, run_in_node):
    driver = start()
    driver.wait_for("return document.readyState === 'complete'")
    driver.execute(
        "window.__shared = null;"
        "window.__QUILLET_INTERNALS__.listen('shared-files-received', e => window.__shared = e.payload);")
    # The page has asked for the start's paths (the main page does as it
    # starts, maybe not yet): paths handed over before that would join them.
    assert driver.invoke("get_initial_shared_files") == ["ok", []]
    shared = home / "report.txt"
    shared.write_text("hello")
    # On a display that does not exist: the later start hands over before it
    # would open one, so it shows no window of its own.
    later = run_in_node(1, [PROGRAM, shared, "--flag", home / "missing.txt"],
                        env={**driver.env, "DISPLAY": ":9999"}, timeout=90)
    assert later.returncode == 0, later.stderr
    assert driver.wait_for("return window.__shared") == [str(shared)]


def test_a_termination_signal_ends_the_program(start):
    """The way a session's end or a window's close ends the program: its exit
    steps, then the process is gone, with nothing left behind holding the peer
    port and the single instance for the next start to hand its work to."""
    driver = start()
    driver.wait_for("return !document.querySelector('.splash-screen, #initial-splash')")
    programs = [pid for pid in _descendants(driver.process.pid)
                if pathlib.Path(f"/proc/{pid}/exe").resolve() == pathlib.Path(PROGRAM).resolve()]
    assert len(programs) == 1
    os.kill(programs[0], signal.SIGTERM)
    deadline = time.monotonic() + 60
    while _alive(programs[0]):
        assert time.monotonic() < deadline, "the program still runs a minute after SIGTERM"
        time.sleep(0.2)


def test_an_ordinary_start_draws_the_page_and_its_home_screen(lab, home, artifacts, logs):
    """Started as a person starts it (no driver), the program shows its page:
    the path the driver's tests do not take (WebKit draws in shared memory when
    the machine has no GPU render node)."""
    env = user_env(home, start_display(lab, 1, logs=logs))
    picture = artifacts / "ordinary-start.png"
    picture.unlink(missing_ok=True)
    watched = lab.run(1, ["/usr/bin/python3", str(ROOT / "bench/startup/first_paint.py"), str(PROGRAM),
                          "--picture", str(picture), "--deadline", "120"], env=env, timeout=180)
    assert watched.returncode == 0, watched.stderr
    assert picture.stat().st_size > 10_000


def test_the_environment_is_written_before_the_program_starts_a_thread(lab, home, logs, tmp_path):
    """GTK's start writes the environment (it takes DESKTOP_STARTUP_ID out), and
    reading the environment beside a write is not safe; the program's own
    threads read it from the start (the data folder, the device name, the mDNS
    client's bus, the database's temporary folder). So every write comes before
    the program starts its first thread."""
    shim = tmp_path / "env_writes.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(shim),
                    str(ROOT / "tests" / "e2e" / "env_writes.c"), "-ldl"], check=True, timeout=120)
    record = tmp_path / "env_writes.txt"
    env = user_env(home, start_display(lab, 1, logs=logs))
    with open(logs / "program.log", "wb") as err:
        program = lab.spawn(1, [str(PROGRAM)], env={**env, "DESKTOP_STARTUP_ID": "e2e_TIME0",
                                                    "LD_PRELOAD": str(shim), "QUILLET_ENV_WRITES": str(record)},
                            stdout=subprocess.DEVNULL, stderr=err)
    # Its start-up is through once it confirms a later start's hand-over.
    deadline = time.monotonic() + 60
    while not (home / "run" / "quillet.sock").exists():
        assert program.poll() is None, f"the program ended with {program.returncode}"
        assert time.monotonic() < deadline, "no instance socket within a minute"
        time.sleep(0.05)
    later = lab.run(1, [str(PROGRAM)], env=env, timeout=180)
    assert later.returncode == 0, later.stderr
    program.terminate()
    program.wait(60)

    steps = [line.split()[2:] for line in record.read_text().splitlines()
             if line.split()[:2] == ["quillet", str(program.pid)]]
    assert ["write", "unsetenv", "DESKTOP_STARTUP_ID"] in steps, steps
    assert ["thread"] in steps, steps
    first_thread = steps.index(["thread"])
    assert [step for step in steps[first_thread:] if step[0] == "write"] == [], steps


class _WindowMaps:
    """The windows mapped on ENV's display in node 1 while it watches (xev on
    the root window)."""

    def __init__(self, lab, env):
        self.lab, self.env, self.lines = lab, env, []
        self.process = lab.spawn(1, ["xev", "-root", "-event", "substructure", "-event", "property"],
                                 env=env, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True).start()
        self._sync()

    def _sync(self):
        """Returns once xev has reported everything the server did before now:
        a change of a root property made now comes back after it."""
        seen = self._count("PropertyNotify")
        deadline = time.monotonic() + 60
        while self._count("PropertyNotify") == seen:
            assert time.monotonic() < deadline, "xev reports nothing"
            self.lab.run(1, ["xprop", "-root", "-f", "QUILLET_PROBE", "8s", "-set", "QUILLET_PROBE", "x"],
                         env=self.env, timeout=60)
            time.sleep(0.2)

    def _count(self, kind):
        return sum(1 for line in list(self.lines) if line.startswith(kind))

    def mapped(self):
        self._sync()
        return self._count("MapNotify")


def test_a_start_that_cannot_open_its_database_shows_no_window(lab, home):
    """The main window's page starts loading beside the opening of the history
    database, out of sight: a start whose database cannot be opened ends with
    status 101 and never maps a window."""
    env = user_env(home, start_display(lab, 1))
    (home / ".config").write_text("not a folder")  # so neither the data folder nor the database
    maps = _WindowMaps(lab, env)
    ended = lab.run(1, [str(PROGRAM)], env=env, timeout=120)
    assert ended.returncode == 101, ended.stderr
    assert "Failed to initialize database: " in ended.stderr
    assert maps.mapped() == 0
