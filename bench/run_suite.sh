#!/usr/bin/env bash
# The campaign benchmark suite: every campaign of bench/suite.txt planned
# twice, by the baseline and by the planner, with per-channel figures, a
# summary per family and the targets over all channels.
#
#   bench/run_suite.sh [BUILD_DIR] [--only REGEX] [--jobs N] [--tsv FILE] [--suite FILE] [--keep]
#
# BUILD_DIR (default build/rel) must hold spotplan-gen and spotplan-bench-run
# (both are built by default). --only keeps the suite lines that match the
# extended regular expression REGEX (name, family or folder); --jobs N
# generates N campaigns at once before the runs (default: the cores); --tsv
# writes one tab-separated row per channel to FILE; --suite reads another
# list; --keep leaves the scratch folder with every run's outputs.
#
# The runs themselves go one after the other, never two at once, so that
# their timings do not disturb each other. The baseline is
# `spotplan-bench-run --baseline-parallel`: the baseline's solves (one solver
# thread, no start plan, the solver's default strategy) with the channels
# side by side in worker processes as the planner runs them, so that it
# costs one channel's time limit a campaign and not one per channel.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build/rel
only=""
jobs=$(nproc)
tsv=""
suite=$here/bench/suite.txt
keep=0
usage() { sed -n '5,13p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
  case $1 in
    --only) [ $# -ge 2 ] || usage; only=$2; shift 2 ;;
    --jobs) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || usage; jobs=$2; shift 2 ;;
    --tsv) [ $# -ge 2 ] || usage; tsv=$2; shift 2 ;;
    --suite) [ $# -ge 2 ] || usage; suite=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    -*) echo "run_suite.sh: unknown option $1" >&2; usage ;;
    *) build=$1; shift ;;
  esac
done
build=$(cd "$build" && pwd)
gen=$build/spotplan-gen
runner=$build/spotplan-bench-run
for tool in "$gen" "$runner"; do
  [ -x "$tool" ] || { echo "missing $tool: build it first" >&2; exit 2; }
done
[ -r "$suite" ] || { echo "cannot read $suite" >&2; exit 2; }
suite_dir=$(cd "$(dirname "$suite")" && pwd)
work=$(mktemp -d)
if [ "$keep" = 1 ]; then echo "scratch folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

# ---- the suite's campaigns, generated N at once --------------------------------
. "$here/bench/suite_lib.sh"

# ---- the runs, one at a time -------------------------------------------------------
run() {  # dir args...
  local dir=$1; shift
  (cd "$dir" && /usr/bin/time -o time.txt -f "TIME	%e	%U	%S	%M" timeout 1800 "$runner" "$@" >console.txt 2>figures.txt) || true
  cat "$dir/time.txt" >>"$dir/figures.txt" 2>/dev/null || true
}

# One TSV row per channel of the planner's run, with the baseline's and the
# peer's figures beside it.
columns="campaign	family	size	channel	feasible	status	console	objective	bound	gap	build_s	start_s	solve_s	channel_s	base_status	base_objective	ratio	peer_status	peer_objective	peer_ratio	wall_s	slowest_s	peak_mib	base_wall_s	base_peak_mib"
rows=$work/rows.tsv
echo "$columns" >"$rows"
rows_of() {  # name dir
  awk -F'\t' -v name="$1" '
    function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
    function num(s) { return (s == "" || s == "nan" || s == "-nan") ? "nan" : s + 0 }
    FILENAME ~ /meta$/ { family = $1; size = $2; n = split($3, bad, ","); for (i = 1; i <= n; i++) infeasible[bad[i]] = 1; next }
    FILENAME ~ /peer_res.txt$/ {
      if (match($0, /^TV:[^ ]+/)) tv = substr($0, 4, RLENGTH - 3); else next
      st = $0; sub(/.*Status: /, "", st); sub(/  Obj:.*/, "", st)
      ob = $0; sub(/.*Obj: */, "", ob); sub(/ .*/, "", ob)
      peer_status[tv] = st; peer_obj[tv] = (st == "Optimal" || st == "Integer Feasible") ? ob + 0 : "nan"; next }
    FILENAME ~ /base\/figures.txt$/ {
      if ($1 == "CHANNEL") { base_status[$2] = $6; base_obj[$2] = num($7) }
      if ($1 == "TIME") { base_wall = $2; base_peak = $5 / 1024 }
      next }
    FILENAME ~ /new\/console.txt$/ { if (NF >= 2 && ($2 == "Success" || $2 == "Failed")) console[trim($1)] = $2; next }
    FILENAME ~ /new\/figures.txt$/ {
      if ($1 == "CHANNEL") { order[++count] = $2; build[$2] = $3; start[$2] = $4; solve[$2] = $5; status[$2] = $6
                             obj[$2] = num($7); bound[$2] = num($8)
                             t = $3 + $4 + $5; if (t > slowest) slowest = t }
      if ($1 == "TIME") { wall = $2; peak = $5 / 1024 }
      next }
    END {
      for (c = 1; c <= count; c++) {
        tv = order[c]; o = obj[tv]; b = bound[tv]; bo = (tv in base_obj) ? base_obj[tv] : "nan"
        gap = (o != "nan" && b != "nan") ? (o - b) / (o < 0 ? -o : (o > 0 ? o : 1e-10)) : "nan"
        if (gap != "nan" && gap < 0) gap = 0
        ratio = (o != "nan" && bo != "nan" && bo != 0) ? o / bo : "nan"
        po = (tv in peer_obj) ? peer_obj[tv] : "nan"; ps = (tv in peer_status) ? peer_status[tv] : "-"
        pratio = (o != "nan" && po != "nan" && po != 0) ? o / po : "nan"
        printf "%s\t%s\t%s\t%s\t%d\t%s\t%s\t%s\t%s\t%s\t%.3f\t%.3f\t%.3f\t%.3f\t%s\t%s\t%s\t%s\t%s\t%s\t%.2f\t%.3f\t%.1f\t%.2f\t%.1f\n",
               name, family, size, tv, !(tv in infeasible), status[tv], (tv in console) ? console[tv] : "-",
               o, b, gap, build[tv], start[tv], solve[tv], start[tv] + solve[tv],
               (tv in base_status) ? base_status[tv] : "-", bo, ratio, ps, po, pratio,
               wall, slowest, peak, base_wall, base_peak }
    }' "$2/meta" $( [ -r "$2/peer_res.txt" ] && echo "$2/peer_res.txt" ) "$2/base/figures.txt" "$2/new/console.txt" "$2/new/figures.txt"
}

