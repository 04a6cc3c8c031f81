#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly on its saved corpus. The
# text-reading targets also start from the interop corpus of calendar files written by other
# programs (../shared/corpus beside the repository), when it is there; those files are test
# data of other projects and stay where they are rather than being copied into fuzz/corpus.
# FUZZ_SECONDS sets the time per target (default 20). The targets run side by side, SI_JOBS
# of them at once (default: the number of cores, at most 8); each is one process on one core,
# so every target gets its full time whatever runs beside it. Each target's line tells how many
# inputs it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${SI_JOBS:-$((cores < 8 ? cores : 8))}
interop=../shared/corpus

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

# Runs one target for its time; on a failure shows the end of its log.
run_target() {
  local target=$1 name work seeds=()
  name=$(basename "$target")
  [ -d "fuzz/corpus/${name#fuzz_}" ] && seeds+=("fuzz/corpus/${name#fuzz_}")
  case "$name" in
    fuzz_reader | fuzz_content_line | fuzz_xml | fuzz_import | fuzz_libical_differential | fuzz_record_round_trip) [ -d "$interop" ] && seeds+=("$interop") ;;
  esac
  work=$(mktemp -d)
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    "$work" "${seeds[@]}" 2>"$work.log"; then
    echo "fuzz smoke: $name failed:" >&2
    tail -50 "$work.log" >&2
    rm -rf "$work" "$work.log"
    return 1
  fi
  echo "fuzz smoke: $name clean, $(sed -nE 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 inputs in \2 s/p' "$work.log")" >&2
  rm -rf "$work" "$work.log"
}

shopt -s nullglob
targets=()
# Targets that still find known faults within seconds stay out of the smoke, so that it keeps
# telling new faults from old ones; they are built, their saved inputs are replayed by CTest,
# and they are run by hand (FUZZ_ALL=1 runs them here too). fuzz_record_round_trip: the export
# writes a record's alarms in the reverse of their import order (4 of the interop corpus files);
# it also once found a VTIMEZONE written for the zone of a record whose start was malformed and
# left out.
not_in_smoke=" fuzz_record_round_trip "
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  if [ "${FUZZ_ALL:-0}" != 1 ] && [[ "$not_in_smoke" == *" $(basename "$target") "* ]]; then
    echo "fuzz smoke: $(basename "$target") left out (known faults, see scripts/fuzz-smoke.sh)" >&2
    continue
  fi
  targets+=("$target")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz smoke: no targets in build/fuzz/fuzz" >&2
  exit 1
fi
echo "fuzz smoke: ${#targets[@]} targets, ${seconds}s each, $jobs at a time" >&2
running=0
failed=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=$((failed + 1))
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=$((failed + 1))
  running=$((running - 1))
done
if ((failed > 0)); then
  echo "fuzz smoke: $failed of ${#targets[@]} targets failed" >&2
  exit 1
fi
echo "fuzz smoke: ${#targets[@]} targets ran clean" >&2
