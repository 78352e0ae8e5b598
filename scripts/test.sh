#!/usr/bin/env bash
# Installs what the build needs, builds spotplan with its tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs the whole suite.
# The exit status is the suite's.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
SPOTPLAN_WITH_OFFICE=${SPOTPLAN_WITH_OFFICE:-1} "$root/scripts/install-deps.sh"

build="$root/build/test"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPOTPLAN_WERROR=ON -DSPOTPLAN_SANITIZE=ON -DSPOTPLAN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Each fuzz target for a bounded time (FUZZ_SECONDS, default 50), then the
# suite, whose summary closes the output.
"$root/scripts/fuzz.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
