#!/usr/bin/env bash
# Sets up a fresh machine, builds Quorv and runs the analysis on the bundled example.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$ROOT/scripts/setup.sh"

OUT="$ROOT/demo-output"
mkdir -p "$OUT"
cd "$ROOT"
build/quorv --d=0.25 --genedrop=10000 --seed=2026 --output="$OUT" examples/example.csv
echo
echo "Purged inbreeding coefficients of examples/example.csv (d = 0.25) are in:"
ls -1 "$OUT"/*.csv
