#!/usr/bin/env bash
# Builds everything and runs every test: the unit and interop tests (CTest), the same tests
# under the address and undefined-behaviour sanitizers, the tests that use threads under the
# thread sanitizer, and a short smoke run of each fuzzer; the benchmarks are compiled (not run)
# so that they keep compiling. The last line counts passed, failed and skipped tests over all
# CTest runs; skipped tests are listed above it.
# SI_QUICK=1 skips the sanitizer, fuzz and benchmark builds. SI_JOBS sets the parallelism
# (default: the number of cores, at most 8). With CI=true a skipped test fails the run: tests
# skip only when their data (the interop corpus, tzdata) is missing, and CI must have it.
#
# What it costs is kept small enough for a 2-core CI machine: the default build compiles the
# benchmarks too (when Google Benchmark is installed) instead of a separate optimised build,
# the thread-sanitizer build compiles only the test programs that hold thread tests, and the
# fuzz smoke runs its targets side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=$(nproc 2>/dev/null || echo 2)
jobs=${SI_JOBS:-$((cores < 8 ? cores : 8))}
log=$(mktemp)
clock=$(mktemp)
trap 'rm -f "$log" "$clock"' EXIT
status=0

# The time each phase takes, shown above the summary. Its CPU seconds (user and system, of every
# process the phase ran) hardly change with the machine or its load, so they tell what a phase
# will take elsewhere: a build takes about CPU / cores. The builtin times runs in this shell,
# not in a subshell, whose counts start at zero.
phase_times=()
phase_name=
phase() {
  local now
  times >"$clock"
  now=$(awk 'NR == 2 { split($1, u, "m"); split($2, s, "m"); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] + 0.5 }' "$clock")
  [ -n "$phase_name" ] && phase_times+=("$(printf '%-12s %6d s CPU %6d s wall' "$phase_name" $((now - phase_cpu)) $((SECONDS - phase_wall)))")
  phase_name=$1
  phase_cpu=$now
  phase_wall=$SECONDS
}

# Runs CTest and keeps its output for the closing summary; a failing run fails the script at
# the end, after the other runs had their turn.
run_ctest() {
  ctest "$@" 2>&1 | tee -a "$log" || status=1
}

# CTest starts the tests it knows to be long first, from the times of the last run in the same
# build folder. A fresh sanitizer build has none, so it borrows those of the default run: the
# long tests then start first instead of last, and do not run alone at the end.
borrow_test_times() {
  local from=build/default/Testing/Temporary/CTestCostData.txt to=build/$1/Testing/Temporary
  if [ -f "$from" ] && [ ! -f "$to/CTestCostData.txt" ]; then
    mkdir -p "$to"
    cp "$from" "$to/"
  fi
}

# The tests that start threads (workers, listeners called from other threads, cancellation,
# the XML import and its worker).
thread_tests='Thread|Cancel|Listener|Worker|Concurren|XmlImport|XmlCorpus'

# Not run under the address sanitizer (they run in the default suite): checks of what the build
# produced rather than of code that reads outside input (the exported symbols, the installed
# package), and the writer killed at random moments, which stores records the test makes itself
# (the host reading damaged stores runs under the sanitizer in the HostDamage tests).
asan_skipped='^(siruntime_install_consumer|siruntime_export.*|sicalendar_exports_only_entry_points|HostStore\.WritersKilledAtRandomMomentsLeaveWholeRecords)$'

phase "build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
phase "test"
run_ctest --preset default -j "$jobs"

if [ "${SI_QUICK:-0}" != 1 ]; then
  phase "asan build"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  phase "asan test"
  borrow_test_times asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_ctest --preset asan -j "$jobs" -E "$asan_skipped"

  # The thread sanitizer needs only the test programs that hold thread tests (and what they
  # depend on); the default build's test list says which programs those are.
  phase "tsan build"
  tsan_targets=$(ctest --test-dir build/default -N -R "$thread_tests" --show-only=json-v1 |
    python3 -c 'import json, os, sys
build = os.path.abspath("build/default") + os.sep
names = {os.path.basename(t["command"][0]) for t in json.load(sys.stdin)["tests"]
         if t.get("command") and t["command"][0].startswith(build)}
print(" ".join(sorted(names)))')
  if [ -z "$tsan_targets" ]; then
    echo "tsan: no thread tests found in the default build" >&2
    status=1
  else
    cmake --preset tsan >/dev/null
    # shellcheck disable=SC2086 # one word per target
    cmake --build --preset tsan -j "$jobs" --target $tsan_targets
    phase "tsan test"
    borrow_test_times tsan
    TSAN_OPTIONS=halt_on_error=1 run_ctest --preset tsan -j "$jobs" -R "$thread_tests"
  fi

  phase "fuzz"
  SI_JOBS=$jobs bash scripts/fuzz-smoke.sh || status=1

  # The benchmarks compiled with the default build when Google Benchmark is there; otherwise
  # the optimised bench build compiles them (and says what is missing).
  if ! grep -qx 'SI_BENCH_BUILT:INTERNAL=ON' build/default/CMakeCache.txt; then
    phase "bench build"
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j "$jobs"
  fi
fi

phase ""
echo "time per phase ($jobs jobs, ${cores} cores; CPU = user + system of every process):"
printf '  %s\n' "${phase_times[@]}"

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