echo "baseline: spotplan-bench-run --baseline-parallel (one solver thread, no start plan, default strategy; channels side by side in worker processes)"
echo "planner:  spotplan-bench-run (as spotplan plans)"
echo
printf '%-14s %-12s %-17s %12s %12s %7s %6s %6s %12s %7s %12s %7s\n' campaign channel status objective bound gap start solve baseline ratio peer ratio
began=$(date +%s)
for n in "${!names[@]}"; do
  name=${names[$n]} dir=$work/${names[$n]}
  mkdir -p "$dir/new"
  cp "$dir/base/"{config.json,brief.xlsx,buying_conditions.xlsx,plan.xlsx} "$dir/new/"
  run "$dir/base" --baseline-parallel
  run "$dir/new"
  rows_of "$name" "$dir" | tee -a "$rows" | awk -F'\t' '
    function f(v, fmt) { return v == "nan" ? "-" : sprintf(fmt, v) }
    { printf "%-14s %-12s %-17s %12s %12s %7s %6.2f %6.2f %12s %7s %12s %7s\n", $1, $4, $6 ($5 ? "" : "*"),
             f($8, "%.2f"), f($9, "%.2f"), f($10 * 100, "%.2f%%"), $12, $13, f($16, "%.2f"), f($17, "%.4f"),
             f($19, "%.2f"), f($20, "%.4f")
      wall = $21; slowest = $22; peak = $23; bwall = $24; bpeak = $25 }
    END { if (NR) printf "%-14s wall %.2fs (slowest channel %.2fs), peak %.1f MiB; baseline wall %.2fs, peak %.1f MiB\n",
                          "", wall, slowest, peak, bwall, bpeak }'
  if [ "$(awk 'END { print NR }' "$dir/new/figures.txt")" -le 1 ]; then
    echo "  $name: the planner's run gave no figures:"; tail -n 3 "$dir/new/console.txt" "$dir/new/figures.txt" | sed 's/^/    /'
  fi
done
echo "(* a channel without a feasible plan; runs took $(( $(date +%s) - began )) s)"
[ -z "$tsv" ] || cp "$rows" "$tsv"

