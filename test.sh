#!/usr/bin/env bash
# Builds everything and runs every test layer this machine can run. Each layer
# writes JUnit XML into build/test-results; the last line sums them up as
# "N passed, N failed". Exit status is non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")"
root=$PWD

scripts/bootstrap.sh || { echo "bootstrap failed"; echo "0 passed, 1 failed"; exit 1; }

results=$root/build/test-results
rm -rf "$results"; mkdir -p "$results"
export QUILLET_RESULTS=$results QUILLET_BUILD=$root/build/release

status=0
if ! scripts/build.sh release; then
  echo '<testsuite name="build"><testcase name="build"><failure message="build failed"/></testcase></testsuite>' > "$results/build.xml"
  status=1
else
  # A layer runs only when its runner exists; a runner that fails without writing
  # results counts as one failure of that layer.
  run_layer() {
    local name=$1 started=$SECONDS; shift
    echo "== $name"
    if ! "$@"; then
      status=1
      ls "$results"/"$name"*.xml >/dev/null 2>&1 ||
        echo "<testsuite name=\"$name\"><testcase name=\"$name\"><failure message=\"runner failed\"/></testcase></testsuite>" > "$results/$name.xml"
    fi
    echo "== $name took $((SECONDS - started)) s"
  }
  run_layer unit ctest --test-dir "$QUILLET_BUILD" -j "$(nproc)" --output-on-failure --output-junit "$results/unit.xml"
  for layer in fuzz sanitizers integration ui e2e; do
    [ -x "tests/$layer/run.sh" ] && run_layer "$layer" "tests/$layer/run.sh"
  done
fi

python3 scripts/junit_summary.py "$results" || status=1
exit $status
