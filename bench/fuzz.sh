#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for a
# bounded time, one after the other, at the lowest priority.
#
#   bench/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Targets: settings_file command_line pedigree lr nnlr (all by default); 600 s
# each by default. Every target first replays its seeds and the regression
# inputs of earlier findings. The seeds of tests/fuzz/corpus/ stay as they are:
# the growing corpus lives in build-fuzz/corpus/, findings in
# build-fuzz/findings/<target>/. Exits non-zero when any target found a crash,
# a sanitizer report, a leak or a hang.
set -uo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${1:-600}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(settings_file command_line pedigree lr nnlr)
BUILD="$ROOT/build-fuzz"

# The longest input of each target: the analyses are meant for small pedigrees.
max_len() {
  case $1 in
    lr | nnlr) echo 2048 ;;
    pedigree) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

CXX=${CXX:-clang++} cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORV_FUZZ=ON -DQUORV_TESTS=OFF -DQUORV_BENCH=OFF >/dev/null || exit 1
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null || exit 1

export UBSAN_OPTIONS=print_stacktrace=1
status=0
for target in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$target"
  findings="$BUILD/findings/$target"
  mkdir -p "$corpus" "$findings"
  cp -n "$ROOT/tests/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null
  seeds=("$corpus")
  [ -d "$ROOT/tests/fuzz/regressions/$target" ] && seeds+=("$ROOT/tests/fuzz/regressions/$target")
  echo "== $target: ${SECONDS_EACH}s"
  # stdout closed (-close_fd_mask=1): the gene drop's progress line is noise here.
  nice -n 19 "$BUILD/tests/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" \
    -max_len="$(max_len "$target")" -timeout=20 -rss_limit_mb=2048 -close_fd_mask=1 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${seeds[@]}" \
    >"$BUILD/findings/$target.log" 2>&1
  rc=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^#[0-9]+ +DONE' \
    "$BUILD/findings/$target.log" | tail -3
  if [ $rc -ne 0 ]; then
    status=1
    echo "FINDING in $target (exit $rc): see $BUILD/findings/$target.log"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$BUILD/findings/$target.log" | head -5
  fi
done
exit $status
