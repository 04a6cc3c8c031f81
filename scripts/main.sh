#!/usr/bin/env bash
# Builds the project and runs the main job on the sample calendar in tests/data: imports it
# into a new schedule store, lists the store, and exports it again in every format the
# component offers.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target calfilter sicalendar
calfilter=./build/default/cli/calfilter
out=build/default/main-job
rm -rf "$out"
mkdir -p "$out"
store="$out/schedule.db"

echo "== calfilter import --db $store tests/data/sample.ics"
"$calfilter" import --db "$store" tests/data/sample.ics
"$calfilter" import --tasks --db "$store" tests/data/sample.ics
echo
echo "== calfilter list --db $store"
"$calfilter" list --db "$store" --zone Europe/Berlin
"$calfilter" list --tasks --db "$store" --zone Europe/Berlin
for format in ics xcs tmp; do
  echo
  echo "== calfilter export --db $store $out/sample.$format"
  if "$calfilter" export --db "$store" "$out/sample.$format"; then
    head -n 40 "$out/sample.$format"
  fi
done
