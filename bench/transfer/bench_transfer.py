#!/usr/bin/python3
"""Throughput of a transfer between two quillet-headless programs in two lab
nodes, next to scp over the same link in the same run.

    bench/transfer/run.sh [--size-mib 1024] [--small-files 1000] [--small-kib 4] [--keep]

Prints MB/s for one large file, files/s for many small files, the largest
chunk the sender reached, and the peak resident memory of both programs. A
benchmark, not a test: it asserts only that the files arrived intact."""

import argparse
import filecmp
import hashlib
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
from harness import App, Lab  # noqa: E402

MB = 1_000_000


def make_big_file(path, size):
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))  # nothing compresses or repeats
            left -= n


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 22):
            h.update(chunk)
    return h.hexdigest()


def peak_rss_kib(app):
    with open(f"/proc/{app.proc.pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def connect(a, b):
    """a asks b for a connection and b accepts. The listener of a program that
    has just started may not be up yet: "offline" is tried again."""
    from harness import CommandError
    for attempt in range(50):
        answer = {}

        def ask():
            try:
                answer["value"] = a.call("request_connection", {"ip": b.ip, "port": 45821, "name": "bench sender",
                                                                "os": "Windows", "mac": "Desktop MAC"}, timeout=60)
            except CommandError as e:
                answer["error"] = str(e)

        t = threading.Thread(target=ask)
        t.start()
        while t.is_alive() and not b.client.events_named("connection_requested"):
            time.sleep(0.02)
        if b.client.events_named("connection_requested"):
            event = b.wait_for_event("connection_requested", timeout=20)
            b.call("accept_connection", {"requestId": event.payload["request_id"]})
        t.join(60)
        if answer.get("value") == "accepted":
            a.wait_for_event("device_connected", timeout=10)
            return
        if "offline" not in answer.get("error", ""):
            raise RuntimeError(f"connection answered {answer}")
        time.sleep(0.1)
    raise RuntimeError("the receiving program never listened")


def send(a, b, paths, timeout=900):
    """a sends PATHS to b, which accepts; seconds from the command to the end
    of the transfer on both sides."""
    start = time.monotonic()
    a.call("send_files", {"ip": b.ip, "port": 45821, "name": "bench sender",
                          "filePaths": [str(p) for p in paths], "transferId": str(uuid.uuid4())})
    offer = b.wait_for_event("transfer_requested", timeout=60)
    b.call("accept_transfer", {"ip": offer.payload["ip"]})
    b.wait_for_event("transfer_complete", timeout=timeout)
    a.wait_for_event("transfer_complete", timeout=timeout)
    return time.monotonic() - start


class Sshd:
    """An sshd in a lab node, reached with a key made for this run."""

    def __init__(self, lab, node, workdir):
        self.lab = lab
        self.dir = Path(workdir) / "ssh"
        self.dir.mkdir()
        for key in ("hostkey", "userkey"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(self.dir / key)], check=True)
        shutil.copy(self.dir / "userkey.pub", self.dir / "authorized_keys")
        self.ip = lab.ip(node)
        config = self.dir / "sshd_config"
        config.write_text(f"Port 2222\nListenAddress {self.ip}\nHostKey {self.dir}/hostkey\n"
                          f"AuthorizedKeysFile {self.dir}/authorized_keys\nPidFile {self.dir}/sshd.pid\n"
                          "StrictModes no\nUsePAM no\nPasswordAuthentication no\nPermitRootLogin yes\n"
                          "Subsystem sftp internal-sftp\n")
        os.makedirs("/run/sshd", exist_ok=True)
        self.proc = lab.spawn(node, ["/usr/sbin/sshd", "-D", "-f", str(config)])
        deadline = time.monotonic() + 10
        while not (self.dir / "sshd.pid").exists() and time.monotonic() < deadline:
            time.sleep(0.05)

    def scp(self, from_node, src, dest, recursive=False):
        argv = ["scp", "-q", "-P", "2222", "-i", str(self.dir / "userkey"), "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"]
        if recursive:
            argv.append("-r")
        start = time.monotonic()
        result = self.lab.run(from_node, argv + [str(src), f"root@{self.ip}:{dest}"], timeout=1800)
        if result.returncode != 0:
            raise RuntimeError(f"scp failed: {result.stderr}")
        return time.monotonic() - start


