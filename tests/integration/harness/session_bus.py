"""A private D-Bus session bus inside a lab node, and a fake file manager on it.

    bus = SessionBus(lab, node=1, folder=tmp_path)   # dbus-daemon on a socket in FOLDER
    app = start_app(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
    manager = bus.file_manager()                     # owns org.freedesktop.FileManager1
    manager.wait_for_calls(1)  -> [{"method": "ShowItems", "uris": [...], "startup_id": ""}]

The bus knows no services of the machine (its own configuration lists none), so
nothing is ever started on demand. Both processes end with the lab.
"""

import json
import subprocess
from pathlib import Path

from . import paths
from .lab import wait_until

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    def __init__(self, lab, node: int, folder: Path):
        self.lab = lab
        self.node = node
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        socket = self.folder / "bus"
        config = self.folder / "session.conf"
        config.write_text(CONFIG.format(socket=socket))
        self.proc = lab.spawn(node, ["dbus-daemon", f"--config-file={config}", "--nofork",
                                     "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("unix:"):
            raise RuntimeError(f"the session bus did not start (printed {line!r})")
        self.address = f"unix:path={socket}"

    def file_manager(self, failing: bool = False, delay: float = 0.0) -> "FakeFileManager":
        """DELAY: seconds between logging a call and answering it (a slow file manager)."""
        return FakeFileManager(self, failing, delay)


class FakeFileManager:
    def __init__(self, bus: SessionBus, failing: bool, delay: float = 0.0):
        self.log = bus.folder / ("file-manager-failing.log" if failing else "file-manager.log")
        argv = [paths.PYTHON, str(Path(__file__).with_name("fake_file_manager.py")), bus.address,
                str(self.log)]
        if failing:
            argv.append("--fail")
        if delay:
            argv += ["--delay", str(delay)]
        self.proc = bus.lab.spawn(bus.node, argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True)
        line = self.proc.stdout.readline().strip()
        if line != "ready":
            raise RuntimeError(f"the fake file manager did not start: {line!r} {self.proc.stderr.read()}")

    def calls(self) -> list:
        if not self.log.exists():
            return []
        return [json.loads(line) for line in self.log.read_text().splitlines() if line]

    def wait_for_calls(self, count: int, timeout: float = 10.0) -> list:
        wait_until(lambda: len(self.calls()) >= count, timeout, message=f"{count} file manager calls")
        return self.calls()
