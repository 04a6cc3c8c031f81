#!/usr/bin/env bash
# Builds everything and runs every test: the unit and interop tests (CTest), the same tests
# under the address and undefined-behaviour sanitizers, the tests that use threads under the
# thread sanitizer, and a short smoke run of each fuzzer; the benchmarks are built (not run)
# so that they keep compiling. The last line counts passed, failed and skipped tests over all
# CTest runs; skipped tests are listed above it.
# SI_QUICK=1 skips the sanitizer, fuzz and benchmark builds. SI_JOBS sets the parallelism
# (default 6). With CI=true a skipped test fails the run: tests skip only when their data
# (the interop corpus, tzdata) is missing, and CI must have it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${SI_JOBS:-6}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

# Runs CTest and keeps its output for the closing summary; a failing run fails the script at
# the end, after the other runs had their turn.
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$log" || status=1
}

# The tests that start threads (workers, listeners called from other threads, cancellation,
# the XML import and its worker).
thread_tests='Thread|Cancel|Listener|Worker|Concurren|XmlImport|XmlCorpus'

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
run_ctest --preset default -j "$jobs"

if [ "${SI_QUICK:-0}" != 1 ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest --preset asan -j "$jobs"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  TSAN_OPTIONS=halt_on_error=1 run_ctest --preset tsan -j "$jobs" -R "$thread_tests"
  SI_JOBS=$jobs bash scripts/fuzz-smoke.sh || status=1
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs"
fi

# One closing summary for every CTest run: CTest counts a skipped test as not failed, so the
# skipped ones (listed under "The following tests did not run") are taken out of the passed.
passed=0
failed=0
while read -r failures total; do
  passed=$((passed + total - failures))
  failed=$((failed + failures))
done < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log")
skipped_list=$(grep -E '^[[:space:]]*[0-9]+ - .* \((Skipped|Not Run|Disabled)\)$' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - //' || true)
skipped=0
[ -n "$skipped_list" ] && skipped=$(printf '%s\n' "$skipped_list" | wc -l)
passed=$((passed - skipped))
if [ "$skipped" -gt 0 ]; then
  echo "skipped tests:"
  printf '  %s\n' "$skipped_list"
  if [ "${CI:-}" = true ]; then
    echo "CI: a test skipped because its data is missing; CI must run every test" >&2
    status=1
  fi
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit "$status"
