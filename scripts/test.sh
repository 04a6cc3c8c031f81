#!/usr/bin/env bash
# Builds everything and runs every test: the unit and interop tests (CTest), the same tests
# under the address and undefined-behaviour sanitizers, and a short smoke run of each fuzzer;
# the benchmarks are built (not run) so that they keep compiling.
# SI_QUICK=1 skips the sanitizer, fuzz and benchmark builds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Runs CTest and keeps its summary for the closing line.
run_ctest() {
  ctest "$@" | tee -a "$log"
}

cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
run_ctest --preset default -j "$jobs"

if [ "${SI_QUICK:-0}" != 1 ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest --preset asan -j "$jobs"
  bash scripts/fuzz-smoke.sh
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j "$jobs"
fi

# One closing line for both CTest runs.
passed=0
failed=0
while read -r failures total; do
  passed=$((passed + total - failures))
  failed=$((failed + failures))
done < <(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/p' "$log")
echo "tests: $passed passed, $failed failed"
