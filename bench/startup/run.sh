#!/usr/bin/env bash
# Measures the desktop program's start-up (process start to first paint of the
# main page) inside a lab node under Xvfb. Prints the figures. Needs root.
set -euo pipefail
cd "$(dirname "$0")/../.."
export QUILLET_BUILD=${QUILLET_BUILD:-$PWD/build/release}
exec /usr/bin/python3 bench/startup/startup.py "$QUILLET_BUILD/src/app/quillet" "${1:-5}"
