#!/usr/bin/python3
"""Throughput of a transfer between two quillet-headless instances in two lab
nodes, next to scp over the same link in the same run.

    sudo bench/transfer/run.sh [--size-mib 1024] [--small-files 1000] [--small-kib 4]

Prints MB/s for one large file, files/s for many small files, the largest
chunk the sender reached, and the peak resident memory of both processes."""

import argparse
import filecmp
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "integration"))
import quillet_lab  # noqa: E402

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


class Sshd:
    """An sshd in lab node `node`, reached with a key made for this run."""

    def __init__(self, lab, node, workdir):
        self.lab = lab
        self.dir = os.path.join(workdir, "ssh")
        os.makedirs(self.dir)
        for key in ("hostkey", "userkey"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.dir, key)],
                           check=True)
        shutil.copy(os.path.join(self.dir, "userkey.pub"), os.path.join(self.dir, "authorized_keys"))
        self.ip = lab.addr(node)
        config = os.path.join(self.dir, "sshd_config")
        with open(config, "w") as f:
            f.write(f"Port 2222\nListenAddress {self.ip}\nHostKey {self.dir}/hostkey\n"
                    f"AuthorizedKeysFile {self.dir}/authorized_keys\nPidFile {self.dir}/sshd.pid\n"
                    "StrictModes no\nUsePAM no\nPasswordAuthentication no\nPermitRootLogin yes\n"
                    "Subsystem sftp internal-sftp\n")
        os.makedirs("/run/sshd", exist_ok=True)
        lab.run(node, ["/usr/sbin/sshd", "-f", config], check=True)
        time.sleep(0.3)

    def scp(self, from_node, src, dest, recursive=False):
        argv = ["scp", "-q", "-P", "2222", "-i", os.path.join(self.dir, "userkey"),
                "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"]
        if recursive:
            argv.append("-r")
        start = time.monotonic()
        self.lab.run(from_node, argv + [src, f"root@{self.ip}:{dest}"], check=True)
        return time.monotonic() - start

    def stop(self):
        try:
            with open(os.path.join(self.dir, "sshd.pid")) as f:
                os.kill(int(f.read()), 15)
        except OSError:
            pass


def largest_chunk(stderr_path):
    biggest = 0
    with open(stderr_path, errors="replace") as f:
        for line in f:
            m = re.search(r"chunk size (\d+)", line)
            if m:
                biggest = max(biggest, int(m.group(1)))
    return biggest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--size-mib", type=int, default=1024)
    ap.add_argument("--small-files", type=int, default=1000)
    ap.add_argument("--small-kib", type=int, default=4)
    ap.add_argument("--build", default=os.path.join(quillet_lab.ROOT, "build", "release"))
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    opts = ap.parse_args()

    work = tempfile.mkdtemp(prefix="quillet-bench-")
    lab = quillet_lab.Lab("qbt", 2)
    a = b = sshd = None
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        big = os.path.join(src, "big.bin")
        size = opts.size_mib << 20
        make_big_file(big, size)
        small_dir = os.path.join(src, "small")
        os.makedirs(small_dir)
        small = []
        for i in range(opts.small_files):
            p = os.path.join(small_dir, f"f{i:04d}.bin")
            with open(p, "wb") as f:
                f.write(os.urandom(opts.small_kib * 1024))
            small.append(p)
        want = digest(big)

        # The sender logs each change of its chunk size (debug records of the
        # transfer target); the receiver logs errors only.
        a = quillet_lab.Instance(lab, 1, work, opts.build, "error,quillet_desktop::transfer::tcp=debug")
        b = quillet_lab.Instance(lab, 2, work, opts.build, "error")
        quillet_lab.connect(a, b)

        start, end = quillet_lab.send(a, b, [big])
        q_big = end - start
        got = os.path.join(b.downloads, "big.bin")
        if digest(got) != want:
            raise RuntimeError("the received file differs from the sent one")
        os.remove(got)

        start, end = quillet_lab.send(a, b, small)
        q_small = end - start
        for p in small[:: max(1, len(small) // 50)]:
            if not filecmp.cmp(p, os.path.join(b.downloads, os.path.basename(p)), shallow=False):
                raise RuntimeError(f"{p} differs after the transfer")

        rss_a, rss_b = a.peak_rss_kib(), b.peak_rss_kib()
        chunk = largest_chunk(a.stderr_path)
        a.stop()
        b.stop()
        a = b = None

        sshd = Sshd(lab, 2, work)
        dest = os.path.join(work, "scp-recv")
        os.makedirs(dest)
        s_big = sshd.scp(1, big, os.path.join(dest, "big.bin"))
        os.remove(os.path.join(dest, "big.bin"))
        s_small = sshd.scp(1, small_dir, os.path.join(dest, "small"), recursive=True)

        n = len(small)
        print(f"link: two lab nodes (veth pair through a bridge), {os.cpu_count()} CPUs")
        print(f"{'':28}{'quillet':>14}{'scp':>14}")
        print(f"{f'{opts.size_mib} MiB file, MB/s':28}{size / q_big / MB:14.1f}{size / s_big / MB:14.1f}")
        print(f"{f'{opts.size_mib} MiB file, seconds':28}{q_big:14.2f}{s_big:14.2f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, files/s':28}{n / q_small:14.1f}{n / s_small:14.1f}")
        print(f"{f'{n} x {opts.small_kib} KiB files, seconds':28}{q_small:14.2f}{s_small:14.2f}")
        print(f"largest chunk sent: {chunk} bytes")
        print(f"peak resident memory: sender {rss_a / 1024:.1f} MiB, receiver {rss_b / 1024:.1f} MiB")
    finally:
        for inst in (a, b):
            if inst:
                inst.stop()
        if sshd:
            sshd.stop()
        lab.down()
        if opts.keep:
            print(f"work folder kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
