#!/usr/bin/env bash
# Counts two warnings on pedigrees whose truth is known, under two binaries:
#  rising  LR's rising-fit warning of the Fa-based models (--lr with --fa,
#          --ffa, --faffa), no factors (the "factor" fits count NNLR's too):
#            purge    simulated purging (d 0.1, 0.2; delta 2, 4)
#            nopurge  inbreeding depression without purging (d 0, delta 2)
#            flat     no effect of F (delta 0)
#            rising   fitness = exp(b*Fa + N(0, 0.1)), b 2 or 4
#  factor  the warning of a factor whose b times its base mean moves ln w0
#          by more than 0.01, with the warning of a mean beyond 0.1 SD beside
#          it; sex (0/1, effect 2 on ln w, so b*SD = 1) recoded as
#            centred  sex less its mean over the base individuals
#            near     the same plus 0.09 of its SD there
#          on fitness shapes purge (d 0.2, delta 2), nopurge (d 0, delta 2),
#          flat (delta 0), rising (exp(2*Fa + 2*sex + N(0, 0.1))), fitted by
#          --lr, --lr --fa, NNLR (IP) and --fa; and 0/1 survival (purge and
#          nopurge: survival 0.85 * w / exp(2), at most 1), NNLR only (LR
#          refuses 0/1 survival).
# Each on selfing 0.05, 0.1, 0.2 and pedigree seeds 1..SEEDS, 8 generations of
# 150, quorv --seed=1. A rising warning on purge or nopurge, or a factor
# warning on a centred factor, is a false alarm.
#
#   bench/lr_factor_warning_counts.sh [WORK_DIR]     # default: a fresh mktemp -d
#
# QUORV_NEW (build/quorv), QUORV_PREV (a second build whose tables and stdout
# are compared, "diff" column; QUORV_NEW by default), MAKE_PEDIGREE
# (build/bench/make_pedigree), SEEDS (20), JOBS (3). The rising fitness and
# survival are drawn by awk with srand(pedigree seed): the counts hold for mawk
# 1.3.4. Leaves WORK_DIR/records.csv (one line per fit) and prints the counts.
set -eu
JOBS=${JOBS:-3}
source "$(dirname "${BASH_SOURCE[0]}")/count_setup.sh" "$@"

# fit DIR FILE RUN OPTIONS...: one fit under both binaries; prints
# "status,rising warnings,effect warnings,mean warnings,no-purging b(F),p,same".
fit() {
  local dir=$1 file=$2 run=$3 bin quorv out status rising effect mean rows same=
  shift 3
  for bin in new prev; do
    [ $bin = new ] && quorv=$QUORV_NEW || quorv=$QUORV_PREV
    out="$dir/$bin/$run"
    mkdir -p "$out"
    status=0
    "$quorv" --seed=1 --output="$out/" "$@" "$dir/$file" >"$out/stdout" 2>"$out/stderr" ||
      status=$?
    if [ $bin = prev ]; then
      cmp -s "$dir/new/$run/stdout" "$out/stdout" &&
        diff -q <(cat "$dir/new/$run/"*.csv 2>/dev/null) <(cat "$out/"*.csv 2>/dev/null) \
          >/dev/null && same=1 || same=0
      continue
    fi
    # the rising-fit warning, LR's or NNLR's
    rising=$(grep -c " a rise of fitness with inbreeding, not purging" "$out/stderr" || true)
    effect=$(grep -c "times that mean is .*, beyond 0.01 in ln w0" "$out/stderr" || true)
    mean=$(grep -c ", not 0, over the individuals with F = 0 and Fa = 0" "$out/stderr" || true)
    # the no-purging row's b(F) and the model row's p-value, by header
    rows=$(awk -F, 'FNR == 1 { for (i = 1; i <= NF; i++) { if (($i == "b(F)" || $i == "b(g)") && !f) f = i
             if ($i == "p-value (bootstrap)") p = i } next }
           $2 == "No purging model" { nb = $f } FNR == 2 && $2 != "No purging model" { pv = $p }
           END { print nb "," pv }' < <(cat "$out/"*_lr.csv "$out/"*_nnlr.csv 2>/dev/null))
  done
  echo "$status,$rising,$effect,$mean,$rows,$same"
}

