#!/usr/bin/env bash
# The campaign benchmark: generates campaigns of three sizes, plans each
# twice (the baseline: one channel at a time, one solver thread, no start
# solution; and the planner as it runs), and prints per channel the build
# time, the start plan's time, the solve time, status, objective, best
# bound and gap, and per run the wall and CPU time, peak memory and the time
# spent outside the solve, with the improved run's ratios.
#
#   bench/run_campaigns.sh [BUILD_DIR] [SIZES...]
# BUILD_DIR (default build/rel) must hold spotplan-gen and spotplan-bench-run
# (configure with -DSPOTPLAN_BENCH=ON -DSPOTPLAN_TOOLS=ON). A size is
# CHANNELSxSHOWSxDAYSxSPOTS; the default is the three below.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/rel}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(3x40x21x3 6x80x28x3 12x150x42x5)
gen=$build/spotplan-gen
runner=$build/spotplan-bench-run
for tool in "$gen" "$runner"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "cores: $(nproc)"

run_one() {  # dir label args...
  local dir=$1 label=$2; shift 2
  (cd "$dir" && /usr/bin/time -f "TIME\t%e\t%U\t%S\t%M" "$runner" "$@" >/dev/null 2>"$dir/figures.txt") 2>>"$dir/figures.txt" || true
  awk -F'\t' -v label="$label" '
    $1 == "CHANNEL" { printf "  %-9s %-10s build %6.3fs start %6.2fs solve %6.2fs %-17s obj %11.2f bound %11.2f gap %7.4f thr %2d start %s\n",
                      label, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11; obj += ($7 == "nan" ? 0 : $7)
                      if ($3 > build) build = $3 }
    $1 == "STAGES"  { read = $2; write = $4; plan = $3 }
    $1 == "TIME"    { wall = $2; cpu = $3 + $4; mem = $5 }
    END { outside = read + write + build
          printf "  %-9s wall %8.2fs  cpu %8.2fs  peak %7.1f MiB  sum obj %.2f\n", label, wall, cpu, mem / 1024, obj
          printf "  %-9s outside the solve: read %.3fs + write %.3fs + largest model build %.3fs = %.3fs (%.2f%% of wall)\n",
                 label, read, write, build, outside, 100 * outside / (wall > 0 ? wall : 1) }' "$dir/figures.txt"
}

for size in "${sizes[@]}"; do
  IFS=x read -r c s d k <<<"$size"
  echo "== $c channels x $s shows x $d days x $k spots"
  "$gen" --channels "$c" --shows "$s" --days "$d" --spots "$k" --seed 1 --out "$work/$size/base" >/dev/null
  cp -r "$work/$size/base" "$work/$size/new"
  run_one "$work/$size/base" baseline --baseline
  run_one "$work/$size/new" improved
  # Objectives compared over the channels that both runs planned; the wall
  # time against the baseline shared out over min(cores, channels).
  awk -F'\t' -v cores="$(nproc)" -v channels="$c" '
    FNR == 1 { run++ }
    $1 == "CHANNEL" && $7 != "nan" { obj[run, $2] = $7 }
    $1 == "CHANNEL" && $7 == "nan" { unplanned[run]++ }
    $1 == "TIME" { wall[run] = $2 }
    END { for (key in obj) {
            split(key, part, SUBSEP)
            if (part[1] != 1 || !((2 SUBSEP part[2]) in obj)) continue
            base += obj[1, part[2]]; new += obj[2, part[2]]; paired++
            r = obj[2, part[2]] / obj[1, part[2]]
            if (r > worst) { worst = r; worst_tv = part[2] } }
          share = cores < channels ? cores : channels
          printf "  ratio     wall %.4f (target %.4f)  sum obj over %d channels planned by both %.3f  worst channel %s %.3f  without a plan: baseline %d, improved %d\n",
                 wall[2] / wall[1], 1.25 / share, paired, (base > 0 ? new / base : 0), worst_tv, worst,
                 unplanned[1], unplanned[2] }' "$work/$size/base/figures.txt" "$work/$size/new/figures.txt"
done
