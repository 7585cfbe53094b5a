#!/usr/bin/env bash
# Sets up a fresh machine, builds the tool alone (no tests, no benchmarks) and
# runs the analyses of the bundled example.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$ROOT/scripts/setup.sh" tool

OUT="$ROOT/demo-output"
mkdir -p "$OUT"
cd "$ROOT"
echo "Default analysis (NNLR, model IP) of examples/example.csv:"
build/quorv --seed=2026 --verbose --save-db --output="$OUT" examples/example.csv
echo
echo "LR analysis of the same pedigree:"
build/quorv --lr --seed=2026 --verbose --output="$OUT" examples/example.csv
for table in "$OUT/example_ip_nnlr.csv" "$OUT/example_ip_lr.csv"; do
  echo
  echo "$table:"
  cat "$table"
done
echo
echo "All results (results tables and the pedigree database) are in $OUT/"
