#!/usr/bin/env bash
# Times `quorv --lr` over pedigree lists of 5 000 and 10 000 small pedigrees
# (one generated pedigree of 40 individuals under every name), so that what
# grows with the list shows as the ratio of the two times: about 2 when every
# pedigree costs the same, whatever the length of the table.
#
#   bench/bench_list.sh [BUILD_DIR] [RUNS]     # defaults: build, 3
#
# QUORV=/path/to/quorv times another binary on the same lists. Each list is
# run RUNS times; the median is reported. Every run's table is checked: the
# header, then two rows per pedigree with each name once, in list order.
set -eu
BUILD=$(readlink -f "${1:-build}")
RUNS=${2:-3}
QUORV=$(readlink -f "${QUORV:-$BUILD/quorv}")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

"$BUILD/bench/make_pedigree" --generations=4 --size=10 --seed=1 --extra=0 \
  --output=ped.csv >/dev/null 2>&1
PED=$(<ped.csv)

# median_seconds N: the median wall time of RUNS runs over the list of N.
median_seconds() {
  local n=$1 dir="list$1" times=() i start end
  mkdir -p "$dir"
  # printf is a builtin: no process per file.
  for ((i = 1; i <= n; i++)); do printf '%s\n' "$PED" >"$dir/p$i.csv"; done
  seq -f 'p%.0f' 1 "$n" >"$dir/list.txt"
  for ((i = 0; i < RUNS; i++)); do
    rm -f "$dir/list_ip_lr.csv"
    start=$(date +%s.%N)
    "$QUORV" --lr --seed=1 --output="$dir" "$dir/list.txt" >/dev/null
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc)")
    if [ "$(cut -d, -f1 "$dir/list_ip_lr.csv" | sed 1d | grep .)" != "$(cat "$dir/list.txt")" ] ||
       [ "$(wc -l <"$dir/list_ip_lr.csv")" -ne $((2 * n + 1)) ]; then
      echo "the table of the list of $n is not one pedigree after the other" >&2
      exit 1
    fi
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((RUNS + 1) / 2))p"
}

small=$(median_seconds 5000)
large=$(median_seconds 10000)
printf 'quorv --lr, list of  5 000 pedigrees: %.2f s (median of %d)\n' "$small" "$RUNS"
printf 'quorv --lr, list of 10 000 pedigrees: %.2f s (median of %d)\n' "$large" "$RUNS"
printf 'ratio 10 000 / 5 000: %.2f (target: below 2.3)\n' "$(echo "$large / $small" | bc -l)"
