#!/usr/bin/env bash
# Counts how often the Fa-based NNLR models (--fa, --ffa, --faffa) warn that a
# delta sits at 0, on pedigrees whose truth is known, under two binaries:
#   purge     simulated purging (d 0.1, 0.2; delta 2, 4): fitness declines with F
#   nopurge   inbreeding depression without purging (d 0, delta 2)
#   rising    fitness = exp(b*Fa + N(0, 0.1)), b 2 or 4: no decline with F at all
# Each on selfing 0.05, 0.1, 0.2 and pedigree seeds 1..SEEDS, 8 generations of
# 150, quorv --seed=1. A warning on "purge" or "nopurge" is a false alarm; the
# no-purging fit's warning together with a negative no-purging b(F) is a fault.
#
#   bench/rising_warning_counts.sh [WORK_DIR]        # default: a fresh mktemp -d
#
# QUORV_NEW (build/quorv), QUORV_PREV (a second build to compare with, in the
# "prev" and "diff" columns; QUORV_NEW by default), MAKE_PEDIGREE
# (build/bench/make_pedigree), SEEDS (20), JOBS (2). The rising fitness is drawn
# by awk with srand(pedigree seed): the counts hold for mawk 1.3.4.
# Leaves WORK_DIR/records.csv (one line per fit) and prints the counts.
set -eu
JOBS=${JOBS:-2}
source "$(dirname "${BASH_SOURCE[0]}")/count_setup.sh" "$@"

# make_fitness_rise_with_fa DIR B SEED: ped.csv's fitness becomes exp(B*Fa + noise),
# Fa from the g file of --d=0, noise by Box-Muller with sd 0.1.
make_fitness_rise_with_fa() {
  local dir=$1 b=$2 seed=$3
  (cd "$dir" && "$QUORV_NEW" --d=0 base.csv >/dev/null 2>&1)
  awk -F, -v b="$b" -v sd=0.1 -v s="$seed" 'BEGIN { srand(s); OFS = "," }
    NR == FNR { if (FNR > 1) fa[$1] = $5; next }
    FNR == 1 { print; next }
    { u1 = rand(); while (u1 <= 0) u1 = rand(); u2 = rand()
      z = sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2)
      $4 = sprintf("%.6g", exp(b * fa[$1] + sd * z)); print }' \
    "$dir/base_g(0).csv" "$dir/base.csv" >"$dir/ped.csv"
}

