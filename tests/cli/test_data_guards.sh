# Data that no fit can use, refused before anything of the pedigree is
# written: a fitness that does not vary and a w0 of 0 or below under NNLR; no
# negative zero in any cell; and the warnings for a factor that is not centred
# over the individuals that set w0, by its mean or by its fitted effect there.
source "$(dirname "$0")/lib.sh"
cp "$FIXTURES/pedigrees/small_lr.csv" small.csv

# F and Ballou's Fa of every row of small.csv, from the g file at d = 0.
"$QUORV" --d=0 small.csv >/dev/null || fail "g file of small.csv"
# derive NAME AWK: small.csv with each data row rewritten by AWK, which sees
# the row's F and Fa as F and Fa.
derive() {
  awk -F, -v OFS=, "NR == FNR { f[FNR] = \$2; fa[FNR] = \$5; next }
    FNR == 1 { print; next } { F = f[FNR]; Fa = fa[FNR]; $2; print }" "small_g(0).csv" small.csv >"$1"
}
derive flat.csv 'if ($4 != "NA") $4 = 2'
# One fitness of 0 among the 2s: NNLR keeps it, LR leaves it out.
derive flat_but_zero.csv 'if ($4 != "NA") $4 = (FNR == 40 ? 0 : 2)'
# Fitness rising with F: delta's best value is its bound 0.
derive rising.csv 'if ($4 != "NA") $4 = sprintf("%.6g", (1 + F) * (1 + 0.05 * sin(FNR)))'
# sex less its mean over the individuals with a fitness, F = 0 and Fa = 0.
SEX_MEAN=$(awk -F, 'NR == FNR { f[FNR] = $2; fa[FNR] = $5; next }
  FNR > 1 && $4 != "NA" && f[FNR] == 0 && fa[FNR] == 0 { s += $5; n++ }
  END { printf "%.17g", s / n }' "small_g(0).csv" small.csv)
derive centred.csv "\$5 = sprintf(\"%.17g\", \$5 - $SEX_MEAN)"
# near.csv: sex at a base mean of 0.04 (0.08 of its SD there) with a strong
# effect on fitness, exp(1.5 sex): ln w0 moves by about 0.06.
derive near.csv "\$5 = sprintf(\"%.6g\", \$5 - $SEX_MEAN + 0.04)
  if (\$4 != \"NA\") \$4 = sprintf(\"%.6g\", \$4 * exp(1.5 * \$5))"
# nearcentred.csv: the same fitness, sex centred.
paste -d, <(cut -d, -f1-4 near.csv) <(cut -d, -f5- centred.csv) >nearcentred.csv

# rows_of NAME: the data rows of the results table NAME, 0 when it is absent.
rows_of() { if [ -f "$1" ]; then echo $(($(wc -l <"$1") - 1)); else echo 0; fi; }

# --- refused: the common fatal form, or LR's t report; no row written -------------
T_REPORT="$RULE"$'\n'"EXCEPTION ERROR: Imposible to calculate t-student. No variation in β(0) factor."$'\n'"$RULE"$'\n'
FLAT="No variation for fitness (W): every individual in the analysis has the fitness 2"
w0_refusal() { echo "Cannot fit the NNLR model: the w0 given (\"$1\") is not a positive number (give a positive w0)"; }
printf 'W0=-1\n' >w0_setting.txt

# sex_warning PEDIGREE CONSEQUENCE: the warning on the 0/1 factor sex, not
# centred over the base individuals of small.csv and the files derived from it.
sex_warning() {
  echo "Warning: the factor sex of the pedigree $1 has a mean of 0.408163, not 0, over the individuals with F = 0 and Fa = 0 that set w0, so w0 is not the fitness at sex = 0, and $2: centre sex (subtract its mean over those individuals) or estimate w0 with --w0=b (NNLR) and a --max-w0 above the data's w0."
}
FA_ABSORBS="the Fa-based terms can absorb the difference and show purging that is not there"
IP_BIASED="with no Fa-based term to absorb the difference the estimates of d, delta and the coefficients are biased"

# kind | message (t: the standard error) | table | options and pedigree
while IFS='|' read -r kind message table args; do
  [ -z "$kind" ] && continue
  read -r -a argv <<<"$args"
  rm -f ./*_nnlr.csv ./*_lr.csv
  case $kind in
    fatal) expect_fatal "$message" "${argv[@]}" ;;
    t)
      run_quorv "${argv[@]}"
      check "status of: $args" "$RC" 255
      check "stdout of: $args" "$OUT" "$T_REPORT"
      check "stderr of: $args" "$ERR" "${message:+$message$'\n'}" ;;
    runs)
      run_quorv "${argv[@]}"
      check "status of: $args" "$RC" 0 ;;
  esac
  check "rows of $table after: $args" "$(rows_of "$table")" "$([ "$kind" = runs ] && echo 2 || echo 0)"
  [ "$kind" = runs ] || check "no database after: $args" "$(ls ./*_data_* 2>/dev/null)" ""
done <<EOF
fatal|$FLAT|flat_ip_nnlr.csv|--save-db flat.csv
fatal|$FLAT|flat_faffa_nnlr.csv|--faffa --maternal --factor.cols=5 --factor.names=sex flat.csv
fatal|$FLAT|flat_ip_nnlr.csv|--w0=b --nruns=2 flat.csv
runs||flat_but_zero_ip_nnlr.csv|--seed=1 flat_but_zero.csv
t||flat_ip_lr.csv|--lr --save-db flat.csv
t||flat_ip_lr.csv|--lr flat_but_zero.csv
t||flat_ip_lr.csv|--lr --w0=1 flat.csv
t||flat_ip_lr.csv|--lr --delta=1 flat.csv
t|$(sex_warning flat "$IP_BIASED")|flat_ip_lr.csv|--lr --delta=1 --factor.cols=5 --factor.names=sex flat.csv
t||flat_fa_lr.csv|--lr --fa flat.csv
t||flat_ip_lr.csv|--lr --delta=s flat.csv
fatal|$(w0_refusal 0)|small_ip_nnlr.csv|--w0=0 small.csv
fatal|$(w0_refusal "")|small_ip_nnlr.csv|--w0= small.csv
fatal|$(w0_refusal -1)|small_ip_nnlr.csv|--w0=-1 small.csv
fatal|$(w0_refusal -0)|small_fa_nnlr.csv|--fa --w0=-0 small.csv
fatal|$(w0_refusal -1)|small_ip_nnlr.csv|--config=w0_setting.txt small.csv
runs||small_ip_nnlr.csv|--seed=1 --w0=0.5 small.csv
EOF

# --- no negative zero: delta 0 is written 0 in its minus-delta cells ---------------
for args in "--save-db" "--delta=s" "--lr --save-db" "--factor.cols=5 --factor.names=sex --save-db"; do
  read -r -a argv <<<"$args"
  rm -f ./rising_*
  run_quorv --seed=2 --verbose "${argv[@]}" rising.csv
  check "status of $args" "$RC" 0
  negative_zeros=$(cat rising_*.csv | tr ',\t' '\n\n' | grep -cE '^-0$|^-0 ')
  check "no -0 cell with $args" "$negative_zeros" 0
  check "no -0 in the summary with $args" "$(grep -cE '= -0( |$)' <<<"$OUT")" 0
done
check "delta at its bound, so the b(g) cell is 0" "$(sed -n 2p rising_ip_nnlr.csv | cut -d, -f9)" 0

# --- the uncentred factor warning ----------------------------------------------------
SEX_WARNING=$(sex_warning small "$FA_ABSORBS")
IP_SEX_WARNING=$(sex_warning small "$IP_BIASED")
# warning (Fa-based), ip_warning or none | options and pedigree
while IFS='|' read -r expected args; do
  read -r -a argv <<<"$args"
  run_quorv --seed=1 "${argv[@]}"
  check "status of: $args" "$RC" 0
  check "stdout of: $args" "$OUT" "$FINISH"
  case $expected in
    warning) expected=$SEX_WARNING$'\n' ;;
    ip_warning) expected=$IP_SEX_WARNING$'\n' ;;
    *) expected="" ;;
  esac
  check "stderr of: $args" "$ERR" "$expected"
done <<EOF
warning|--fa --factor.cols=5 --factor.names=sex small.csv
warning|--lr --fa --factor.cols=5 --factor.names=sex small.csv
warning|--ffa --factor.cols=6,5 --factor.names=env,sex small.csv
warning|--lr --faffa --maternal --factor.cols=5,6 --factor.names=sex,env small.csv
none|--fa small.csv
none|--fa --factor.cols=6 --factor.names=env small.csv
none|--fa --factor.cols=5 --factor.names=sex centred.csv
none|--lr --fa --factor.cols=5 --factor.names=sex centred.csv
ip_warning|--factor.cols=5 --factor.names=sex small.csv
ip_warning|--lr --factor.cols=5 --factor.names=sex small.csv
ip_warning|--lr --maternal --factor.cols=5 --factor.names=sex small.csv
ip_warning|--delta=s --factor.cols=5 --factor.names=sex small.csv
none|--factor.cols=5 --factor.names=sex centred.csv
none|--w0=b --max-w0=3 --factor.cols=5 --factor.names=sex small.csv
none|--fa --w0=b --max-w0=3 --factor.cols=5 --factor.names=sex small.csv
none|--fa --w0=1 --factor.cols=5 --factor.names=sex small.csv
EOF

# --- a nearly centred factor with a strong effect ------------------------------------
# The warning names the written fit whose b(sex) times the base mean moves
# ln w0 the most; that b is the one in the fit's row, the product is b times
# the mean. Silent with sex centred, with w0 estimated or given.
# fit the warning names (- none) | options
while IFS='|' read -r fit args; do
  read -r -a argv <<<"$args"
  rm -f near_*.csv nearcentred_*.csv
  run_quorv --seed=1 "${argv[@]}"
  check "status and stdout of: $args" "$RC $OUT" "0 $FINISH"
  if [ "$fit" = - ]; then check "stderr of: $args" "$ERR" ""; continue; fi
  read -r b product <<<"$(sed -n 's/.* fit.s b(sex) = \([^ ]*\) times that mean is \([^,]*\),.*/\1 \2/p' <<<"$ERR")"
  check "stderr of: $args" "$ERR" "Warning: the factor sex of the pedigree near has a mean of 0.0400003 over the individuals with F = 0 and Fa = 0 that set w0, and the $fit fit's b(sex) = $b times that mean is $product, beyond 0.01 in ln w0 (w0 moves by more than 1 %), so w0 is not the fitness at sex = 0: centre sex (subtract its mean over those individuals) or estimate w0 with --w0=b (NNLR) and a --max-w0 above the data's w0."$'\n'
  table=$(ls near_*.csv | grep -v _log)
  row=2; [ "$fit" = no-purging ] && [ -n "$(sed -n 3p "$table")" ] && row=3
  column=$(head -1 "$table" | tr , '\n' | grep -nxF 'b(sex)' | cut -d: -f1)
  check "$args: the b of the $fit row" "$b" "$(sed -n ${row}p "$table" | cut -d, -f"$column")"
  check "$args: the product is b times the mean" \
    "$(awk -v b="$b" -v p="$product" 'BEGIN { print ((p - b * 0.0400003) ^ 2 < 1e-10) }')" 1
done <<EOF
model|--fa --factor.cols=5 --factor.names=sex near.csv
no-purging|--lr --fa --factor.cols=5 --factor.names=sex near.csv
model|--faffa --maternal --factor.cols=5 --factor.names=sex near.csv
no-purging|--factor.cols=6,5 --factor.names=env,sex near.csv
model|--lr --factor.cols=5 --factor.names=sex near.csv
no-purging|--delta=s --factor.cols=5 --factor.names=sex near.csv
-|--factor.cols=5 --factor.names=sex nearcentred.csv
-|--lr --fa --factor.cols=5 --factor.names=sex nearcentred.csv
-|--fa --w0=b --max-w0=3 --factor.cols=5 --factor.names=sex near.csv
-|--fa --w0=1 --factor.cols=5 --factor.names=sex near.csv
-|--lr --w0=1 --factor.cols=5 --factor.names=sex near.csv
EOF

finish
