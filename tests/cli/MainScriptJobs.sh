#!/usr/bin/env bash
# scripts/main.sh takes its build parallelism from -j N, -jN, --jobs N, --jobs=N or JOBS, and
# refuses anything but a whole number above 0 before it builds. A stand-in cmake on PATH
# records what the build is asked for and stops the script there.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
if [[ " $* " == *" --build "* ]]; then echo "$*" > "$CMAKE_LOG"; exit 3; fi
exit 0
FAKE
chmod +x "$work/bin/cmake"
failures=0
check() {  # NAME EXPECTED-STATUS EXPECTED-JOBS (or "-" for no build) ENV... -- ARGS...
  local name=$1 status=$2 jobs=$3
  shift 3
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  rm -f "$work/log"
  env -u JOBS "${env[@]}" PATH="$work/bin:$PATH" CMAKE_LOG="$work/log" bash "$source_dir/scripts/main.sh" "$@" >/dev/null 2>&1
  local got=$?
  local asked=-
  [[ -f $work/log ]] && asked=$(sed -n 's/.* -j \([^ ]*\).*/\1/p' "$work/log")
  if [[ $got != "$status" || $asked != "$jobs" ]]; then
    echo "FAIL $name: status $got (want $status), jobs '$asked' (want '$jobs')"
    failures=$((failures + 1))
  fi
}
check "-j 5" 3 5 -- -j 5
check "-j5" 3 5 -- -j5
check "--jobs 5" 3 5 -- --jobs 5
check "--jobs=5" 3 5 -- --jobs=5
check "JOBS" 3 7 JOBS=7 --
check "-j over JOBS" 3 2 JOBS=7 -- -j 2
check "default" 3 "$(nproc)" --
check "zero" 2 - -- -j 0
check "not a number" 2 - JOBS=many --
check "-j without a number" 2 - -- -j
check "unknown argument" 2 - -- --fast
exit $((failures > 0))
