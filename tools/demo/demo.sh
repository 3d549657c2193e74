#!/usr/bin/env bash
# Two Quillet programs in two nodes of a private lab network, so that one
# machine shows the whole program: each finds the other, connect one to the
# other, and send files both ways. On the caller's display the two windows open
# and the demo ends when both are closed (or on Ctrl-C); without a
# display both run under Xvfb and a screenshot of each window is saved.
# Needs root (network namespaces) and the built program.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
program=${QUILLET_BUILD:-$root/build/release}/src/app/quillet
[ -x "$program" ] || { echo "demo: build the program first ($program)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "demo: must run as root (network namespaces)" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
  echo "demo: no display (DISPLAY is unset): running both programs under Xvfb and saving a screenshot of each window"
  exec /usr/bin/python3 tools/demo/screenshots.py "$program" "$root/build/demo"
fi

export NETLAB_PREFIX=qdemo NETLAB_DIR=/tmp/qdemo
netlab=tools/netlab/netlab
$netlab down >/dev/null 2>&1 || true
$netlab up 2 --avahi >/dev/null
homes=()
cleanup() {
  $netlab down >/dev/null 2>&1 || true
  rm -rf "${homes[@]}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pids=()
for node in 1 2; do
  home=$(mktemp -d /tmp/quillet-demo-XXXXXX)
  homes+=("$home")
  mkdir -m 700 "$home/run"
  # Each program is a user of its own, named after its node; its downloads go
  # to its own folder under that home.
  $netlab exec "$node" env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_RUNTIME_DIR="$home/run" HOSTNAME="Demo Desktop $node" DISPLAY="$DISPLAY" \
    ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} "$program" &
  pids+=($!)
done
echo "demo: two windows, \"Demo Desktop 1\" (10.77.0.1) and \"Demo Desktop 2\" (10.77.0.2), each with its own"
echo "demo: Downloads folder ($(printf '%s/Downloads ' "${homes[@]}")); close both windows or press Ctrl-C to end."
wait "${pids[@]}" || true
