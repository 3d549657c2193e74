"""Start-up time of the desktop program, in a lab node under an X server of its
own. Prints one line per run and the medians.

First as a person starts it: from the start of its process to the first screen
on which the main window shows the page (first_paint.py watches the screen).
Then as the tests start it, through a WebKitWebDriver, which reads the page's
own first-contentful-paint time; there the web view is made only when the
driver's session asks for it, so that figure also holds the session's set-up.
The driver's own start comes before the program's process exists and is shown
apart ("launch")."""
import os
import pathlib
import shutil
import statistics
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
from desktop import start_display, start_program  # noqa: E402
from harness import Lab  # noqa: E402

PAINT_TIMES = ("const p = performance.getEntriesByType('paint')"
               ".find(e => e.name === 'first-contentful-paint');"
               "return p ? [performance.timeOrigin, performance.timeOrigin + p.startTime] : null;")
TICKS = os.sysconf("SC_CLK_TCK")


def process_of(program: str, home: pathlib.Path) -> int:
    """The pid of PROGRAM running for the user whose HOME is given."""
    for entry in pathlib.Path("/proc").iterdir():
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
            if argv[0] == program.encode() and f"HOME={home}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except (OSError, ValueError):
            continue
    raise RuntimeError("the program's process was not found")


def started_at(pid: int) -> float:
    """When process PID started, in seconds since the epoch (to a clock tick)."""
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    since_boot = int(fields[19]) / TICKS
    uptime = float(pathlib.Path("/proc/uptime").read_text().split()[0])
    return time.time() - (uptime - since_boot)


program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def fresh_user(display):
    """The environment of a user who starts the program for the first time."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="quillet-bench-"))
    return home, {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                  "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home),
                  "DISPLAY": display,
                  # The start's update check goes to a closed loopback port: nothing
                  # real is asked, and the lab never reaches past itself.
                  "QUILLET_UPDATE_ENDPOINT": "https://127.0.0.1:9", "QUILLET_ONLINE_PROBE": "127.0.0.1"}


on_screen, figures, launches = [], [], []
with Lab(nodes=1) as lab:
    display = start_display(lab, 1)
    for run in range(runs):
        home, env = fresh_user(display)
        try:
            watched = lab.run(1, ["/usr/bin/python3", str(ROOT / "bench/startup/first_paint.py"), program],
                              env=env, timeout=120)
        finally:
            shutil.rmtree(home, ignore_errors=True)
        if watched.returncode != 0:
            sys.exit(f"run {run + 1}: {watched.stderr.strip()}")
        on_screen.append(float(watched.stdout.split()[-1]))
        print(f"run {run + 1}: {on_screen[-1]:.0f} ms from process start to the page on screen")
    print(f"start-up to the page on screen: median {statistics.median(on_screen):.0f} ms over {runs} runs")

    for run in range(runs):
        home, env = fresh_user(display)
        launched = time.time()
        driver = start_program(lab, 1, program, (), env)
        try:
            origin, paint = driver.wait_for(PAINT_TIMES, 30)
            started = started_at(process_of(program, home)) * 1000
        finally:
            driver.quit()
            shutil.rmtree(home, ignore_errors=True)
        figures.append(paint - started)
        launches.append(started - launched * 1000)
        print(f"run {run + 1}: {paint - started:.0f} ms from process start to first contentful paint"
              f" (page load began at {origin - started:.0f} ms; the driver took {started - launched * 1000:.0f} ms"
              " to start the process)")
print(f"through the driver, start-up to first contentful paint: median {statistics.median(figures):.0f} ms"
      f" over {runs} runs (launch through the driver before that: median {statistics.median(launches):.0f} ms)")
print(f"start-up to the page on screen: median {statistics.median(on_screen):.0f} ms")
