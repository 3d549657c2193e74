#!/usr/bin/env bash
# Discovery figures, measured inside lab namespaces (run as root):
#   - one full sweep of the /24 (discovery_bench sweep), with the absent hosts
#     refused at once (isolated lab) and with real ARP (absent hosts run into
#     the 300 ms connect limit), a quillet-headless peer answering in node 2;
#   - time from program start until a peer is listed (appear.py), by the
#     sweep, by mDNS and by both.
# Usage: bench/discovery/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLET_BUILD:-$PWD/build/release}
export QUILLET_BUILD=$build
runs=${1:-3}
bench=$build/bench/discovery/discovery_bench
headless=$build/src/app/quillet-headless
for f in "$bench" "$headless"; do
  [ -x "$f" ] || { echo "discovery bench: build first ($f)" >&2; exit 1; }
done

sweep_lab() {  # $1: extra netlab option, $2: label, $3: lab name suffix
  export NETLAB_PREFIX=qbd$$$3 NETLAB_DIR=/tmp/qbd$$$3
  tools/netlab/netlab up 2 $1 >/dev/null
  trap 'tools/netlab/netlab down >/dev/null 2>&1 || true' EXIT
  local home; home=$(mktemp -d)
  tools/netlab/netlab exec 2 env -i HOME="$home/peer" HOSTNAME=Peer PATH=/usr/bin:/bin \
    "$headless" >/dev/null 2>&1 &
  sleep 1.5
  echo "== sweep, $2"
  tools/netlab/netlab exec 1 env -i HOME="$home/me" PATH=/usr/bin:/bin "$bench" sweep "$runs"
  tools/netlab/netlab down >/dev/null 2>&1 || true
  trap - EXIT
  rm -rf "$home"
}

sweep_lab "" "absent hosts refused at once" a
sweep_lab "--no-isolate" "real ARP for the absent hosts" b
echo "== start until a peer is listed"
/usr/bin/python3 bench/discovery/appear.py "$runs"
