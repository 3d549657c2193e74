#!/usr/bin/env bash
# Builds the web front end (when present) and the native programs with the given
# CMake preset (default: release).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release}
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
