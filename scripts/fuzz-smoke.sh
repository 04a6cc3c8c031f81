#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each briefly on its saved corpus.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
ran=0
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  echo "fuzz smoke: $name for ${seconds}s" >&2
  "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$work" ${corpus:+$( [ -d "$corpus" ] && echo "$corpus")} 2>"$work.log" || {
    tail -50 "$work.log" >&2
    exit 1
  }
  rm -rf "$work" "$work.log"
  ran=$((ran + 1))
done
echo "fuzz smoke: $ran targets ran clean" >&2
