#!/usr/bin/env bash
# Black-box tests: quillet-headless inside lab namespaces, driven over its
# automation socket. Needs root (network namespaces) and the built programs in
# $QUILLET_BUILD (default build/release). Writes $QUILLET_RESULTS/integration.xml.
# Extra arguments go to pytest (e.g. -k single_instance, -n 0 -x).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
export QUILLET_BUILD=${QUILLET_BUILD:-$root/build/release}
results=${QUILLET_RESULTS:-$root/build/test-results}
mkdir -p "$results"

if [ "$(id -u)" != 0 ]; then
  echo "integration: must run as root (network namespaces)" >&2
  exit 1
fi
if [ ! -x "$QUILLET_BUILD/src/app/quillet-headless" ]; then
  echo "integration: $QUILLET_BUILD/src/app/quillet-headless is not built" >&2
  exit 1
fi

# Labs left behind by runs that were killed (their owner process is gone).
/usr/bin/python3 -c "import sys; sys.path.insert(0, '$here'); from harness.lab import remove_orphaned_labs; remove_orphaned_labs()"

# Most tests wait on the program rather than compute, so a machine with few
# CPUs still runs four at a time (on two CPUs, with other work beside them, the
# layer took 12 minutes this way). QUILLET_IT_WORKERS overrides the number of
# parallel workers (default: one per CPU, at least four).
cpus=$(nproc)
cd "$here"
exec /usr/bin/python3 -m pytest -n "${QUILLET_IT_WORKERS:-$(( cpus < 4 ? 4 : cpus ))}" \
  --junitxml="$results/integration.xml" -o junit_suite_name=integration "$@"
