#!/usr/bin/env bash
# Builds spotplan and its web page (Release) and serves the page; open the
# address it prints and drop the files of examples/demo on it. Options go to
# spotplan-serve (--host, --port, --data, ...; --help lists them).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPOTPLAN_TESTS=OFF -DSPOTPLAN_BENCH=OFF -DSPOTPLAN_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target spotplan spotplan-report spotplan-serve >/dev/null
mkdir -p "$root/out"
cd "$root/out"
echo "The example campaign's files: $root/examples/demo"
exec "$build/spotplan-serve" --data "$root/out/serve-data" "$@"
