"""A private lab network (tools/netlab) for one test.

Every program under test runs inside a lab node; nothing is started in the
machine's own network namespace. Node i has the address 10.77.0.i/24.

Sockets for fake peers: `Lab.socket(node)` hands out a socket created inside a
node (by a small agent started there with `netlab exec`), so the test process
itself connects, listens, reads and writes with the ordinary socket API while
its traffic stays in the lab.
"""

from __future__ import annotations

import itertools
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

from . import paths

_counter = itertools.count(1)

AGENT = Path(__file__).with_name("socket_agent.py")
AGENT_TIMEOUT = 30


class LabError(RuntimeError):
    pass


def node_ip(node: int) -> str:
    return f"10.77.0.{node}"


class Lab:
    def __init__(self, nodes: int = 2, avahi: bool = False, isolate: bool = True, prefix: str = None):
        self.nodes = nodes
        self.avahi = avahi
        self.isolate = isolate
        # Short and unique among parallel workers: it is part of namespace names.
        self.prefix = prefix or f"qi{os.getpid()}x{next(_counter)}"
        self.dir = Path(f"/tmp/{self.prefix}")
        self.work = Path(tempfile.mkdtemp(prefix=f"{self.prefix}-", dir="/tmp"))
        self._agents = {}      # node -> (Popen, control socket)
        self._processes = []   # everything spawned in the lab, ended at teardown
        self._up = False
        self._agent_lock = threading.Lock()

    # ---- life ----------------------------------------------------------

    def env(self) -> dict:
        env = dict(os.environ)
        env["NETLAB_PREFIX"] = self.prefix
        env["NETLAB_DIR"] = str(self.dir)
        return env

    def up(self):
        args = [str(paths.NETLAB), "up", str(self.nodes)]
        if self.avahi:
            args.append("--avahi")
        if not self.isolate:
            args.append("--no-isolate")
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise LabError(f"netlab up failed: {result.stderr.strip()}")
        self._up = True
        # Lets a later run clean up after a worker that was killed.
        (self.dir / "owner").write_text(str(os.getpid()))
        return self

    def down(self):
        for proc in self._processes:
            _end(proc)
        self._processes.clear()
        for proc, control in self._agents.values():
            control.close()
            _end(proc)
        self._agents.clear()
        if self._up:
            subprocess.run([str(paths.NETLAB), "down"], env=self.env(), capture_output=True, timeout=60)
            self._up = False
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self.up()

    def __exit__(self, *exc):
        self.down()

    # ---- running things in nodes ----------------------------------------

    def ns(self, node: int) -> str:
        return f"{self.prefix}-n{node}"

    def ip(self, node: int) -> str:
        return node_ip(node)

    def command(self, node: int, argv) -> list:
        """The command line that runs ARGV inside NODE."""
        self._check(node)
        return [str(paths.NETLAB), "exec", str(node), *[str(a) for a in argv]]

    def run(self, node: int, argv, env=None, timeout=60, **kwargs) -> subprocess.CompletedProcess:
        """Runs ARGV in NODE and waits (output captured as text)."""
        full_env = self.env()
        full_env.update(env or {})
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(self.command(node, argv), env=full_env, timeout=timeout, **kwargs)

    def spawn(self, node: int, argv, env=None, **kwargs) -> subprocess.Popen:
        """Starts ARGV in NODE; it is ended when the lab goes down."""
        full_env = self.env()
        full_env.update(env or {})
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(self.command(node, argv), env=full_env, **kwargs)
        self._processes.append(proc)
        return proc

    def flush_neighbours(self):
        subprocess.run([str(paths.NETLAB), "flush-neigh"], env=self.env(), check=True, timeout=30)

    # ---- sockets inside nodes ---------------------------------------------

    def socket(self, node: int, family=socket.AF_INET, type=socket.SOCK_STREAM) -> socket.socket:
        """A new socket that lives in NODE's network namespace."""
        name = {socket.AF_INET: "inet", socket.AF_INET6: "inet6"}[family]
        kind = {socket.SOCK_STREAM: "stream", socket.SOCK_DGRAM: "dgram"}[type]
        with self._agent_lock:
            control = self._agent(node)
            try:
                control.sendall(json.dumps({"family": name, "type": kind}).encode() + b"\n")
                msg, fds, _, _ = socket.recv_fds(control, 1024, 1)
            except OSError:
                # A late answer would be taken for the next request's: the next
                # request gets an agent of its own.
                proc, control = self._agents.pop(node)
                control.close()
                _end(proc)
                raise
        if not fds:
            raise LabError(f"socket agent of node {node} answered {msg!r}")
        return socket.socket(family, type, fileno=fds[0])

    def tcp_connect(self, node: int, host: str, port: int, timeout: float = 5.0) -> socket.socket:
        """A TCP connection from NODE to HOST:PORT."""
        sock = self.socket(node)
        sock.settimeout(timeout)
        try:
            sock.connect((host, port))
        except BaseException:
            sock.close()
            raise
        sock.settimeout(None)
        return sock

    def tcp_listen(self, node: int, port: int, host: str = "0.0.0.0", backlog: int = 16) -> socket.socket:
        """A TCP socket listening in NODE."""
        sock = self.socket(node)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, port))
        sock.listen(backlog)
        return sock

    def _agent(self, node: int) -> socket.socket:
        self._check(node)
        if node in self._agents:
            return self._agents[node][1]
        path = self.work / f"agent-n{node}.sock"
        proc = subprocess.Popen(self.command(node, [paths.PYTHON, AGENT, path]), env=self.env(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        if line.strip() != "ready":
            _end(proc)
            raise LabError(f"socket agent of node {node} did not start")
        control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        # Bounded, so that an agent that stopped answering fails the one
        # request (which its caller may try again) rather than hang the test.
        control.settimeout(AGENT_TIMEOUT)
        control.connect(str(path))
        self._agents[node] = (proc, control)
        return control

    def _check(self, node: int):
        if not self._up:
            raise LabError("the lab is not up")
        if not 1 <= node <= self.nodes:
            raise LabError(f"no node {node} in a lab of {self.nodes}")


def _end(proc: subprocess.Popen, grace: float = 3.0):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for stream in (proc.stdout, proc.stderr):
        if stream:
            stream.close()


def remove_orphaned_labs():
    """Removes the labs of test processes that no longer exist (killed runs)."""
    for owner in Path("/tmp").glob("qi*/owner"):
        try:
            pid = int(owner.read_text())
        except (OSError, ValueError):
            continue
        if _alive(pid):
            continue
        lab_dir = owner.parent
        env = dict(os.environ, NETLAB_PREFIX=lab_dir.name, NETLAB_DIR=str(lab_dir))
        subprocess.run([str(paths.NETLAB), "down"], env=env, capture_output=True, timeout=60)


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def wait_until(predicate, timeout: float, interval: float = 0.05, message: str = "condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)
