#!/usr/bin/env bash
# End-to-end tests: the desktop program, each instance under an X server of its
# own and driven by WebKitWebDriver, all inside private lab nodes (the program
# never runs on the machine's own network). Needs root (network namespaces).
# Writes JUnit XML to $QUILLET_RESULTS/e2e.xml; extra arguments go to pytest.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
results=${QUILLET_RESULTS:-$root/build/test-results}
export QUILLET_BUILD=${QUILLET_BUILD:-$root/build/release}
export QUILLET_ARTIFACTS=${QUILLET_ARTIFACTS:-$root/build/test-artifacts}
mkdir -p "$results"

if [ "$(id -u)" != 0 ]; then
  echo "e2e: must run as root (network namespaces)" >&2
  exit 1
fi
# Labs left behind by runs that were killed (their owner process is gone).
/usr/bin/python3 -c "import sys; sys.path.insert(0, 'tests/integration'); from harness.lab import remove_orphaned_labs; remove_orphaned_labs()"

# Each test runs one or two web views: QUILLET_E2E_WORKERS parallel workers
# (default: half the CPUs, at least one). A test that hangs is ended after 15
# minutes; on a loaded machine the longest ones take a few.
workers=${QUILLET_E2E_WORKERS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 -m pytest -q -p no:cacheprovider -n "$workers" \
  -o timeout=900 --junitxml="$results/e2e.xml" -o junit_suite_name=e2e tests/e2e "$@"
