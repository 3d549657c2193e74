"""Start-up time of the desktop program: from starting the process to the first
contentful paint of the main page. Runs inside a lab node under Xvfb (see
run.sh); prints one line per run and the median."""
import os
import pathlib
import statistics
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from webdriver import Driver  # noqa: E402

program = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
figures = []
for run in range(runs):
    home = tempfile.mkdtemp(prefix="quillet-bench-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
               XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=home)
    started = time.time()
    driver = Driver(program, env=env)
    try:
        paint = driver.wait_for(
            "const p = performance.getEntriesByType('paint')"
            ".find(e => e.name === 'first-contentful-paint');"
            "return p ? performance.timeOrigin + p.startTime : null;", 20)
    finally:
        driver.quit()
    # The driver is started first; its own start-up (well under the program's)
    # is part of the figure, which therefore errs high.
    ms = paint - started * 1000
    figures.append(ms)
    print(f"run {run + 1}: {ms:.0f} ms from process start to first paint")
print(f"start-up to first paint: median {statistics.median(figures):.0f} ms over {runs} runs")
