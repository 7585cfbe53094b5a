#!/usr/bin/env bash
# Installs what the build needs (Debian packages) and builds Quorv in build/.
#   scripts/setup.sh        everything test.sh runs: the tool, the tests, the
#                           benchmarks, and the toolchain of the fuzz targets
#   scripts/setup.sh tool   the tool alone, with only what it needs (demo.sh)
# Safe to run again.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

TOOL_PACKAGES=(cmake g++ make libgsl-dev libboost-math-dev)
# GoogleTest builds the tests; clang and its runtime build the fuzz targets
# (libFuzzer) that test.sh smoke-runs.
TEST_PACKAGES=(libgtest-dev googletest clang libclang-rt-14-dev)
case "${1:-all}" in
  tool)
    PACKAGES=("${TOOL_PACKAGES[@]}")
    CONFIGURE=(-DQUORV_TESTS=OFF -DQUORV_BENCH=OFF)
    BUILD=(--target quorv) ;;
  all)
    PACKAGES=("${TOOL_PACKAGES[@]}" "${TEST_PACKAGES[@]}")
    CONFIGURE=(-DQUORV_TESTS=ON -DQUORV_BENCH=ON)
    BUILD=() ;;
  *) echo "usage: scripts/setup.sh [tool]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${PACKAGES[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

JOBS=$(nproc 2>/dev/null || echo 2)
cmake -S "$ROOT" -B "$ROOT/build" -DCMAKE_BUILD_TYPE=Release "${CONFIGURE[@]}" >/dev/null
cmake --build "$ROOT/build" -j "$JOBS" ${BUILD[@]+"${BUILD[@]}"}
