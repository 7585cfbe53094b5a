#!/usr/bin/env bash
# Sets up a fresh machine, builds Quorv and runs every test.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
JOBS=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"