# rise_with_fa DIR B EXTRA SEED: base.csv's fitness becomes
# exp(B*Fa + EXTRA + N(0, 0.1)) in ped.csv, EXTRA an awk expression of the row.
rise_with_fa() {
  local dir=$1 b=$2 extra=$3 seed=$4
  awk -F, -v b="$b" -v s="$seed" "BEGIN { srand(s); OFS = \",\" }
    NR == FNR { if (FNR > 1) fa[\$1] = \$5; next }
    FNR == 1 { print; next }
    { u1 = rand(); while (u1 <= 0) u1 = rand(); u2 = rand()
      z = sqrt(-2 * log(u1)) * cos(6.283185307179586 * u2)
      \$4 = sprintf(\"%.6g\", exp(b * fa[\$1] + $extra + 0.1 * z)); print }" \
    "$dir/base_g(0).csv" "$dir/base.csv" >"$dir/ped.csv"
}

# recode DIR IN OUT SHIFT: IN with sex less its mean over the base individuals
# (a fitness, F = 0 and Fa = 0), plus SHIFT of its SD there.
recode() {
  local dir=$1
  awk -F, -v OFS=, -v shift="$4" 'NR == FNR { if (FNR > 1) base[$1] = ($2 == 0 && $5 == 0); next }
    FNR == 1 { head = $0; next }
    { row[FNR] = $0; if (base[$1] && $4 != "NA") { n++; s += $5; ss += $5 * $5 } }
    END { m = s / n; c = m - shift * sqrt((ss - n * m * m) / (n - 1)); print head
      for (r = 2; r <= FNR; r++) { $0 = row[r]; $5 = sprintf("%.6g", $5 - c); print } }' \
    "$dir/base_g(0).csv" "$dir/$2" >"$dir/$3"
}

# make DIR D DELTA SELFING SEED B_SEX: base.csv and its g file at d = 0.
make() {
  local dir=$1
  mkdir -p "$dir"
  "$MAKE_PEDIGREE" --generations=8 --size=150 --selfing="$4" --d="$2" --delta="$3" \
    --b-sex="$6" --seed="$5" --output="$dir/base.csv" 2>/dev/null
  (cd "$dir" && "$QUORV_NEW" --d=0 base.csv >/dev/null 2>&1)
}

# rising_case CASE D DELTA SELFING B SEED
rising_case() {
  local case=$1 d=$2 delta=$3 selfing=$4 b=$5 seed=$6 model
  local dir="$WORK/rising/${case}_d${d}_delta${delta}_s${selfing}_b${b}/seed$seed"
  make "$dir" "$d" "$delta" "$selfing" "$seed" 0
  if [ "$case" = rising ]; then rise_with_fa "$dir" "$b" 0 "$seed"; else cp "$dir/base.csv" "$dir/ped.csv"; fi
  for model in fa ffa faffa; do
    echo "rising,$case,$d,$delta,$selfing,$b,$seed,-,lr-$model,$(fit "$dir" ped.csv "lr-$model" --lr --$model)"
  done >"$dir/records.csv"
}

# factor_case CASE SELFING SEED
factor_case() {
  local case=$1 selfing=$2 seed=$3 d=0.2 delta=2 coding file run
  local dir="$WORK/factor/${case}_s${selfing}/seed$seed"
  case $case in nopurge | survnopurge) d=0 ;; flat) delta=0 ;; esac
  make "$dir" "$d" "$delta" "$selfing" "$seed" 2
  case $case in
    rising) rise_with_fa "$dir" 2 "2 * \$5" "$seed" ;;
    surv*) awk -F, -v OFS=, -v s="$seed" 'BEGIN { srand(s) } FNR == 1 { print; next }
             { p = 0.85 * $4 / exp(2); $4 = (rand() < p) ? 1 : 0; print }' \
             "$dir/base.csv" >"$dir/ped.csv" ;;
    *) cp "$dir/base.csv" "$dir/ped.csv" ;;
  esac
  recode "$dir" ped.csv centred.csv 0
  recode "$dir" ped.csv near.csv 0.09
  for coding in centred near; do
    for run in lr-ip lr-fa nnlr-ip nnlr-fa; do
      [[ $case == surv* && $run == lr-* ]] && continue
      local options=(--factor.cols=5 --factor.names=sex)
      [[ $run == lr-* ]] && options+=(--lr)
      [[ $run == *-fa ]] && options+=(--fa)
      echo "factor,$case,$d,$delta,$selfing,-,$seed,$coding,$run,$(fit "$dir" $coding.csv "$coding-$run" "${options[@]}")"
    done
  done >"$dir/records.csv"
}
export -f fit rise_with_fa recode make rising_case factor_case

settings() {
  local seed selfing d delta b case
  for seed in $(seq 1 "$SEEDS"); do
    for selfing in 0.05 0.1 0.2; do
      for d in 0.1 0.2; do
        for delta in 2 4; do echo "rising_case purge $d $delta $selfing - $seed"; done
      done
      echo "rising_case nopurge 0 2 $selfing - $seed"
      echo "rising_case flat 0 0 $selfing - $seed"
      for b in 2 4; do echo "rising_case rising 0.2 2 $selfing $b $seed"; done
      for case in purge nopurge flat rising survpurge survnopurge; do
        echo "factor_case $case $selfing $seed"
      done
    done
  done
}
settings | xargs -P "$JOBS" -L 1 bash -c '"$@"' _

{
  echo "kind,case,d,delta,selfing,b,seed,coding,run,status,rising_warning,effect_warning,mean_warning,nopurge_bF,p,same_as_prev"
  find "$WORK" -name records.csv -path '*/seed*' -exec cat {} + | sort -t, -k1,1 -k2,2 -k3,3g -k4,4g -k6,6 -k8,8 -k9,9 -k5,5g -k7,7n
} >"$WORK/records.csv"

awk -F, 'NR > 1 {
    key = $1 " " $2 ($1 == "rising" ? " d=" $3 " delta=" $4 ($6 == "-" ? "" : " b=" $6) : " " $8) " " $9
    if (!(key in n)) order[++keys] = key
    n[key]++
    if ($10 != 0) failed[key]++
    rising[key] += $11 > 0; effect[key] += $12 > 0; mean[key] += $13 > 0
    if ($14 != "" && $14 + 0 >= 0) np[key]++
    if ($15 != "" && $15 + 0 < 0.05) sig[key]++
    if ($16 == 0) differ[key]++
  }
  END {
    printf "%-40s %3s | %6s %6s %6s | %5s %5s | %4s\n", "kind case setting run", "n",
      "rising", "effect", "mean", "np>=0", "p<.05", "diff"
    for (i = 1; i <= keys; i++) {
      k = order[i]
      printf "%-40s %3d | %6d %6d %6d | %5d %5d | %4d%s\n", k, n[k], rising[k], effect[k],
        mean[k], np[k], sig[k], differ[k], failed[k] ? "  FAILED RUNS " failed[k] : ""
    }
  }' "$WORK/records.csv"
