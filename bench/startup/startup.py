"""Start-up time of the desktop program next to a bare web view, in a lab node
under an X server of its own. Prints one line per start, the medians, and last
`ratio: quillet/bare X.XX`.

    startup.py QUILLET BARE_VIEW [RUNS] [--pages] [--driver]

Both are measured as a person starts them: from the start of the process to
the first screen on which its window shows its page (first_paint.py watches
the screen). BARE_VIEW (bare_view.c) is the least a WebKitGTK program does to
show a page, so the ratio is what the desktop program adds to what the web
engine needs on this machine. The two alternate, one start of each per round
with the order switched every round, so that a machine busy with other work
weighs on both alike. The lab node runs an avahi-daemon, as a user's machine
does: the desktop program meets the mDNS responder it meets there.

With --pages a third start joins each round: the bare web view showing the
desktop program's own pages (ui/dist, without the program's native side). It
splits the ratio into what the pages cost (pages/bare) and what the program
adds around them (quillet/pages).

With --driver it then also starts the desktop program through a
WebKitWebDriver, which reads the page's own first-contentful-paint time; there
the web view is made only when the driver's session asks for it, so that
figure also holds the session's set-up. The driver's own start comes before
the program's process exists and is shown apart ("launch")."""
import argparse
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
BARE_TITLE = "Bare web view"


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


def fresh_user(display):
    """The environment of a user who starts the program for the first time."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="quillet-bench-"))
    return home, {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"),
                  "XDG_DATA_HOME": str(home / ".local/share"), "XDG_RUNTIME_DIR": str(home),
                  "DISPLAY": display,
                  # The start's update check goes to a closed loopback port: nothing
                  # real is asked, and the lab never reaches past itself.
                  "QUILLET_UPDATE_ENDPOINT": "https://127.0.0.1:9", "QUILLET_ONLINE_PROBE": "127.0.0.1"}


def on_screen(lab, display, command, title):
    """Milliseconds from the process start of COMMAND (a list) to its page on
    screen, for a new user."""
    home, env = fresh_user(display)
    try:
        watched = lab.run(1, ["/usr/bin/python3", str(ROOT / "bench/startup/first_paint.py"), *command,
                              "--title", title], env=env, timeout=120)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if watched.returncode != 0:
        sys.exit(f"{command[0]}: {watched.stderr.strip()}")
    return float(watched.stdout.split()[-1])


def through_driver(lab, display, program, runs):
    figures, launches = [], []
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
        print(f"driver run {run + 1}: {paint - started:.0f} ms from process start to first contentful paint"
              f" (page load began at {origin - started:.0f} ms; the driver took {started - launched * 1000:.0f} ms"
              " to start the process)")
    print(f"through the driver, start-up to first contentful paint: median {statistics.median(figures):.0f} ms"
          f" over {runs} runs (launch through the driver before that: median {statistics.median(launches):.0f} ms)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quillet")
    parser.add_argument("bare")
    parser.add_argument("runs", nargs="?", type=int, default=5)
    parser.add_argument("--pages", action="store_true")
    parser.add_argument("--driver", action="store_true")
    options = parser.parse_args()
    programs = {"quillet": ([options.quillet], "Quillet"), "bare": ([options.bare], BARE_TITLE)}
    if options.pages:
        programs["pages"] = ([options.bare, BARE_TITLE, str(ROOT / "ui" / "dist")], BARE_TITLE)
    names = {"quillet": "quillet", "bare": "bare web view", "pages": "bare web view with the pages"}
    figures = {name: [] for name in programs}
    with Lab(nodes=1, avahi=True) as lab:
        display = start_display(lab, 1)
        # One start of each before counting: the first start of anything on a
        # fresh X server and a cold page cache is slower for reasons of its own.
        for command, title in programs.values():
            on_screen(lab, display, command, title)
        for run in range(options.runs):
            order = list(programs) if run % 2 == 0 else list(reversed(programs))
            for name in order:
                figures[name].append(on_screen(lab, display, *programs[name]))
            print(f"run {run + 1}: " + ", ".join(f"{names[name]} {figures[name][-1]:.0f} ms" for name in programs)
                  + " from process start to the page on screen", flush=True)
        if options.driver:
            through_driver(lab, display, options.quillet, options.runs)
    median = {name: statistics.median(values) for name, values in figures.items()}
    print(f"start-up to the page on screen, median of {options.runs}: "
          + ", ".join(f"{names[name]} {median[name]:.0f} ms" for name in programs))
    if options.pages:
        print(f"split: pages/bare {median['pages'] / median['bare']:.2f},"
              f" quillet/pages {median['quillet'] / median['pages']:.2f}")
    print(f"ratio: quillet/bare {median['quillet'] / median['bare']:.2f}")


if __name__ == "__main__":
    main()
