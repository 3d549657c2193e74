#!/usr/bin/env bash
# Builds the libFuzzer targets with the `fuzz` preset (clang, ASan, UBSan) and
# runs each for a bounded time (QUILLET_FUZZ_SECONDS each, 20 by default): no
# crash, no leak, no broken invariant. Writes JUnit XML to
# $QUILLET_RESULTS/fuzz.xml, one test case per target; exits non-zero on any
# failure. New inputs go to build/fuzz/corpus, never into the repository.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
results=${QUILLET_RESULTS:-$root/build/test-results}
seconds=${QUILLET_FUZZ_SECONDS:-20}
build=$root/build/fuzz
targets=(fuzz_transfer_msg fuzz_update_records fuzz_json fuzz_base64 fuzz_chunk_stream)
mkdir -p "$results"
xml=$results/fuzz.xml

xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }

mkdir -p "$build"
if ! cmake --preset fuzz >"$build/configure.log" 2>&1 ||
   ! cmake --build --preset fuzz --target "${targets[@]}" >"$build/build.log" 2>&1; then
  msg=$(tail -n 30 "$build/configure.log" "$build/build.log" 2>/dev/null | xml_escape)
  printf '<testsuite name="fuzz" tests="1" failures="1">\n<testcase classname="fuzz" name="build"><failure message="fuzz build failed">%s</failure></testcase>\n</testsuite>\n' "$msg" > "$xml"
  echo "fuzz: build failed (see $build/configure.log and $build/build.log)"
  exit 1
fi

failures=0
cases=""
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  artifacts=$build/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  log=$build/$t.log
  start=$(date +%s)
  "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -dict=tests/fuzz/json.dict -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$corpus" "tests/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  elapsed=$(( $(date +%s) - start ))
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ $rc -eq 0 ]; then
    echo "fuzz: $t ok (${runs:-?} runs in ${elapsed}s)"
    cases+="<testcase classname=\"fuzz\" name=\"$t\" time=\"$elapsed\"/>"$'\n'
  else
    failures=$((failures + 1))
    echo "fuzz: $t FAILED (exit $rc), log: $log, inputs: $artifacts"
    msg=$(grep -E 'ERROR|invariant failed|SUMMARY|Test unit written' "$log" | head -n 20 | xml_escape)
    cases+="<testcase classname=\"fuzz\" name=\"$t\" time=\"$elapsed\"><failure message=\"exit $rc\">$msg</failure></testcase>"$'\n'
  fi
done

printf '<testsuite name="fuzz" tests="%d" failures="%d">\n%s</testsuite>\n' "${#targets[@]}" "$failures" "$cases" > "$xml"
[ $failures -eq 0 ]
