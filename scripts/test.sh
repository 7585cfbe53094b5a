#!/usr/bin/env bash
# Sets up a fresh machine, builds Quorv and runs every test: in the normal
# build, then again in a build under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), then a short run of every fuzz target.
# The last line says that everything passed, or which stage failed.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
STAGE="setup and build (scripts/setup.sh)"
trap 'status=$?; if [ $status -eq 0 ]; then echo "All passed: the tests, the tests under the sanitizers and the fuzz smoke run."
      else echo "FAILED at stage: $STAGE (exit status $status)."; fi' EXIT
bash "$ROOT/scripts/setup.sh"
JOBS=$(nproc 2>/dev/null || echo 2)
STAGE="tests (build/)"
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"

# Any sanitizer report ends the process with a failing status, which fails the
# test that ran it; leaks are reported when a process ends.
STAGE="sanitizer build (build-asan/)"
cmake -S "$ROOT" -B "$ROOT/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORV_SANITIZE=ON -DQUORV_BENCH=OFF >/dev/null
cmake --build "$ROOT/build-asan" -j "$JOBS"
STAGE="tests under the sanitizers (build-asan/)"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$ROOT/build-asan" --output-on-failure -j "$JOBS"

# A smoke run of the fuzz targets: their seeds, earlier findings, and a few
# seconds of fuzzing each.
STAGE="fuzz smoke run (bench/fuzz.sh)"
bash "$ROOT/bench/fuzz.sh" 8
