#!/usr/bin/env bash
# Builds spotplan (Release) and runs it on the example campaign in a scratch
# copy of examples/demo, then says where the outputs are.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPOTPLAN_TESTS=OFF -DSPOTPLAN_BENCH=OFF -DSPOTPLAN_TOOLS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target spotplan spotplan-gen spotplan-report

run_dir="$root/out/demo"
rm -rf "$run_dir"
mkdir -p "$run_dir"
cp -r "$root/examples/demo/." "$run_dir/"
cd "$run_dir"
status=0
"$build/spotplan" || status=$?
echo
echo "Campaign folder: $run_dir"
[ -f plan_out.xlsx ] && echo "Filled plan:     $run_dir/plan_out.xlsx"
for f in log_*.txt res_*.txt; do [ -f "$f" ] && echo "Log:             $run_dir/$f"; done
exit $status
