#!/usr/bin/env bash
# The campaign benchmark: generates campaigns of three sizes, plans each
# twice (the baseline: one channel at a time, one solver thread, no start
# solution; and the planner as it runs), and prints per channel the build
# and solve time, status, objective, best bound and gap, and per run the
# wall and CPU time and peak memory, with the improved run's ratios.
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
    $1 == "CHANNEL" { printf "  %-9s %-12s build %7.3fs solve %7.2fs %-17s obj %12.2f bound %12.2f gap %7.4f thr %2d start %s\n",
                      label, $2, $3, $4, $5, $6, $7, $8, $9, $10; obj += ($6 == "nan" ? 0 : $6) }
    $1 == "STAGES"  { outside = $2 + $4; plan = $3 }
    $1 == "TIME"    { wall = $2; cpu = $3 + $4; mem = $5 }
    END { printf "  %-9s wall %8.2fs  cpu %8.2fs  peak %7.1f MiB  outside solve %.3fs (%.2f%%)  sum obj %.2f\n",
                 label, wall, cpu, mem / 1024, outside, 100 * outside / (wall > 0 ? wall : 1), obj
          printf "%s\t%s\t%s\n", label, wall, obj > "/dev/stderr" }' "$dir/figures.txt"
}

for size in "${sizes[@]}"; do
  IFS=x read -r c s d k <<<"$size"
  echo "== $c channels x $s shows x $d days x $k spots"
  "$gen" --channels "$c" --shows "$s" --days "$d" --spots "$k" --seed 1 --out "$work/$size/base" >/dev/null
  cp -r "$work/$size/base" "$work/$size/new"
  run_one "$work/$size/base" baseline --baseline 2>"$work/$size/base.sum"
  run_one "$work/$size/new" improved 2>"$work/$size/new.sum"
  paste "$work/$size/base.sum" "$work/$size/new.sum" |
    awk -F'\t' '{ printf "  ratio     wall %.3f  sum obj %.3f\n", $5 / ($2 > 0 ? $2 : 1), $6 / ($3 != 0 ? $3 : 1) }'
done
