#!/usr/bin/env bash
# Page tests: the built ui/dist served on 127.0.0.1 and loaded in Debian's
# chromium (headless) through playwright-core, with the shell bridge stubbed
# and the page clock under the tests' control. Writes JUnit XML to
# $QUILLET_RESULTS/ui.xml (default build/test-results) and exits non-zero when
# a test fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
results=${QUILLET_RESULTS:-$root/build/test-results}
mkdir -p "$results"

if [ ! -x "${QUILLET_CHROMIUM:-/usr/bin/chromium}" ]; then
  echo "ui tests: chromium not found (scripts/bootstrap.sh installs it)" >&2
  exit 1
fi
# Normally done by scripts/bootstrap.sh and scripts/build.sh; here for a lone run.
[ -d "$here/node_modules/playwright-core" ] || (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
if [ ! -f "$root/ui/dist/index.html" ]; then
  [ -d "$root/ui/node_modules" ] || (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
  (cd "$root/ui" && npm run --silent build)
fi

# Two files at a time, each with a browser of its own; a file may take minutes
# on a loaded machine, so the limit only catches a hang.
cd "$here"
exec node --test --test-concurrency=2 --test-timeout=600000 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$results/ui.xml" \
  tests/*.test.mjs