# ---- per family and the targets -------------------------------------------------------------
awk -F'\t' '
  function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t } }
  function median(list,   a, n) { n = split(list, a, " "); if (!n) return "nan"; sort(a, n); return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
  function worst(list,   a, n, i, w) { n = split(list, a, " "); if (!n) return "nan"; w = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > w + 0) w = a[i]; return w }
  function f(v, fmt) { return v == "nan" ? "-" : sprintf(fmt, v) }
  function verdict(ok) { return ok ? "PASS" : "FAIL" }
  # The first few channels that miss a target, then how many in all.
  function note(list, n, item) { return n <= 8 ? list " " item : list }
  function missed(list, n) { return n ? " (not:" list (n > 8 ? sprintf(" ... %d in all", n) : "") ")" : "" }
  NR == 1 { next }
  {
    fam = $2; if (!(fam in seen)) { seen[fam] = 1; fams[++nf] = fam }
    planned = $8 != "nan"; feasible = $5 + 0
    channels[fam]++; all++
    if ($6 == "Optimal") optimal[fam]++; else if ($6 == "Integer Feasible") intfeas[fam]++; else other[fam]++
    if ($17 != "nan") { ratios[fam] = ratios[fam] " " $17; }
    if ($10 != "nan") gaps[fam] = gaps[fam] " " $10
    times[fam] = times[fam] " " $14
    if (planned && $16 != "nan") { sum_new[fam] += $8; sum_base[fam] += $16 }
    # Targets.
    if (feasible) {
      feasible_n++
      if ($7 == "Success") success_n++; else fails = note(fails, ++fails_n, $1 "/" $4)
      if ($6 == "Optimal") optimal_n++
      if ($10 != "nan" && $10 <= 0.01) within1_n++
      split($3, z, "x")
      if ($3 != "-" && z[2] <= 150 && z[3] <= 42 && z[4] <= 5) {
        small_n++
        if ($10 != "nan" && $10 <= 0.02) within2_n++; else over2 = note(over2, ++over2_n, $1 "/" $4 " " ($10 == "nan" ? "no plan" : sprintf("%.2f%%", $10 * 100)))
      }
    }
    if ($16 != "nan") {
      paired_n++
      if (!planned || $8 > 1.01 * $16 + 1e-6) worse = note(worse, ++worse_n, $1 "/" $4 ($17 == "nan" ? " no plan" : sprintf(" %.4f", $17)))
    }
    if ($3 == "12x150x42x5" && planned && $16 != "nan") { big_new[fam] += $8; big_base[fam] += $16 }
    if ($14 > 31) slow = note(slow, ++slow_n, $1 "/" $4 sprintf(" %.1fs", $14))
    if ($14 > max_time) max_time = $14
    if (!($1 in wall)) { wall[$1] = $21; slowest[$1] = $22; campaigns[++nc] = $1 }
  }
  END {
    print ""
    printf "%-10s %4s %5s %5s %5s  %-17s  %-17s  %-17s  %s\n", "family", "ch", "opt", "feas", "other",
           "ratio med/worst", "gap med/worst", "time med/worst", "sum obj ratio"
    for (i = 1; i <= nf; i++) {
      fam = fams[i]
      printf "%-10s %4d %5d %5d %5d  %8s/%-8s  %8s/%-8s  %7s/%-8s  %s\n", fam, channels[fam], optimal[fam], intfeas[fam], other[fam],
             f(median(ratios[fam]), "%.4f"), f(worst(ratios[fam]), "%.4f"),
             f(median(gaps[fam]) * 100, "%.2f%%"), f(worst(gaps[fam]) * 100, "%.2f%%"),
             f(median(times[fam]), "%.2fs"), f(worst(times[fam]), "%.2fs"),
             (sum_base[fam] > 0 ? sprintf("%.4f", sum_new[fam] / sum_base[fam]) : "-")
    }
    print ""
    print "targets over " all " channels (" feasible_n " with a feasible plan):"
    printf "  %s  every channel with a feasible plan ends Success: %d of %d%s\n", verdict(success_n == feasible_n), success_n, feasible_n, missed(fails, fails_n)
    printf "  %s  >= 95%% Optimal: %.1f%% (%d of %d)\n", verdict(optimal_n >= 0.95 * feasible_n), 100 * optimal_n / (feasible_n ? feasible_n : 1), optimal_n, feasible_n
    printf "  %s  >= 90%% within 1%% of their bound: %.1f%% (%d of %d)\n", verdict(within1_n >= 0.9 * feasible_n), 100 * within1_n / (feasible_n ? feasible_n : 1), within1_n, feasible_n
    printf "  %s  within 2%% of the bound on every channel up to 150x42x5: %d of %d%s\n", verdict(within2_n == small_n), within2_n, small_n, missed(over2, over2_n)
    printf "  %s  objective <= baseline + 1%% on every channel the baseline planned: %d of %d%s\n", verdict(worse_n == 0), paired_n - worse_n, paired_n, missed(worse, worse_n)
    line = ""; ok = 1; any = 0
    for (i = 1; i <= nf; i++) { fam = fams[i]; if (big_base[fam] > 0) { any = 1; r = big_new[fam] / big_base[fam]; line = line sprintf(" %s %.4f", fam, r); if (r > 0.85) ok = 0 } }
    printf "  %s  12x150x42x5: sum of objectives <= 85%% of the baseline'"'"'s:%s\n", any ? verdict(ok) : "n/a ", any ? line : " no such campaign"
    printf "  %s  no channel over 31 s (start + solve): slowest %.2fs%s\n", verdict(slow_n == 0), max_time, missed(slow, slow_n)
    ok = 1; line = ""
    for (i = 1; i <= nc; i++) { c = campaigns[i]; if (wall[c] > slowest[c] + 2) { ok = 0; line = line sprintf(" %s %.2fs > %.2fs + 2", c, wall[c], slowest[c]) } }
    printf "  %s  a campaign'"'"'s wall time <= its slowest channel (build + start + solve) + 2 s%s\n", verdict(ok), line ? ":" line : ""
  }' "$rows"
