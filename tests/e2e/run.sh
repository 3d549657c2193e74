#!/usr/bin/env bash
# End-to-end tests: the desktop program under Xvfb, driven by WebKitWebDriver,
# all inside a private lab node (the program never runs on the machine's own
# network). Writes JUnit XML to $QUILLET_RESULTS/e2e.xml.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
results=${QUILLET_RESULTS:-$root/build/test-results}
export QUILLET_BUILD=${QUILLET_BUILD:-$root/build/release}
mkdir -p "$results"

export NETLAB_PREFIX=${NETLAB_PREFIX:-qe2e$$}
export NETLAB_DIR=${NETLAB_DIR:-/tmp/$NETLAB_PREFIX}
tools/netlab/netlab up 1 >/dev/null
trap 'tools/netlab/netlab down >/dev/null 2>&1 || true' EXIT

tools/netlab/netlab exec 1 env QUILLET_IN_LAB=1 QUILLET_BUILD="$QUILLET_BUILD" \
  QUILLET_ARTIFACTS="$root/build/test-artifacts" PYTHONDONTWRITEBYTECODE=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e --junitxml="$results/e2e.xml" \
  -o junit_suite_name=e2e "$@"
