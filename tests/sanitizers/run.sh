#!/usr/bin/env bash
# The unit tests built and run under every sanitizer preset of
# CMakePresets.json (tests/sanitizers/presets.py names them: asan, and any
# other whose C++ flags hold -fsanitize= and that builds the tests). A test
# preset of the same name, when there is one, says which tests run and how;
# without one, all of them. Each preset writes its JUnit XML to
# $QUILLET_RESULTS/sanitizers-<preset>.xml; exits non-zero on any failure.
# QUILLET_SANITIZER_PRESETS (names separated by spaces) picks some of them.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
results=${QUILLET_RESULTS:-$root/build/test-results}
mkdir -p "$results"

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }

presets=${QUILLET_SANITIZER_PRESETS:-$(python3 tests/sanitizers/presets.py CMakePresets.json)}
if [ -z "$presets" ]; then
  echo "sanitizers: no sanitizer preset in CMakePresets.json" >&2
  exit 1
fi
test_presets=$(python3 -c 'import json; print(" ".join(p["name"] for p in json.load(open("CMakePresets.json")).get("testPresets", [])))')

# A fault says where it was (the presets make undefined behaviour stop the test).
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

status=0
for preset in $presets; do
  xml=$results/sanitizers-$preset.xml
  logs=$root/build/sanitizers/$preset
  mkdir -p "$logs"
  started=$SECONDS
  if ! cmake --preset "$preset" >"$logs/configure.log" 2>&1 ||
     ! cmake --build --preset "$preset" --target quillet_unit_tests -j "$(nproc)" >"$logs/build.log" 2>&1; then
    msg=$(tail -n 30 "$logs/configure.log" "$logs/build.log" 2>/dev/null | xml_escape)
    printf '<testsuite name="sanitizers-%s" tests="1" failures="1">\n<testcase classname="sanitizers-%s" name="build"><failure message="build failed">%s</failure></testcase>\n</testsuite>\n' \
      "$preset" "$preset" "$msg" > "$xml"
    echo "sanitizers: $preset build failed (see $logs)"
    status=1
    continue
  fi
  built=$SECONDS
  if [[ " $test_presets " == *" $preset "* ]]; then
    where=(--preset "$preset")
  else
    where=(--test-dir "build/$preset")
  fi
  ctest "${where[@]}" -j "$(nproc)" --output-on-failure --output-junit "$xml" >"$logs/ctest.log" 2>&1 || status=1
  tail -n 3 "$logs/ctest.log"
  echo "sanitizers: $preset built in $((built - started)) s, tests ran in $((SECONDS - built)) s (log: $logs/ctest.log)"
done
exit $status
