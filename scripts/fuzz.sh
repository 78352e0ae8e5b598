#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time from its seed
# corpus in fuzz/corpus. Exits non-zero when a target finds a crash, a leak,
# a timeout or a memory blow-up; the input that did it is kept under
# build/fuzz/artifacts.
#
#   scripts/fuzz.sh                 every target, FUZZ_SECONDS (default 50) each
#   scripts/fuzz.sh fuzz_sheet      only the named targets
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds=${FUZZ_SECONDS:-50}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_xlsx fuzz_sheet fuzz_config fuzz_air_time fuzz_allowed_days)
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPOTPLAN_FUZZ=ON -DSPOTPLAN_TESTS=OFF -DSPOTPLAN_BENCH=OFF -DSPOTPLAN_TOOLS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  work="$build/corpus/$t"   # grows across runs; the seeds in the repository stay as they are
  mkdir -p "$work"
  echo "== $t: ${seconds}s"
  if ! "$build/fuzz/$t" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -max_len=200000 -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$t-" >"$build/$t.log" 2>&1; then
    echo "$t FAILED (log: $build/$t.log)" >&2
    tail -n 60 "$build/$t.log" >&2
    status=1
  else
    grep -E "^stat::number_of_executed_units|^Done" "$build/$t.log" || true
  fi
done
exit $status
