#!/usr/bin/env bash
# The server's load benchmark: starts spotplan-serve on a free port, lets
# CLIENTS clients (default 10) submit JOBS campaigns in all (default 50) of
# the example campaign's size (the example itself and two generated ones,
# in turn), waits for each, downloads its plan_out.xlsx and compares it with
# the command line's plan of the same files. Prints the throughput
# (campaigns per minute), the median and longest wait from submit to done,
# and every job that went wrong; the exit status is 1 when one did.
#
#   bench/serve_load.sh [BUILD_DIR] [spotplan-serve options...]
# BUILD_DIR (default build/rel) must hold spotplan, spotplan-report,
# spotplan-serve, spotplan-gen and spotplan-bench-serve-load (configure with
# -DSPOTPLAN_BENCH=ON). The options go to spotplan-serve as they are, for
# example --jobs 4 --queue 100.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/rel}" && pwd)
shift || true
clients=${CLIENTS:-10}
jobs=${JOBS:-50}
for tool in spotplan spotplan-report spotplan-serve spotplan-gen spotplan-bench-serve-load; do
  [ -x "$build/$tool" ] || { echo "missing $build/$tool: build it first" >&2; exit 2; }
done

work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then
    kill -TERM "$server"
    wait "$server" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
echo "cores: $(nproc), clients: $clients, jobs: $jobs"

# The campaigns: the example, and two generated ones of its size (four
# channels, thirty days, three spots) whose channels solve to optimality in
# well under a second. Larger generated campaigns of this size run into the
# planner's time budgets, and then two runs of the same files may give
# different plans when the machine is loaded.
cp -r "$here/examples/demo" "$work/demo"
"$build/spotplan-gen" --channels 4 --shows 20 --days 30 --spots 3 --seed 3 --out "$work/gen-4x20x30-s3" >/dev/null
"$build/spotplan-gen" --channels 4 --shows 24 --days 30 --spots 3 --seed 31 --out "$work/gen-4x24x30-s31" >/dev/null
campaigns=("$work/demo" "$work/gen-4x20x30-s3" "$work/gen-4x24x30-s31")

# The command line's plan of each, one after the other.
for c in "${campaigns[@]}"; do
  mkdir "$c/ref"
  cp "$c"/config.json "$c"/brief.xlsx "$c"/buying_conditions.xlsx "$c"/plan.xlsx "$c/ref/"
  start=$(date +%s.%N)
  (cd "$c/ref" && "$build/spotplan" >/dev/null)
  printf '  command line: %-18s %6.2f s\n' "$(basename "$c")" "$(echo "$(date +%s.%N) - $start" | bc)"
done

unset SPOTPLAN_SERVE_TOKEN
"$build/spotplan-serve" --host 127.0.0.1 --port 0 --data "$work/data" "$@" >"$work/serve.out" 2>"$work/serve.err" &
server=$!
url=
for _ in $(seq 600); do
  url=$(sed -n 's|^Listening on \(http://[^ ]*/\)$|\1|p' "$work/serve.out" | head -1)
  [ -n "$url" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$url" ]; then
  echo "spotplan-serve did not start:" >&2
  cat "$work/serve.out" "$work/serve.err" >&2
  exit 2
fi
echo "server: $url $*"

status=0
"$build/spotplan-bench-serve-load" "$url" "$clients" "$jobs" "${campaigns[@]}" || status=$?

kill -TERM "$server"
wait "$server" || { echo "spotplan-serve ended with status $? on SIGTERM" >&2; status=1; }
server=
exit $status
