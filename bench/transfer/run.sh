#!/usr/bin/env bash
# Transfer benchmark: two quillet-headless instances in two lab nodes, one large
# file and many small ones, with scp over the same link for comparison. Prints
# figures; asserts nothing about them. Needs root (lab namespaces) and a build:
# build/release, or the build folder QUILLET_BUILD names.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${QUILLET_BUILD:-build/release}
[ -x "$build/src/app/quillet-headless" ] || { echo "build first: cmake --build --preset release" >&2; exit 1; }
exec /usr/bin/python3 bench/transfer/bench_transfer.py "$@"
