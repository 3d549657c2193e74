#!/usr/bin/env bash
# The unit tests built and run under every sanitizer preset of
# CMakePresets.json (tests/sanitizers/presets.py names them: asan, and any
# other whose C++ flags hold -fsanitize= and that builds the tests). A test
# preset of the same name, when there is one, says which tests run and how;
# without one, all of them. Each preset writes its JUnit XML to
# $QUILLET_RESULTS/sanitizers-<preset>.xml; exits non-zero on any failure.
# QUILLET_SANITIZER_PRESETS (names separated by spaces) picks some of them.
#
# Each preset is a build of its own: on an idle machine about 40 CPU-minutes
# of compiling and 5 (asan) or more (tsan) of testing, about 8 minutes a
# preset on 6 cores but over 20 on 2, where the other layers already fill most
# of the hour a run may take. So by default the layer runs on 6 CPUs or more;
# on fewer it records each preset as skipped, with the reason, in its results.
# QUILLET_SANITIZERS=on runs it on any machine, =off never.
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

cpus=$(nproc)
case ${QUILLET_SANITIZERS:-auto} in
  on) ;;
  off) skip="QUILLET_SANITIZERS=off" ;;
  *) [ "$cpus" -ge 6 ] || skip="$cpus CPUs: the sanitizer builds need 6 or more to fit in a run's hour (QUILLET_SANITIZERS=on runs them anyway)" ;;
esac
if [ -n "${skip:-}" ]; then
  for preset in $presets; do
    printf '<testsuite name="sanitizers-%s" tests="1" skipped="1">\n<testcase classname="sanitizers-%s" name="unit tests"><skipped message="%s"/></testcase>\n</testsuite>\n' \
      "$preset" "$preset" "$(echo "$skip" | xml_escape)" > "$results/sanitizers-$preset.xml"
    echo "sanitizers: $preset SKIPPED: $skip"
  done
  exit 0
fi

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