# fit_pedigree CASE D DELTA SELFING B SEED: one pedigree, every model, both
# binaries; writes its lines of records to the pedigree's folder.
fit_pedigree() {
  local case=$1 d=$2 delta=$3 selfing=$4 b=$5 seed=$6
  local dir="$WORK/$case/d${d}_delta${delta}_s${selfing}_b${b}/seed$seed"
  local bin quorv model out status old new rows same
  mkdir -p "$dir"
  if [ "$case" = rising ]; then
    "$MAKE_PEDIGREE" --generations=8 --size=150 --selfing="$selfing" --d="$d" \
      --delta="$delta" --seed="$seed" --output="$dir/base.csv" 2>/dev/null
    make_fitness_rise_with_fa "$dir" "$b" "$seed"
  else
    "$MAKE_PEDIGREE" --generations=8 --size=150 --selfing="$selfing" --d="$d" \
      --delta="$delta" --seed="$seed" --output="$dir/ped.csv" 2>/dev/null
  fi
  : >"$dir/records.csv"
  for model in fa ffa faffa; do
    for bin in new prev; do
      [ $bin = new ] && quorv=$QUORV_NEW || quorv=$QUORV_PREV
      out="$dir/$bin"
      mkdir -p "$out"
      status=0
      "$quorv" --$model --seed=1 --output="$out" "$dir/ped.csv" \
        >"$out/$model.out" 2>"$out/$model.err" || status=$?
      old=$(grep -c "^Warning: pedigree ped: delta sits at 0" "$out/$model.err" || true)
      new=$(grep -c "^Warning: pedigree ped: the no-purging fit's delta sits at 0" \
        "$out/$model.err" || true)
      # model row b(F), no-purging row b(F), model row p-value
      rows=$(awk -F, 'FNR == 2 { mb = $9; p = $6 } FNR == 3 { nb = $9 }
        END { print mb "," nb "," p }' "$out/ped_${model}_nnlr.csv" 2>/dev/null || echo ",,")
      same=
      if [ $bin = prev ]; then
        cmp -s "$dir/new/ped_${model}_nnlr.csv" "$out/ped_${model}_nnlr.csv" &&
          cmp -s "$dir/new/$model.out" "$out/$model.out" && same=1 || same=0
      fi
      echo "$case,$d,$delta,$selfing,$b,$seed,$model,$bin,$status,$old,$new,$rows,$same" \
        >>"$dir/records.csv"
    done
  done
}
export -f fit_pedigree make_fitness_rise_with_fa

settings() {
  local seed selfing d delta b
  for seed in $(seq 1 "$SEEDS"); do
    for selfing in 0.05 0.1 0.2; do
      for d in 0.1 0.2; do
        for delta in 2 4; do echo "purge $d $delta $selfing - $seed"; done
      done
      echo "nopurge 0 2 $selfing - $seed"
      for b in 2 4; do echo "rising 0.2 2 $selfing $b $seed"; done
    done
  done
}
settings | xargs -P "$JOBS" -L 1 bash -c 'fit_pedigree "$@"' _

{
  echo "case,d,delta,selfing,b,seed,model,binary,status,old_warning,new_warning,model_bF,nopurge_bF,p,same_as_new"
  find "$WORK" -name records.csv -path '*/seed*' -exec cat {} + |
    sort -t, -k1,1 -k2,2g -k3,3g -k4,4g -k5,5 -k7,7 -k6,6n -k8,8
} >"$WORK/records.csv"

# Counts per setting and model. np<0: the no-purging b(F) is below 0.
awk -F, 'NR > 1 {
    key = $1 " d=" $2 " delta=" $3 " self=" $4 ($5 == "-" ? "" : " b=" $5) " " $7
    if (!(key in n)) order[++keys] = key
    if ($8 == "new") {
      n[key]++; np_neg = ($13 + 0 < 0)
      if ($9 != 0) failed[key]++
      if ($10 || $11) any[key]++
      if ($11 && !$10) newonly[key]++
      if ($11 && !$10 && np_neg) newonly_neg[key]++
      if ($10 && !$11) oldonly[key]++
      if ($10 && $11) both[key]++
      if (!$10 && !$11) { none[key]++; pnone[key] = pnone[key] " " $14 }
      if (np_neg) neg[key]++
      if ($11 && np_neg) fault[++faults] = $0
    } else {
      if ($10 || $11) prev_any[key]++
      if (!$10 && !$11) prev_pnone[key] = prev_pnone[key] " " $14
      if ($12 != "" && !$15) differ[key]++
    }
  }
  END {
    printf "%-44s %3s | %4s %5s %5s %5s %5s %5s %5s | %4s %4s\n", "setting model", "n",
      "any", "new", "new&<0", "old", "both", "none", "np<0", "prev", "diff"
    for (i = 1; i <= keys; i++) {
      k = order[i]
      printf "%-44s %3d | %4d %5d %6d %5d %5d %5d %5d | %4d %4d%s\n", k, n[k], any[k],
        newonly[k], newonly_neg[k], oldonly[k], both[k], none[k], neg[k], prev_any[k],
        differ[k], failed[k] ? "  FAILED RUNS " failed[k] : ""
    }
    print "\nmodel-row p-values of the unwarned fits, rising fitness (new | prev):"
    for (i = 1; i <= keys; i++) if (order[i] ~ /^rising/)
      printf "%-44s%s |%s\n", order[i], pnone[order[i]], prev_pnone[order[i]]
    print "\nfaults (the no-purging warning with a no-purging b(F) below 0): " faults + 0
    for (i = 1; i <= faults; i++) print fault[i]
  }' "$WORK/records.csv"
