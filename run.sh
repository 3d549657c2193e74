#!/usr/bin/env bash
# Builds Quillet and starts it inside a private lab network node (the program
# sweeps its /24 and speaks mDNS, which must stay inside the lab).
#   ./run.sh [args]    one program, on this display (or under Xvfb without one)
#   ./run.sh --demo    two programs in two lab nodes that find each other
set -euo pipefail
cd "$(dirname "$0")"
scripts/bootstrap.sh
scripts/build.sh release
if [ "${1:-}" = --demo ]; then
  exec tools/demo/demo.sh
fi
exec tools/netlab/run-desktop.sh "$@"
