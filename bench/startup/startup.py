"""Start-up time of the desktop program: from the start of its process to the
first contentful paint of the main page, in a lab node under an X server of its
own. Prints one line per run and the medians.

The program is started by a WebKitWebDriver (the only way to read the page's
paint timing); the driver's own start-up comes before the program's process
exists, so it is left out of the figure and shown apart ("launch")."""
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
figures, launches = [], []
with Lab(nodes=1) as lab:
    display = start_display(lab, 1)
    for run in range(runs):
        home = pathlib.Path(tempfile.mkdtemp(prefix="quillet-bench-"))
        env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
               "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home),
               "DISPLAY": display,
               # The start's update check goes to a closed loopback port: nothing
               # real is asked, and the lab never reaches past itself.
               "QUILLET_UPDATE_ENDPOINT": "https://127.0.0.1:9", "QUILLET_ONLINE_PROBE": "127.0.0.1"}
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
        print(f"run {run + 1}: {paint - started:.0f} ms from process start to first paint"
              f" (page load began at {origin - started:.0f} ms; the driver took {started - launched * 1000:.0f} ms"
              " to start the process)")
print(f"start-up to first paint: median {statistics.median(figures):.0f} ms over {runs} runs"
      f" (launch through the driver before that: median {statistics.median(launches):.0f} ms)")
