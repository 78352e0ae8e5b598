#!/usr/bin/env bash
# Two builds of the planner on the suite's campaigns, run against run: how far
# each plan lies from its channel's bound, per build and per channel.
#
#   bench/compare.sh BUILD_A BUILD_B [--rounds N] [--only REGEX] [--suite FILE] [--tsv FILE]
#
# Each BUILD folder must hold spotplan-bench-run (spotplan-gen is taken from
# BUILD_A). Every round plans every campaign once with each build, one run
# after the other; the first build goes first in the odd rounds and second in
# the even ones, since two runs close in time see the machine alike and the
# large channels' plans depend on how much work fits in their time. --rounds
# (default 2) sets the rounds, --only and --suite choose the campaigns as for
# run_suite.sh, --tsv keeps one row per build, round and channel.
#
# Printed: per build the mean gap over all its channel runs and how many
# runs ended above 1 % and 2 % of the bound; then every channel that ended
# above 1 % in some run, or whose runs differ by more than 0.3 points, with
# each run's gap.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=2
only=""
tsv=""
suite=$here/bench/suite.txt
jobs=$(nproc)
builds=()
usage() { sed -n '4,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; rounds=$2; shift 2 ;;
    --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
    --suite) [ $# -ge 2 ] || usage; suite=$2; shift 2 ;;
    --tsv) [ $# -ge 2 ] || usage; tsv=$2; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "compare.sh: unknown option $1" >&2; usage ;;
    *) builds+=("$1"); shift ;;
  esac
done
[ ${#builds[@]} -eq 2 ] || usage
for n in 0 1; do
  builds[n]=$(cd "${builds[n]}" && pwd)
  [ -x "${builds[n]}/spotplan-bench-run" ] || { echo "missing ${builds[n]}/spotplan-bench-run: build it first" >&2; exit 2; }
done
[ "${builds[0]}" != "${builds[1]}" ] || { echo "compare.sh: the two builds are one folder" >&2; exit 2; }
gen=${builds[0]}/spotplan-gen
[ -x "$gen" ] || { echo "missing $gen: build it first" >&2; exit 2; }
[ -r "$suite" ] || { echo "cannot read $suite" >&2; exit 2; }
suite_dir=$(cd "$(dirname "$suite")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/bench/suite_lib.sh"


echo "A: ${builds[0]}"
echo "B: ${builds[1]}"
rows=$work/rows.tsv
: >"$rows"
for ((r = 1; r <= rounds; r++)); do
  order=(0 1)
  [ $((r % 2)) = 1 ] || order=(1 0)
  for n in "${!names[@]}"; do
    for b in "${order[@]}"; do
      dir=$work/${names[$n]}/run
      rm -rf "$dir" && mkdir -p "$dir"
      cp "$work/${names[$n]}/base/"{config.json,brief.xlsx,buying_conditions.xlsx,plan.xlsx} "$dir/"
      (cd "$dir" && timeout 1800 "${builds[b]}/spotplan-bench-run" >console.txt 2>figures.txt) || true
      tag=$([ "$b" = 0 ] && echo A || echo B)
      awk -F'\t' -v build="$tag" -v round="$r" -v name="${names[$n]}" \
        '$1 == "CHANNEL" { print build "\t" round "\t" name "\t" $2 "\t" $7 "\t" $8 }' "$dir/figures.txt" >>"$rows"
      grep -q '^CHANNEL' "$dir/figures.txt" ||
        { echo "  ${names[$n]} with $tag gave no figures:"; tail -n 3 "$dir/console.txt" "$dir/figures.txt" | sed 's/^/    /'; }
    done
  done
  echo "round $r of $rounds done"
done
[ -z "$tsv" ] || { printf 'build\tround\tcampaign\tchannel\tobjective\tbound\n' >"$tsv"; cat "$rows" >>"$tsv"; }

awk -F'\t' '
  function gap(o, b) { return (o == "nan" || b == "nan" || o == "" || b == "") ? "" : 100 * (o - b) / (o < 0 ? -o : (o > 0 ? o : 1e-10)) }
  {
    g = gap($5, $6); key = $3 "\t" $4
    if (!(key in seen)) { seen[key] = 1; keys[++nk] = key }
    if (g == "") { runs[$1, key] = runs[$1, key] " -"; next }
    if (g < 0) g = 0
    n[$1]++; sum[$1] += g; if (g > 1) over1[$1]++; if (g > 2) over2[$1]++
    runs[$1, key] = runs[$1, key] sprintf(" %.2f", g)
    if (!((key) in lo) || g < lo[key]) lo[key] = g
    if (!((key) in hi) || g > hi[key]) hi[key] = g
  }
  END {
    for (i = 0; i < 2; i++) {
      b = i ? "B" : "A"
      if (!n[b]) { printf "%s: no channel runs with a plan\n", b; continue }
      printf "%s: %d channel runs, mean gap %.3f%%, above 1%%: %d, above 2%%: %d\n", b, n[b], sum[b] / n[b], over1[b], over2[b]
    }
    printf "\n%-14s %-12s  %-24s  %s\n", "campaign", "channel", "A gaps (%)", "B gaps (%)"
    for (k = 1; k <= nk; k++) {
      key = keys[k]
      if (!(key in hi) || (hi[key] <= 1 && hi[key] - lo[key] <= 0.3)) continue
      split(key, part, "\t")
      printf "%-14s %-12s %-25s %s\n", part[1], part[2], runs["A", key], runs["B", key]
    }
  }' "$rows"
