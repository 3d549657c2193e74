"""Start-up time of the desktop program: from starting the process to the first
contentful paint of the main page, in a lab node under an X server of its own.
Prints one line per run and the median."""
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

FIRST_PAINT = ("const p = performance.getEntriesByType('paint')"
               ".find(e => e.name === 'first-contentful-paint');"
               "return p ? performance.timeOrigin + p.startTime : null;")

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
figures = []
with Lab(nodes=1) as lab:
    display = start_display(lab, 1)
    for run in range(runs):
        home = pathlib.Path(tempfile.mkdtemp(prefix="quillet-bench-"))
        env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
               "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home),
               "DISPLAY": display}
        # The driver starts first and starts the program; its own start-up
        # (well under the program's) is part of the figure, which errs high.
        started = time.time()
        driver = start_program(lab, 1, program, (), env)
        try:
            paint = driver.wait_for(FIRST_PAINT, 30)
        finally:
            driver.quit()
            shutil.rmtree(home, ignore_errors=True)
        ms = paint - started * 1000
        figures.append(ms)
        print(f"run {run + 1}: {ms:.0f} ms from process start to first paint")
print(f"start-up to first paint: median {statistics.median(figures):.0f} ms over {runs} runs")
