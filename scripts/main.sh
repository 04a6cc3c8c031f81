#!/usr/bin/env bash
# Builds the project and runs the main job on the sample calendar in tests/data.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target calfilter
./build/default/cli/calfilter show tests/data/sample.ics
