#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests in three builds:
# optimised (everything), AddressSanitizer + UndefinedBehaviorSanitizer
# (everything) and ThreadSanitizer (only the areas that run threads; the
# build configures nothing else). Uses Ninja and ccache when the machine has
# them. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
status=0

common=()
if command -v ninja >/dev/null 2>&1; then common+=(-G Ninja); fi
if command -v ccache >/dev/null 2>&1; then
  common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Lets ccache cache the sources that use a precompiled header.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

# Each stage line gives the seconds since the start, for the CI budget.
run_build() {
  local name=$1; shift
  echo "=== build: $name (at ${SECONDS} s)"
  cmake -S . -B "build/$name" "${common[@]}" "$@" >/dev/null
  cmake --build "build/$name" -j"$jobs"
  echo "=== tests: $name (at ${SECONDS} s)"
  (cd "build/$name" && ctest -j"$jobs" --output-on-failure) || status=1
}

# Each test program runs as a few GoogleTest shards instead of one process
# per test case: a sanitized process takes about a second to start, which
# one process per case would pay some 350 times.
common+=(-DHALVERN_TEST_SHARDS=$((2 * jobs)))

run_build release -DCMAKE_BUILD_TYPE=Release
# The sanitizer builds favour compile time: -O1 keeps them fast enough to
# run, and minimal debug information is enough for their reports.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1")
run_build asan "${sanitizer_flags[@]}" -DHALVERN_SANITIZE=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_build tsan "${sanitizer_flags[@]}" -DHALVERN_TSAN=ON

# Every fuzz target for a short run, so that all keep building and running;
# a finding fails the script.
echo "=== fuzz smoke (at ${SECONDS} s)"
scripts/fuzz.sh 20 || status=1
echo "=== done (at ${SECONDS} s)"

exit $status
