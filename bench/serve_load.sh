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
# channels, twenty shows, thirty days, three spots) whose plans came out the
# same on every run tried, on 3, 4 and 15 cores. On many other campaigns of
# this size a channel's plan depends on how far its search got in its time
# (other seeds, or 24 shows with seed 31, which planned alike only on 15
# cores), and two runs of the same files may then give different plans of
# about the same objective.
cp -r "$here/examples/demo" "$work/demo"
"$build/spotplan-gen" --channels 4 --shows 20 --days 30 --spots 3 --seed 3 --out "$work/gen-4x20x30-s3" >/dev/null
"$build/spotplan-gen" --channels 4 --shows 20 --days 30 --spots 3 --seed 31 --out "$work/gen-4x20x30-s31" >/dev/null
campaigns=("$work/demo" "$work/gen-4x20x30-s3" "$work/gen-4x20x30-s31")

# With --jobs N the server plans each campaign on a share of the cores, of
# floor(cores / N) or one more; the channels' solver threads, and so their
# plans, follow the share. The command line's plan of each campaign, one
# after the other, on each of those numbers of cores.
cores=$(nproc)
runners=1
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[$i]}" = "--jobs" ] && runners=${args[$((i + 1))]:-1}
done
shares=$cores
if [ "$runners" -gt 1 ]; then
  low=$((cores / runners)); [ "$low" -lt 1 ] && low=1
  shares=$low
  [ $((cores % runners)) -ne 0 ] && [ "$runners" -lt "$cores" ] && shares="$low $((low + 1))"
fi
# The first n of the cores this script may run on, as a list for taskset.
first_cores() {
  local out=() range from to c
  for range in $(taskset -pc $$ | sed 's/.*: //' | tr ',' ' '); do
    from=${range%-*}; to=${range#*-}
    for ((c = from; c <= to && ${#out[@]} < $1; c++)); do out+=("$c"); done
  done
  (IFS=,; echo "${out[*]}")
}
for c in "${campaigns[@]}"; do
  for n in $shares; do
    ref="$c/ref-$n"
    mkdir "$ref"
    cp "$c"/config.json "$c"/brief.xlsx "$c"/buying_conditions.xlsx "$c"/plan.xlsx "$ref/"
    list=$(first_cores "$n")
    start=$(date +%s.%N)
    (cd "$ref" && taskset -c "$list" "$build/spotplan" >/dev/null)
    printf '  command line: %-18s on %2d cores %6.2f s\n' "$(basename "$c")" "$n" "$(echo "$(date +%s.%N) - $start" | bc)"
  done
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
