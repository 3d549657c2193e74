#!/usr/bin/python3
"""Throughput of a transfer between two quillet-headless programs in two lab
nodes, next to scp and a raw TCP copy over the same link in the same run.

    bench/transfer/run.sh [--size-mib 1024] [--small-files 1000] [--small-kib 4]
                          [--rounds 3] [--perf DIR]

Prints MB/s for one large file (quillet, scp, and a raw TCP copy of the same
file: sendfile on one node, a read and write loop into the same destination
folder on the other), one core's SHA-256 over the same file, the receiving
folder's speed for a new file of that size written as the receiving program
writes one, files/s for many small files, the total MB/s of two senders (in
two nodes) sending a large file each to one receiver at once, the largest
chunk the sender reached, the peak resident memory of the programs, a line
naming the limit that binds, and as its last line the ratios that count (the
machine is shared: only figures of one run compare).

The ceiling of a transfer is the lowest of the raw copy, one core's SHA-256
and the write of a new file: every byte is hashed on each side, a file's
digest is one sequence that one core works through, and every byte lands in
fresh page cache on the receiving side, which on some machines is slower than
the link and the digest together.

The per-chunk bound is the protocol's own: one chunk is in flight at a time
and is acknowledged once written, so each chunk costs its line on the wire
(at the raw copy's speed), its reading and decoding (the session's reader as
bench/json_chunk measures it), its write (at the write speed above) and one
round trip of the link (a short message there and back, as the acknowledgement
and the next line's start make it), one after the other; the digest may trail.
The receiver decodes and writes a chunk in pieces as its line arrives, so the
program may come above this bound: a ratio above 1 is that overlap.

With --perf, both programs are sampled with `perf record` during the first
large and the first small-files transfer and the profiles are left in DIR.

A benchmark, not a test: it asserts only that the files arrived intact."""

import argparse
import filecmp
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
from harness import App, Lab, paths  # noqa: E402

MB = 1_000_000
CHUNK = 1 << 20  # the chunk the sender reaches after its first few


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


def send_two(a, c, b, path_a, path_c, timeout=900):
    """a and c each send one file to b at once, b accepting both; seconds from
    the first command to the end of both transfers on every side."""
    start = time.monotonic()
    for sender, path in ((a, path_a), (c, path_c)):
        sender.call("send_files", {"ip": b.ip, "port": 45821, "name": "bench sender",
                                   "filePaths": [str(path)], "transferId": str(uuid.uuid4())})
    for _ in range(2):
        offer = b.wait_for_event("transfer_requested", timeout=60)
        b.call("accept_transfer", {"ip": offer.payload["ip"]})
    for _ in range(2):
        b.wait_for_event("transfer_complete", timeout=timeout)
    a.wait_for_event("transfer_complete", timeout=timeout)
    c.wait_for_event("transfer_complete", timeout=timeout)
    return time.monotonic() - start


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


# The build that the programs come from ($QUILLET_BUILD, else build/release).
BENCH_BIN = paths.build_dir() / "bench" / "transfer"
RAW_COPY = BENCH_BIN / "raw_copy"
HASH_SPEED = BENCH_BIN / "hash_speed"
WRITE_SPEED = BENCH_BIN / "write_speed"
JSON_CHUNK = paths.build_dir() / "bench" / "json_chunk" / "bench_json_chunk"
RAW_PORT = 45900
ECHO_PORT = 45901
ROUND_TRIPS = 1000


def raw_copy(lab, src, dest):
    """The same file over one plain TCP connection from node 1 to node 2:
    seconds from the start of the sender until the receiver has written the
    last byte and closed the file."""
    receiver = lab.spawn(2, [str(RAW_COPY), "recv", str(RAW_PORT), str(dest)], stdout=subprocess.PIPE, text=True)
    if receiver.stdout.readline().strip() != "listening":
        raise RuntimeError("the raw copy receiver did not start")
    start = time.monotonic()
    result = lab.run(1, [str(RAW_COPY), "send", lab.ip(2), str(RAW_PORT), str(src)], timeout=1800)
    if result.returncode != 0:
        raise RuntimeError(f"raw copy failed: {result.stderr}")
    received = int(receiver.stdout.readline() or 0)
    receiver.wait(60)
    seconds = time.monotonic() - start
    if receiver.returncode != 0 or received != src.stat().st_size:
        raise RuntimeError(f"raw copy receiver ended with {receiver.returncode} after {received} bytes")
    return seconds


def hash_seconds(path, want):
    """Seconds one core spends on the SHA-256 of PATH (its reads left out)."""
    result = subprocess.run([str(HASH_SPEED), str(path)], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"hash_speed failed: {result.stderr}")
    size, seconds, hex_digest = result.stdout.split()
    if int(size) != path.stat().st_size or hex_digest != want:
        raise RuntimeError(f"hash_speed read {size} bytes with digest {hex_digest}")
    return float(seconds)


