"""quillet-headless started inside a lab node, with a home of its own.

Each App gets a fresh folder holding its HOME (with the XDG folders under it),
XDG_RUNTIME_DIR, TMPDIR, its automation socket and its captured standard output
and error. The environment is built from scratch: nothing of the test
process's environment leaks in except what is listed here.
"""

import itertools
import shlex
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from . import paths
from .automation import AutomationClient
from .lab import wait_until

_runs = itertools.count(1)

# /etc files an app may be given in place of the machine's (App(etc=...)).
ETC_FILES = ("resolv.conf", "hosts")
# A resolver configuration that asks only the node's own loopback, where no
# name server listens: every look-up of a name not in /etc/hosts fails at once.
LOOPBACK_RESOLVER = "nameserver 127.0.0.1\noptions attempts:1 timeout:1\n"

BASE_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


class AppStartError(RuntimeError):
    pass


class App:
    """One run of quillet-headless.

    lab, node:   where it runs (node i has 10.77.0.i)
    args:        extra command-line arguments (after the program path)
    env:         variables to add or (value None) remove, on top of the defaults
    log:         QUILLET_LOG value; None leaves it unset (errors only)
    automation:  open the automation socket and connect a client (default True)
    monitor:     "WxH@S" for the headless shell's primary monitor
    home:        reuse this folder as the app's folder (a second start of the
                 same user); by default a fresh one
    stub_bin:    folder put first on PATH (stub programs)
    cwd:         working folder (default: the app's HOME)
    etc:         {"resolv.conf" | "hosts": text}: files the program sees in place
                 of the machine's /etc ones (bind mounts in the mount namespace
                 of its `netlab exec`, so nothing outside changes). With
                 LOOPBACK_RESOLVER as resolv.conf, name look-ups never leave the node.
    tmpfs:       {folder: size} (folder relative to HOME or absolute; size as
                 mount takes it, "1m"): a small empty file system over each folder
                 (made if missing) in the program's own mount namespace; the test
                 sees its contents through app.seen(path). {folder: (size, seed)}
                 first copies the contents of the folder `seed` into it (owners,
                 modes and times kept).
    """

    def __init__(self, lab, node: int = 1, args=(), env=None, log=None, automation=True,
                 monitor=None, home=None, stub_bin=None, cwd=None, etc=None, tmpfs=None):
        self.lab = lab
        self.node = node
        self.ip = lab.ip(node)
        self.args = [str(a) for a in args]
        self.dir = Path(home) if home else Path(tempfile.mkdtemp(prefix="app-", dir=lab.work))
        self.home = self.dir / "home"
        self.runtime_dir = self.dir / "runtime"
        self.tmp = self.dir / "tmp"
        for folder in (self.home, self.tmp):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, exist_ok=True)
        self.socket_path = self.dir / "automation.sock" if automation else None
        self.monitor = monitor
        self.cwd = Path(cwd) if cwd else self.home
        self.etc = self._etc_files(etc or {})
        self.tmpfs = {self.home / folder: spec if isinstance(spec, tuple) else (spec, None)
                      for folder, spec in (tmpfs or {}).items()}
        for folder in self.tmpfs:
            folder.mkdir(parents=True, exist_ok=True)
        self.env = self._environment(env or {}, log, stub_bin)
        self.client = None
        self.proc = None
        self.stdout_path = None
        self.stderr_path = None

    def _environment(self, extra: dict, log, stub_bin) -> dict:
        env = {
            "PATH": f"{stub_bin}:{BASE_PATH}" if stub_bin else BASE_PATH,
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_DATA_HOME": str(self.home / ".local" / "share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "TMPDIR": str(self.tmp),
            "LANG": "C.UTF-8",
            # The update service and the connectivity probe stay inside the
            # node unless a test points them at its own fake.
            "QUILLET_UPDATE_ENDPOINT": "https://127.0.0.1:9",
            "QUILLET_ONLINE_PROBE": "127.0.0.1",
        }
        if log is not None:
            env["QUILLET_LOG"] = log
        for key, value in extra.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = str(value)
        # The lab tool reads these to find the node.
        env["NETLAB_PREFIX"] = self.lab.prefix
        env["NETLAB_DIR"] = str(self.lab.dir)
        return env

    def _etc_files(self, files: dict) -> dict:
        """Writes the replacement /etc files; {"/etc/NAME": file holding it}."""
        mounts = {}
        for name, text in files.items():
            if name not in ETC_FILES:
                raise ValueError(f"etc: {name!r} is not one of {sorted(ETC_FILES)}")
            folder = self.dir / "etc"
            folder.mkdir(exist_ok=True)
            (folder / name).write_text(text)
            mounts[f"/etc/{name}"] = folder / name
        return mounts

    # ---- paths of the app's user ----------------------------------------------

    @property
    def data_folder(self) -> Path:
        """Where the program keeps history.db and device_id.txt."""
        return Path(self.env.get("XDG_CONFIG_HOME", self.home / ".config")) / "Quillet"

    @property
    def downloads(self) -> Path:
        return self.home / "Downloads"

    # ---- running ----------------------------------------------------------------

    def command_line(self) -> list:
        argv = [str(paths.headless_binary())]
        if self.socket_path:
            argv += ["--automation-socket", str(self.socket_path)]
        if self.monitor:
            argv += ["--monitor", self.monitor]
        argv += self.args
        # `netlab exec` runs in a mount namespace of its own: these mounts are
        # seen by this program alone. exec keeps the process id.
        mounts = [f"mount --bind {shlex.quote(str(source))} {shlex.quote(target)}"
                  for target, source in self.etc.items()]
        for folder, (size, seed) in self.tmpfs.items():
            mounts.append(f"mount -t tmpfs -o size={shlex.quote(size)},mode=0755 tmpfs {shlex.quote(str(folder))}")
            if seed:
                mounts.append(f"cp -a {shlex.quote(str(seed))}/. {shlex.quote(str(folder))}")
        if mounts:
            argv = ["/bin/sh", "-c", f'{" && ".join(mounts)} && exec "$@"', "sh", *argv]
        return self.lab.command(self.node, argv)

    def seen(self, path) -> Path:
        """PATH as the running program sees it (through its own mounts)."""
        return Path(f"/proc/{self.proc.pid}/root") / Path(path).relative_to("/")

    def start(self, connect_timeout: float = 60.0, connect: bool = True):
        """Starts the program and, with automation, waits until its socket answers
        (connect=False: not now, see attach). Raises AppStartError when the
        program ends before that."""
        if not paths.headless_binary().exists():
            raise AppStartError(f"{paths.headless_binary()} is not built")
        # Several Apps may share a folder (later starts of one user): one file per run.
        run = next(_runs)
        self.stdout_path = self.dir / f"stdout.{run}.txt"
        self.stderr_path = self.dir / f"stderr.{run}.txt"
        if self.socket_path and self.socket_path.exists():
            self.socket_path.unlink()
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(self.command_line(), env=self.env, cwd=self.cwd,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        if self.socket_path and connect:
            self.client = self._connect(connect_timeout)
        return self

    def attach(self, timeout: float = 60.0):
        """After start(connect=False): waits until the automation socket answers
        and connects the first client (a start held with --hold-start opens it
        only once let go)."""
        self.client = self._connect(timeout)
        return self

    def _connect(self, timeout: float) -> AutomationClient:
        deadline = time.monotonic() + timeout
        while True:
            if self.proc.poll() is not None:
                raise AppStartError(f"quillet-headless ended with status {self.proc.returncode} "
                                    f"before its automation socket opened; stderr:\n{self.stderr}")
            if self.socket_path.exists():
                try:
                    return AutomationClient(self.socket_path)
                except (ConnectionRefusedError, FileNotFoundError):
                    pass
            if time.monotonic() >= deadline:
                raise AppStartError(f"automation socket did not open within {timeout} s; stderr:\n{self.stderr}")
            time.sleep(0.02)

    def connect(self) -> AutomationClient:
        """Another client on the same socket."""
        return AutomationClient(self.socket_path)

    def wait_listening(self, port: int = 45821, timeout: float = 30.0):
        """Waits until a socket listens on PORT in the program's node. The
        program opens its peer port on a thread of its own, which a loaded
        machine may run after the automation socket answers. Read from the
        node's socket table: nothing connects, so the program sees nothing."""
        def listening():
            try:
                rows = Path(f"/proc/{self.proc.pid}/net/tcp").read_text().splitlines()[1:]
            except OSError:
                return False
            # local address "ADDR:PORT" in hex; state 0A is LISTEN
            return any(row.split()[1].endswith(f":{port:04X}") and row.split()[3] == "0A" for row in rows)
        wait_until(listening, timeout, message=f"port {port} listening in node {self.node}")

    def run_to_end(self, timeout: float = 30.0) -> int:
        """Starts the program and waits for it to end (for runs that end by
        themselves: a later start, a fatal start-up; use automation=False)."""
        self.start()
        return self.wait(timeout)

    def wait(self, timeout: float = 30.0) -> int:
        """Waits for the program to end; its exit status (negative: signal)."""
        return self.proc.wait(timeout)

    @property
    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    @property
    def returncode(self):
        return None if self.proc is None else self.proc.poll()

    @property
    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace") if self.stdout_path else ""

    @property
    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace") if self.stderr_path else ""

    def stop(self, grace: float = 5.0):
        """Ends the program if it still runs (TERM, then KILL)."""
        if self.client:
            self.client.close()
            self.client = None
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    # Shorthands for the first client.
    def invoke(self, *args, **kwargs):
        return self.client.invoke(*args, **kwargs)

    def call(self, *args, **kwargs):
        return self.client.call(*args, **kwargs)

    def window_event(self, *args, **kwargs):
        return self.client.window_event(*args, **kwargs)

    def windows(self):
        return self.client.windows()

    def wait_for_event(self, *args, **kwargs):
        return self.client.wait_for_event(*args, **kwargs)
