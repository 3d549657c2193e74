#!/usr/bin/env bash
# Builds Quillet and starts it inside a private lab network node (the program
# sweeps its /24 and speaks mDNS, which must stay inside the lab).
set -euo pipefail
cd "$(dirname "$0")"
scripts/bootstrap.sh
scripts/build.sh release
exec tools/netlab/run-desktop.sh "$@"