def write_seconds(lab, folder, size):
    """Seconds the receiving node takes to write a new file of SIZE bytes into
    FOLDER as the receiving program writes one (the file is removed after)."""
    result = lab.run(2, [str(WRITE_SPEED), str(folder), str(size)], timeout=1800)
    if result.returncode != 0:
        raise RuntimeError(f"write_speed failed: {result.stderr}")
    written, seconds = result.stdout.split()
    if int(written) != size:
        raise RuntimeError(f"write_speed wrote {written} bytes")
    return float(seconds)


def round_trip_seconds(lab):
    """The median time of a short message from node 1 to node 2 and back over
    one TCP connection, as a chunk's acknowledgement and the next line's start
    make it."""
    echo = lab.spawn(2, [str(RAW_COPY), "echo", str(ECHO_PORT)], stdout=subprocess.PIPE, text=True)
    if echo.stdout.readline().strip() != "listening":
        raise RuntimeError("the echo side did not start")
    result = lab.run(1, [str(RAW_COPY), "ping", lab.ip(2), str(ECHO_PORT), str(ROUND_TRIPS)], timeout=120)
    echo.wait(60)
    if result.returncode != 0 or echo.returncode != 0:
        raise RuntimeError(f"round trips failed: {result.stderr}")
    return float(result.stdout)


