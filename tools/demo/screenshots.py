"""The demo without a display: both programs under X servers of their own in
two lab nodes; once each window lists the other device, a screenshot of each
is saved. Prints where the pictures are."""
import pathlib
import shutil
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))
from desktop import start_display, start_program  # noqa: E402
from harness import Lab  # noqa: E402

program, out = sys.argv[1], pathlib.Path(sys.argv[2])
out.mkdir(parents=True, exist_ok=True)
NAMES = {1: "Demo Desktop 1", 2: "Demo Desktop 2"}
SEES = ("return [...document.querySelectorAll('.device-row .device-name')]"
        ".some(e => e.textContent === arguments[0])")

homes = []
with Lab(nodes=2, avahi=True) as lab:
    drivers = {}
    try:
        for node, name in NAMES.items():
            home = pathlib.Path(tempfile.mkdtemp(prefix="quillet-demo-"))
            homes.append(home)
            (home / "run").mkdir(mode=0o700)
            env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                   "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home / "run"),
                   "HOSTNAME": name, "DISPLAY": start_display(lab, node)}
            drivers[node] = start_program(lab, node, program, (), env)
        for node, driver in drivers.items():
            other = NAMES[3 - node]
            driver.wait_for(SEES, 90, other)
            driver.execute_async("const done = arguments[0];"
                                 "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
            picture = out / f"demo-desktop-{node}.png"
            driver.screenshot(picture)
            print(f"demo: {NAMES[node]} (10.77.0.{node}) lists {other}: {picture}")
    finally:
        for driver in drivers.values():
            driver.quit()
        for home in homes:
            shutil.rmtree(home, ignore_errors=True)
