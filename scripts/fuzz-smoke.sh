#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly on its saved corpus. The
# text-reading targets also start from the interop corpus of calendar files written by other
# programs (../shared/corpus beside the repository), when it is there; those files are test
# data of other projects and stay where they are rather than being copied into fuzz/corpus.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}
interop=../shared/corpus

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${SI_JOBS:-6}"
shopt -s nullglob
ran=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds=()
  [ -d "fuzz/corpus/${name#fuzz_}" ] && seeds+=("fuzz/corpus/${name#fuzz_}")
  case "$name" in
    fuzz_reader | fuzz_content_line | fuzz_xml | fuzz_import) [ -d "$interop" ] && seeds+=("$interop") ;;
  esac
  work=$(mktemp -d)
  echo "fuzz smoke: $name for ${seconds}s" >&2
  "$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$work" "${seeds[@]}" \
    2>"$work.log" || {
    tail -50 "$work.log" >&2
    exit 1
  }
  rm -rf "$work" "$work.log"
  ran=$((ran + 1))
done
echo "fuzz smoke: $ran targets ran clean" >&2
