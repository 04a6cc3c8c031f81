#!/usr/bin/env bash
# Builds the project and runs the main job on the sample calendar in tests/data: imports it
# into a new schedule store, lists the store, and exports it again in every format the
# component offers.
#
# The build runs JOBS jobs at once (default: the number of cores); -j N or --jobs N says so
# on the command line, as for make and cmake --build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
while (($#)); do
  case $1 in
    -j | --jobs)
      [[ $# -ge 2 ]] || { echo "main.sh: $1 needs a number" >&2; exit 2; }
      jobs=$2
      shift 2 ;;
    -j* ) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    -h | --help) echo "usage: scripts/main.sh [-j N | --jobs N]   (or JOBS=N scripts/main.sh)"; exit 0 ;;
    *) echo "main.sh: unknown argument '$1' (usage: scripts/main.sh [-j N])" >&2; exit 2 ;;
  esac
done
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "main.sh: the number of jobs must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target calfilter sicalendar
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
