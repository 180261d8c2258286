#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in three builds:
# optimised, AddressSanitizer + UndefinedBehaviorSanitizer, and
# ThreadSanitizer (the threaded tests). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
status=0

run_build() {
  local name=$1; shift
  echo "=== build: $name"
  cmake -S . -B "build/$name" "$@" >/dev/null
  cmake --build "build/$name" -j"$jobs"
  echo "=== tests: $name"
  (cd "build/$name" && ctest -j"$jobs" --output-on-failure) || status=1
}

run_build release -DCMAKE_BUILD_TYPE=Release
# The sanitizer builds favour compile time: -O1 keeps them fast enough to
# run, and minimal debug information is enough for their reports.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1")
run_build asan "${sanitizer_flags[@]}" -DHALVERN_SANITIZE=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_build tsan "${sanitizer_flags[@]}" -DHALVERN_TSAN=ON

exit $status