def chunk_read_decode():
    """(line bytes, seconds) of reading and decoding one chunk line of 1 MiB as
    the session's reader does it, from bench/json_chunk (its figures are of
    one core, in MB/s of file bytes)."""
    result = subprocess.run([str(JSON_CHUNK), "100"], capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        raise RuntimeError(f"bench_json_chunk failed: {result.stderr}")
    line = re.search(r"chunk line for a (\d+)-byte piece: (\d+) bytes", result.stdout)
    speed = re.search(r"receive: as the session reads it, in pieces\s+([\d.]+) MB/s of piece", result.stdout)
    if not line or not speed or int(line.group(1)) != CHUNK:
        raise RuntimeError(f"bench_json_chunk printed no figure for a {CHUNK}-byte chunk:\n{result.stdout}")
    return int(line.group(2)), CHUNK / (float(speed.group(1)) * MB)


class Profiler:
    """perf record on a running program (sampled by the clock: no hardware
    counters needed)."""

    def __init__(self, pid, out):
        self.out = out
        self.proc = subprocess.Popen(["perf", "record", "-q", "-F", "999", "-g", "-p", str(pid), "-o", str(out)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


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
    ap.add_argument("--perf", metavar="DIR", help="record profiles of both programs during the first transfers")
    opts = ap.parse_args()
    for tool in (RAW_COPY, HASH_SPEED, WRITE_SPEED, JSON_CHUNK):
        if not tool.exists():
            sys.exit(f"build first: {tool} is missing")
    if opts.perf:
        Path(opts.perf).mkdir(parents=True, exist_ok=True)
    load_before = f"{os.getloadavg()[0]:.1f}"

    with Lab(nodes=3) as lab:
        work = lab.work
        src = work / "src"
        src.mkdir()
        big = src / "big.bin"
        size = opts.size_mib << 20
        make_big_file(big, size)
        # The second sender's file: the same bytes under another name.
        big_c = src / "big-c.bin"
        os.link(big, big_c)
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
        c = App(lab, node=3).start()
        sshd = Sshd(lab, 2, work)
        dest = work / "scp-recv"
        dest.mkdir()
        received = b.downloads / "Quillet"
        q_big = q_small = s_big = s_small = r_big = h_big = w_big = q_two = float("inf")
        trip = decode = float("inf")
        try:
            connect(a, b)
            # A program takes one incoming connection at a time ("busy"
            # otherwise): the receiver asks the second sender itself.
            connect(b, c)
            for r in range(opts.rounds):
                settle(big, small)
                profilers = []
                if opts.perf and r == 0:
                    profilers = [Profiler(a.proc.pid, Path(opts.perf) / "sender.data"),
                                 Profiler(b.proc.pid, Path(opts.perf) / "receiver.data")]
                    time.sleep(1)  # perf attaches before the transfer starts
                q_big = min(q_big, send(a, b, [big]))
                for p in profilers:
                    p.stop()
                if digest(received / "big.bin") != want:
                    raise RuntimeError("the received file differs from the sent one")
                (received / "big.bin").unlink()
                settle(big, small)
                s_big = min(s_big, sshd.scp(1, big, dest / "big.bin"))
                (dest / "big.bin").unlink()
                settle(big, small)
                r_big = min(r_big, raw_copy(lab, big, received / "raw.bin"))
                (received / "raw.bin").unlink()
                settle(big, small)
                h_big = min(h_big, hash_seconds(big, want))
                settle(big, small)
                w_big = min(w_big, write_seconds(lab, received, size))
                trip = min(trip, round_trip_seconds(lab))
                line_bytes, seconds = chunk_read_decode()
                decode = min(decode, seconds)

                settle(big, small)
                profilers = []
                if opts.perf and r == 0:
                    profilers = [Profiler(a.proc.pid, Path(opts.perf) / "sender-small.data"),
                                 Profiler(b.proc.pid, Path(opts.perf) / "receiver-small.data")]
                    time.sleep(1)
                q_small = min(q_small, send(a, b, small))
                for p in profilers:
                    p.stop()
                for p in small[:: max(1, len(small) // 50)]:
                    if not filecmp.cmp(p, received / p.name, shallow=False):
                        raise RuntimeError(f"{p.name} differs after the transfer")
                for p in small:
                    (received / p.name).unlink()
                settle(big, small)
                s_small = min(s_small, sshd.scp(1, small_dir, dest / f"small{r}", recursive=True))
            rss_a, rss_b = peak_rss_kib(a), peak_rss_kib(b)
            chunk = largest_chunk(a.stderr)

            # Two large files at once into one receiver, after the figures of
            # one transfer at a time were taken (the receiver's peak memory too).
            for r in range(opts.rounds):
                settle(big, small)
                q_two = min(q_two, send_two(a, c, b, big, big_c))
                for name in (big.name, big_c.name):
                    if digest(received / name) != want:
                        raise RuntimeError(f"{name} differs after two transfers at once")
                    (received / name).unlink()
            rss_b_two = peak_rss_kib(b)
        finally:
            a.stop()
            b.stop()
            c.stop()

        n = len(small)
        limits = {"raw TCP": r_big, "SHA-256": h_big, "write": w_big}  # seconds for the file
        binding = max(limits, key=limits.get)
        ceiling = limits[binding]
        # One chunk after the other: its line at the raw copy's speed, read and
        # decoded, written, then the round trip of its acknowledgement.
        chunk_parts = {"wire": line_bytes * r_big / size, "read+decode": decode,
                       "write": CHUNK * w_big / size, "round trip": trip}
        per_chunk = sum(chunk_parts.values())
        per_chunk_rate = CHUNK / per_chunk  # bytes per second
        print(f"link: lab nodes (veth pairs on a bridge), {os.cpu_count()} CPUs, best of {opts.rounds}; "
              f"load average before and after: {load_before}, {os.getloadavg()[0]:.1f}")
        print(f"{'':32}{'quillet':>12}{'scp':>12}{'raw TCP':>12}{'SHA-256':>12}{'write':>12}")
        print(f"{f'{opts.size_mib} MiB file, MB/s':32}{size / q_big / MB:12.1f}{size / s_big / MB:12.1f}"
              f"{size / r_big / MB:12.1f}{size / h_big / MB:12.1f}{size / w_big / MB:12.1f}")
        print(f"{f'{opts.size_mib} MiB file, seconds':32}{q_big:12.2f}{s_big:12.2f}{r_big:12.2f}{h_big:12.2f}"
              f"{w_big:12.2f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, files/s':32}{n / q_small:12.1f}{n / s_small:12.1f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, seconds':32}{q_small:12.2f}{s_small:12.2f}")
        print(f"{f'2 senders x {opts.size_mib} MiB, total MB/s':32}{2 * size / q_two / MB:12.1f}")
        print(f"ceiling (lowest of raw TCP, SHA-256 and write): {size / ceiling / MB:.1f} MB/s")
        print(f"per-chunk bound ({CHUNK >> 20} MiB chunk, {line_bytes}-byte line): {per_chunk_rate / MB:.1f} MB/s;"
              f" per chunk " + " + ".join(f"{name} {t * 1e3:.3f} ms" for name, t in chunk_parts.items())
              + f" = {per_chunk * 1e3:.3f} ms (read+decode {CHUNK / decode / MB:.1f} MB/s)")
        print(f"largest chunk sent: {chunk} bytes")
        print(f"peak resident memory: sender {rss_a / 1024:.1f} MiB, receiver {rss_b / 1024:.1f} MiB, "
              f"receiver of two at once {rss_b_two / 1024:.1f} MiB")
        if opts.perf:
            print(f"profiles in {opts.perf}: sender.data, receiver.data, sender-small.data, receiver-small.data"
                  " (perf report -i FILE)")
        print(f"binds: {binding}, the lowest of "
              + ", ".join(f"{name} {size / t / MB:.1f}" for name, t in limits.items())
              + f" MB/s; per-chunk bound {per_chunk_rate / MB:.1f} MB/s (wire + read+decode + write + round trip,"
              " one after the other, the digest trailing)")
        # Time ratios: quillet's speed over the other's.
        print(f"ratios: large quillet/scp {s_big / q_big:.2f}, large quillet/raw {r_big / q_big:.2f}, "
              f"large quillet/ceiling {ceiling / q_big:.2f}, "
              f"large quillet/per-chunk bound {size / q_big / per_chunk_rate:.2f}, "
              f"small quillet/scp {s_small / q_small:.2f}, two senders/one {2 * q_big / q_two:.2f}")


if __name__ == "__main__":
    main()