def settle(big, small):
    """Writes back what is dirty and reads the sources into the page cache."""
    os.sync()
    for p in [big] + small:
        with open(p, "rb") as f:
            while f.read(1 << 22):
                pass


def largest_chunk(stderr_text):
    sizes = [int(m) for m in re.findall(r"chunk size (\d+)", stderr_text)]
    return max(sizes, default=0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--small-files", type=int, default=1000)
    ap.add_argument("--small-kib", type=int, default=4)
    ap.add_argument("--rounds", type=int, default=1, help="repeat each measurement; the best round is shown")
    opts = ap.parse_args()

    with Lab(nodes=2) as lab:
        work = lab.work
        src = work / "src"
        src.mkdir()
        big = src / "big.bin"
        size = opts.size_mib << 20
        make_big_file(big, size)
        small_dir = src / "small"
        small_dir.mkdir()
        small = []
        for i in range(opts.small_files):
            p = small_dir / f"f{i:04d}.bin"
            p.write_bytes(os.urandom(opts.small_kib * 1024))
            small.append(p)
        want = digest(big)

        # Both tools get the same start: the page cache holds the sources and
        # nothing waits to be written back. The sender logs each change of its
        # chunk size (debug records of the transfer target).
        a = App(lab, node=1, log="error,quillet_desktop::transfer::tcp=debug").start()
        b = App(lab, node=2).start()
        sshd = Sshd(lab, 2, work)
        dest = work / "scp-recv"
        dest.mkdir()
        received = b.downloads / "Quillet"
        q_big = q_small = s_big = s_small = float("inf")
        try:
            connect(a, b)
            for r in range(opts.rounds):
                settle(big, small)
                q_big = min(q_big, send(a, b, [big]))
                if digest(received / "big.bin") != want:
                    raise RuntimeError("the received file differs from the sent one")
                (received / "big.bin").unlink()
                settle(big, small)
                s_big = min(s_big, sshd.scp(1, big, dest / "big.bin"))
                (dest / "big.bin").unlink()

                settle(big, small)
                q_small = min(q_small, send(a, b, small))
                for p in small[:: max(1, len(small) // 50)]:
                    if not filecmp.cmp(p, received / p.name, shallow=False):
                        raise RuntimeError(f"{p.name} differs after the transfer")
                for p in small:
                    (received / p.name).unlink()
                settle(big, small)
                s_small = min(s_small, sshd.scp(1, small_dir, dest / f"small{r}", recursive=True))
            rss_a, rss_b = peak_rss_kib(a), peak_rss_kib(b)
            chunk = largest_chunk(a.stderr)
        finally:
            a.stop()
            b.stop()

        n = len(small)
        print(f"link: two lab nodes (veth pairs on a bridge), {os.cpu_count()} CPUs, best of {opts.rounds}")
        print(f"{'':32}{'quillet':>12}{'scp':>12}")
        print(f"{f'{opts.size_mib} MiB file, MB/s':32}{size / q_big / MB:12.1f}{size / s_big / MB:12.1f}")
        print(f"{f'{opts.size_mib} MiB file, seconds':32}{q_big:12.2f}{s_big:12.2f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, files/s':32}{n / q_small:12.1f}{n / s_small:12.1f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, seconds':32}{q_small:12.2f}{s_small:12.2f}")
        print(f"largest chunk sent: {chunk} bytes")
        print(f"peak resident memory: sender {rss_a / 1024:.1f} MiB, receiver {rss_b / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
