#!/usr/bin/env bash
# Starts the desktop program inside a private lab node (with its own avahi
# daemon), on the caller's display, or under Xvfb when there is none. The lab is
# removed when the program ends. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
program=${QUILLET_BUILD:-$PWD/build/release}/src/app/quillet
[ -x "$program" ] || { echo "run-desktop: build the program first ($program)" >&2; exit 1; }

export NETLAB_PREFIX=${NETLAB_PREFIX:-qrun} NETLAB_DIR=${NETLAB_DIR:-/tmp/qrun}
tools/netlab/netlab down >/dev/null 2>&1 || true
tools/netlab/netlab up 2 --avahi >/dev/null
trap 'tools/netlab/netlab down >/dev/null 2>&1 || true' EXIT

if [ -n "${DISPLAY:-}" ]; then
  tools/netlab/netlab exec 1 env DISPLAY="$DISPLAY" "$program" "$@"
else
  echo "run-desktop: no display; running under Xvfb (the window is not visible)" >&2
  tools/netlab/netlab exec 1 xvfb-run -a -s "-screen 0 1280x1024x24" "$program" "$@"
fi
