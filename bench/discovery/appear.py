"""Time from starting quillet-headless until a peer shows in its device list.

A second program runs in node 2 first; then the measured one is started in
node 1 and its get_nearby_devices is polled every 20 ms over the automation
socket. Three labs: discovery by the sweep alone (no avahi), by mDNS alone
(avahi, probes between the nodes blocked) and by both. Run as root (see run.sh);
everything runs inside lab namespaces."""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "integration"))
from harness import App, Lab  # noqa: E402


def block_probes(lab):
    for here, there in ((1, 2), (2, 1)):
        lab.run(here, ["ip", "route", "replace", "prohibit", f"{lab.ip(there)}/32"]).check_returncode()


def one_run(avahi: bool, blocked: bool) -> float:
    with Lab(nodes=2, avahi=avahi) as lab:
        if blocked:
            block_probes(lab)
        peer = App(lab, node=2, env={"HOSTNAME": "Peer"}).start()
        time.sleep(1.5)  # the peer announced and listening
        measured = App(lab, node=1, env={"HOSTNAME": "Measured"})
        try:
            started = time.monotonic()
            measured.start(connect_timeout=15)
            while True:
                if any(d["ip"] == "10.77.0.2" for d in measured.call("get_nearby_devices")):
                    return (time.monotonic() - started) * 1000
                if time.monotonic() - started > 30:
                    raise TimeoutError("the peer never showed")
                time.sleep(0.02)
        finally:
            measured.stop()
            peer.stop()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    for label, avahi, blocked in (("sweep alone (no avahi)", False, False),
                                  ("mDNS alone (avahi, probes blocked)", True, True),
                                  ("sweep and mDNS", True, False)):
        figures = [one_run(avahi, blocked) for _ in range(runs)]
        print(f"start to peer listed, {label}: median {statistics.median(figures):.0f} ms "
              f"(runs: {', '.join(f'{f:.0f}' for f in figures)})", flush=True)


if __name__ == "__main__":
    main()
