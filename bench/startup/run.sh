#!/usr/bin/env bash
# Measures the desktop program's start-up (process start to first paint of the
# main page) inside a lab node under Xvfb. Prints the figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLET_BUILD:-$PWD/build/release}
export NETLAB_PREFIX=qbst$$ NETLAB_DIR=/tmp/qbst$$
tools/netlab/netlab up 1 >/dev/null
trap 'tools/netlab/netlab down >/dev/null 2>&1 || true' EXIT
tools/netlab/netlab exec 1 xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/python3 bench/startup/startup.py "$build/src/app/quillet" "${1:-5}"
