# The NNLR analysis end to end: every row's RSS, w0 and AICc recomputed from
# the pedigree database of the same run, the rows of each setting, the
# summaries over runs, pedigree lists, reproducibility from the seed, and the
# data that no w0 can be taken from.
EXAMPLE="$(cd "$(dirname "$0")/../.." && pwd)/examples/example.csv"
source "$(dirname "$0")/lib.sh"
cp "$FIXTURES/pedigrees/small_lr.csv" small.csv
T=small_ip_nnlr.csv
DB=small_data_nnlr.csv
KEPT=143   # individuals of small.csv with a fitness

# cell N ROW FILE: cell N (from 1) of line ROW (from 1) of FILE.
cell() { sed -n "${2}p" "$3" | cut -d, -f"$1"; }
# near NAME ACTUAL EXPECTED [TOLERANCE]: equal to a relative tolerance (1e-5:
# the table has six digits).
near() {
  if awk -v a="$2" -v e="$3" -v t="${4:-1e-5}" 'BEGIN { d = a - e; if (d < 0) d = -d;
      m = e < 0 ? -e : e; exit !(a != "" && d <= t * m + 1e-12) }'; then pass; else
    fail "$1"; echo "  expected: $3  actual: $2" >&2; fi
}
# holds NAME AWK-CONDITION: the condition, over numbers only, is true.
holds() { if awk "BEGIN { exit !($2) }"; then pass; else fail "$1: $2"; fi; }

# The RSS of line ROW of TABLE from the database DB of the same run: the sum over
# its individuals of (W - w0 exp(sum b x - delta g))^2, with w0, delta and the b
# of the row. ZERO=1 takes g at d = 0 (F), for the no-purging rows; gdam is taken
# at the database's d, so the no-purging rows of maternal fits need d = 0 there.
# The Fa regressors use the gene-drop Fa when the database holds one.
RSS_AWK='
BEGIN { FS = "," }
FILENAME == ARGV[1] {
  if (FNR == 1) for (i = 1; i <= NF; i++) head[i] = $i
  if (FNR == row) for (i = 1; i <= NF; i++) value[head[i]] = $i
  next }
FNR == 1 {
  for (i = 1; i <= NF; i++) {
    col[$i] = i
    if ($i ~ /^g\(/) gcol = i
    if ($i ~ /^gdam\(/) col["gdam"] = col["Fdam"] = i }
  fa = ("Fa(genedrop)" in col) ? col["Fa(genedrop)"] : col["Fa"]
  delta = -(("b(g)" in value) ? value["b(g)"] : value["b(F)"])
  next }
{
  s = 0
  for (h in value) {
    if (h !~ /^b\(/ || h == "b(g)" || h == "b(F)" || value[h] == "") continue
    name = substr(h, 3, length(h) - 3)
    if (name == "Fa") x = $fa
    else if (name ~ /^F.+Fa$/) x = $col["F"] * $fa
    else x = $col[name]
    s += value[h] * x }
  g = zero ? $col["F"] : $gcol
  e = $col["W"] - value["W0"] * exp(s - delta * g)
  rss += e * e; n++ }
END { printf "%.10g %d\n", rss, n }'
rss_of() { awk -v row="$2" -v zero="${4:-0}" "$RSS_AWK" "$1" "$3"; }

# AICc of an RSS for n individuals, k searched parameters and ip (1 for the
# purging model, whose d counts too).
aicc_of() {
  awk -v rss="$1" -v n="$2" -v k="$3" -v ip="$4" 'BEGIN { K = k + ip + 1;
    printf "%.10g\n", n * log(rss / n * 17.07946844534713) + 2 * K * n / (n - 1 - K) }'
}

# check_aicc NAME ROW K IP N: the AICc of a row of $T from its RSS.
check_aicc() {
  near "$1: AICc" "$(cell 5 "$2" "$T")" "$(aicc_of "$(cell 4 "$2" "$T")" "$5" "$3" "$4")"
}
# check_fit NAME ROW K IP [ZERO]: RSS and AICc of a row of $T against $DB.
check_fit() {
  local rss n
  read -r rss n <<<"$(rss_of "$T" "$2" "$DB" "${5:-0}")"
  near "$1: RSS from the database" "$(cell 4 "$2" "$T")" "$rss" 1e-4
  check_aicc "$1" "$2" "$3" "$4" "$n"
}

# --- the default analysis --------------------------------------------------------
run_quorv --seed=5 --save-db small.csv
check "default status" "$RC" 0
check "default stdout" "$OUT" "$FINISH"
check "default: no warning" "$ERR" ""
check "default header" "$(sed -n 1p $T)" \
  'Pedigree file,Analysis,d coefficient,RSS,AICc,p-value (bootstrap),W0,SD(W0),b(g)'
check "default rows" "$(wc -l <$T)" 3
check "model row starts" "$(cut -d, -f1-2 <<<"$(sed -n 2p $T)")" "small,Inbreeding-purging model"
check "no-purging row starts" "$(cut -d, -f1-3 <<<"$(sed -n 3p $T)")" ",No purging model,0"
check "no-purging row has no bootstrap" "$(cell 6 3 $T)" ""
D=$(cell 3 2 $T)
holds "d on the grid within 0 to 0.5" "$D >= 0 && $D <= 0.5 && ($D * 100 - int($D * 100 + 0.5))^2 < 1e-12"
holds "bootstrap p-value" "$(cell 6 2 $T) >= 0 && $(cell 6 2 $T) <= 1"
check "database at the model's d" "$(sed -n 1p $DB)" "ID,W,F,g( $D ),Accumulated purge,Fa"
check "database rows" "$(($(wc -l <$DB) - 1))" $KEPT
read -r W0 W0SD <<<"$(awk -F, 'NR > 1 && $3 == 0 && $6 == 0 { s += $2; q += $2 * $2; n++ }
  END { m = s / n; printf "%.10g %.10g\n", m, sqrt(q / n - m * m) }' $DB)"
for row in 2 3; do
  near "row $row: W0 is the mean of base fitness" "$(cell 7 $row $T)" "$W0"
  near "row $row: SD(W0)" "$(cell 8 $row $T)" "$W0SD" 1e-4
done
check_fit "default model row" 2 1 1
check_fit "default no-purging row" 3 1 0 1
holds "purging fits better" "$(cell 4 2 $T) < $(cell 4 3 $T)"
cp $T one_run.csv

# --- several runs -------------------------------------------------------------------
run_quorv --seed=5 --nruns=3 small.csv
check "three runs status" "$RC" 0
check "three runs: four rows" "$(cut -d, -f1-2 $T | sed 1d)" \
  $'small,Inbreeding-purging model\n,SD\n,No purging model\n,SD'
for row in 3 5; do
  check "SD row $row: no AICc, no bootstrap, SD(W0) 0" "$(cut -d, -f5,6,8 <<<"$(sed -n ${row}p $T)")" ",,0"
  check "SD row $row: every spread non-negative" \
    "$(sed -n ${row}p $T | cut -d, -f3- | tr , '\n' | grep -c '^-')" 0
done
# The first of the three runs draws what the single run drew, and none of three
# values lies further than sqrt(2) population SDs from their mean.
for rows in "2 2 3 4" "2 2 3 9" "3 4 5 4" "3 4 5 9"; do
  read -r one_row mean_row sd_row c <<<"$rows"
  holds "single run within the spread of three (row $mean_row, cell $c)" \
    "($(cell $c $one_row one_run.csv) - $(cell $c $mean_row $T))^2 <= 2 * $(cell $c $sd_row $T)^2 + 1e-10"
done
check_aicc "mean of three runs, model row" 2 1 1 $KEPT
check_aicc "mean of three runs, no-purging row" 4 1 0 $KEPT

# --- only individuals with Fa = 0 (delta setting "s") ----------------------------------
FA0=$(awk -F, 'NR > 1 && $6 == 0' $DB | wc -l)
run_quorv --seed=5 --delta=s --save-db --verbose small.csv
check "delta s status" "$RC" 0
check "delta s: the no-purging row alone, with the name" "$(cut -d, -f1-3,6 $T | sed 1d)" \
  "small,No purging model,0,"
check "delta s: the individuals with Fa = 0" "$(($(wc -l <$DB) - 1))" "$FA0"
check_fit "delta s row" 2 1 0 1
# The summary gives the no-purging row's delta with the AICc of the model colony,
# which searched the same space on the same data.
SUMMARY_AICC=$(sed -n 3p <<<"$OUT" | sed 's/.*AICc = \(.*\) )$/\1/')
check "delta s summary" "$OUT" "$RULE"$'\n'"The estimated inbreeding depression rate using Fa=0 data [small] is: "$'\n\t'"* delta = $(cell 9 2 $T) ( AICc = $SUMMARY_AICC )"$'\n'"$FINISH"
near "delta s summary: AICc of the same fit" "$SUMMARY_AICC" "$(cell 5 2 $T)" 1e-3
run_quorv --seed=5 --delta=s --nruns=2 small.csv
check "delta s, two runs" "$(cut -d, -f1-2 $T | sed 1d)" $'small,No purging model\n,SD'

# --- the Fa-based models ------------------------------------------------------------------
# The no-purging row counts its own parameters: delta alone.
while read -r option suffix name labels blanks k; do
  run_quorv --seed=5 --$option --save-db small.csv
  MT=small_${suffix}_nnlr.csv
  check "$option status" "$RC" 0
  check "$option header" "$(sed -n 1p $MT)" \
    "Pedigree file,Analysis,d coefficient,RSS,AICc,p-value (bootstrap),W0,SD(W0),b(F),$labels"
  check "$option rows" "$(cut -d, -f2,3 $MT | sed 1d)" "$name model,0"$'\n'"No purging model,0"
  check "$option: model row filled" "$(sed -n 2p $MT | grep -c ',,\|,$')" 0
  check "$option: no-purging row ends in its empty cells" "$(sed -n 3p $MT | grep -o ',*$')" "$blanks"
  T=$MT check_fit "$option model row" 2 "$k" 0
  T=$MT check_fit "$option no-purging row" 3 1 0
done <<'EOF'
ffa ffa Ballou's b(F·Fa) , 2
fa fa Korvelund's b(Fa) , 2
faffa faffa Mixed b(F·Fa),b(Fa) ,, 3
EOF
run_quorv --seed=5 --fa --factor.cols=5 --factor.names=sex --save-db small.csv
T=small_fa_nnlr.csv check_fit "fa with a factor, model row" 2 3 0
T=small_fa_nnlr.csv check_fit "fa with a factor, no-purging row" 3 2 0
run_quorv --seed=5 --faffa --verbose small.csv
B=$(sed -n 2p small_faffa_nnlr.csv)
check "MX summary" "$OUT" "$RULE"$'\n'"The purging term in Mixed model that best fit the data [small] is:"$'\n\t'"* bFFa = $(cut -d, -f10 <<<"$B") ( bootstrap p-value = $(cut -d, -f6 <<<"$B"); AICc = $(cut -d, -f5 <<<"$B") )"$'\n\t'"* bFa = $(cut -d, -f11 <<<"$B")"$'\n'"$FINISH"

# --- w0 and delta settings, their ranges -----------------------------------------------
NO_SD='Pedigree file,Analysis,d coefficient,RSS,AICc,p-value (bootstrap),W0,b(g)'
run_quorv --seed=5 --w0=b --save-db small.csv
check "w0 b header" "$(sed -n 1p $T)" "$NO_SD"
check_fit "w0 b model row" 2 2 1
check_fit "w0 b no-purging row" 3 2 0 1
run_quorv --seed=5 --w0=b --max-w0=2 --max-delta=1.5 --save-db small.csv
for row in 2 3; do
  holds "max w0 2 lets w0 pass 1 (row $row)" "$(cell 7 $row $T) > 1 && $(cell 7 $row $T) <= 2"
  holds "max delta 1.5 bounds delta (row $row)" "0 - ($(cell 8 $row $T)) <= 1.5"
done
check_fit "w0 and delta ranges, model row" 2 2 1
run_quorv --seed=5 --w0=0.9 --save-db small.csv
check "w0 number header" "$(sed -n 1p $T)" "$NO_SD"
check "w0 number held" "$(cut -d, -f7 $T | sed 1d)" $'0.9\n0.9'
check_fit "w0 number model row" 2 1 1
run_quorv --seed=5 --delta=2 --save-db small.csv
check "delta number held" "$(cut -d, -f9 $T | sed 1d)" $'-2\n-2'
check_fit "delta number model row" 2 0 1
check_fit "delta number no-purging row" 3 0 0 1
# The number 0 searches delta as the default does, and k counts it: the same
# rows, AICc included.
run_quorv --seed=5 --delta=0 --save-db small.csv
check "delta 0 searches and counts like the default" "$(cat $T)" "$(cat one_run.csv)"
check_fit "delta 0 model row" 2 1 1

# --- extra regressors: the dam's g, an additional factor --------------------------------
run_quorv --seed=5 --maternal=1 --save-db small.csv
check "maternal header" "$(sed -n 1p $T | cut -d, -f9-)" "b(g),b(gdam)"
check "maternal database" "$(sed -n 1p $DB | cut -d, -f7)" "gdam( $(cell 3 2 $T) )"
check_fit "maternal model row" 2 2 1
run_quorv --seed=5 --factor.cols=5 --factor.names=sex --factor.range=0.2,0.3 --save-db small.csv
check "factor header" "$(sed -n 1p $T | cut -d, -f9-)" "b(g),b(sex)"
for row in 2 3; do
  holds "factor within its range (row $row)" "$(cell 10 $row $T) >= 0.2 && $(cell 10 $row $T) <= 0.3"
done
check_fit "factor model row" 2 2 1
check_fit "factor no-purging row" 3 2 0 1

# --- the comparison with the no-purging fit ----------------------------------------------
# maternal_d0.csv: fitness exp(-F + Fdam / 2) with 2 % noise, so that the best d
# is 0. On coarse grids both colonies reach that fit: one fit in both rows, and
# the bootstrap finds no gain at all.
cp "$FIXTURES/pedigrees/maternal_d0.csv" mat.csv
M=mat_ip_nnlr.csv
run_quorv --seed=1 --maternal=1 --w0=1 --accuracy=0.25 --max-delta=2 mat.csv
check "maternal, best d 0: status" "$RC" 0
check "maternal, best d 0: d" "$(cell 3 2 $M)" 0
check "maternal, best d 0: one fit in both rows" "$(sed -n 2p $M | cut -d, -f3,4,7-)" \
  "$(sed -n 3p $M | cut -d, -f3,4,7-)"
check "maternal, best d 0: bootstrap p-value" "$(cell 6 2 $M)" 1
check "maternal, best d 0: no warning" "$ERR" ""
# On a finer grid too the best d is 0: the rows are one fit whatever the seed.
for seed in 1 2; do
  run_quorv --seed=$seed --maternal=1 --accuracy=0.02 mat.csv
  check "maternal, best d 0, seed $seed: status and stdout" "$RC $OUT" "0 $FINISH"
  check "maternal, best d 0, seed $seed: one fit in both rows" "$(sed -n 2p $M | cut -d, -f3,4,7-)" \
    "$(sed -n 3p $M | cut -d, -f3,4,7-)"
  check "maternal, best d 0, seed $seed: bootstrap p-value" "$(cell 6 2 $M)" 1
  check "maternal, best d 0, seed $seed: nothing on standard error" "$ERR" ""
  cp $M mat_seed$seed.csv
done
check "maternal, best d 0: two seeds, one table" "$(cat mat_seed2.csv)" "$(cat mat_seed1.csv)"

# Every seed finds the one least-squares fit of the example with a factor; only
# the bootstrap's draws follow the seed. Several runs agree with each other.
cp "$EXAMPLE" example.csv
# Its sex is coded 0/1, so w0 from the data is not the fitness at sex = 0.
EXAMPLE_SEX_WARNING="Warning: the factor sex of the pedigree example has a mean of 0.535797, not 0, over the individuals with F = 0 and Fa = 0 that set w0, so w0 is not the fitness at sex = 0, and with no Fa-based term to absorb the difference the estimates of d, delta and the coefficients are biased: centre sex (subtract its mean over those individuals) or estimate w0 with --w0=b (NNLR) and a --max-w0 above the data's w0."
for seed in 1 2 3; do
  run_quorv --seed=$seed --factor.cols=5 --factor.names=sex example.csv
  check "example with sex, seed $seed: status and standard error" "$RC $ERR" "0 $EXAMPLE_SEX_WARNING"$'\n'
  cut -d, -f1-5,7- example_ip_nnlr.csv >sex_seed$seed.csv
done
check "example with sex: the rows of seed 1" "$(sed 1d sex_seed1.csv)" \
  $'example,Inbreeding-purging model,0.1,14.1257,-1917.01,1.06814,0.121179,-2.56256,0.0406138\n,No purging model,0,14.1434,-1917.52,1.06814,0.121179,-2.54375,0.0410462'
check "example with sex: seeds 1 and 2, one fit" "$(cat sex_seed2.csv)" "$(cat sex_seed1.csv)"
check "example with sex: seeds 1 and 3, one fit" "$(cat sex_seed3.csv)" "$(cat sex_seed1.csv)"
run_quorv --seed=1 --nruns=3 --factor.cols=5 --factor.names=sex example.csv
check "example with sex, three runs: the means" "$(sed -n '2p;4p' example_ip_nnlr.csv | cut -d, -f1-5,7-)" \
  "$(sed 1d sex_seed1.csv)"
holds "example with sex, three runs: RSS spreads near 0" \
  "$(cell 4 3 example_ip_nnlr.csv) < 1e-9 && $(cell 4 5 example_ip_nnlr.csv) < 1e-9"

# --- degenerate fits, ranges and the bound warning ------------------------------------------
# rise.csv: the example with fitness exp(0.8 F) times 0.85 to 1.15, so that
# delta's optimum is its bound 0 and every d fits alike. survival_sex.csv:
# 0/1 survival falling with F, and a 0/1 sex, whose fits seeds 1 and 3 once
# printed apart in the sixth digit.
run_quorv --d=0 example.csv
awk -F, -v OFS=, 'NR == FNR { F[$1] = $2; next } FNR == 1 { print; next }
  { u = ($1 * 2654435761) % 4294967296 / 4294967296
    $4 = sprintf("%.6g", exp(0.8 * F[$1]) * (0.85 + 0.3 * u)); print }' "example_g(0).csv" example.csv >rise.csv
cp "$FIXTURES/pedigrees/survival_sex.csv" survival.csv
# up.csv: the example's fitness times exp(3 F); smallup.csv: small.csv's with
# fitness exp(2 F) times 0.9 to 1.1. Under the Fa-based models delta sits at 0
# there and the Fa terms take the rise.
awk -F, 'BEGIN{OFS=","} NR==FNR{if(FNR>1)F[$1]=$2;next} FNR==1{print;next} {$4=sprintf("%.6g",$4*exp(3*F[$1]));print}' 'example_g(0).csv' example.csv >up.csv
run_quorv --d=0 small.csv
awk -F, -v OFS=, 'NR == FNR { F[$1] = $2; next } FNR == 1 { print; next }
  $4 != "NA" { u = ($1 * 2654435761) % 4294967296 / 4294967296
    $4 = sprintf("%.6g", exp(2 * F[$1]) * (0.9 + 0.2 * u)) } { print }' "small_g(0).csv" small.csv >smallup.csv
# faup.csv: the example's fitness times exp(-2 F + 8 Fa): the model's delta
# stays above 0, while the no-purging fit, w0 held at the base mean, finds no
# decline with F (LR's free delta finds one). faonly.csv: fitness exp(2 Fa)
# times 0.9 to 1.1, a rise through Fa alone.
awk -F, 'BEGIN{OFS=","} NR==FNR{if(FNR>1){F[$1]=$2;Fa[$1]=$5};next} FNR==1{print;next} {$4=sprintf("%.6g",$4*exp(-2*F[$1]+8*Fa[$1]));print}' 'example_g(0).csv' example.csv >faup.csv
# steep.csv: the example's fitness times exp(15 Fa), whose b(Fa) lies beyond
# the default factor range; --factor.range widens it with no factor given.
awk -F, 'BEGIN{OFS=","} NR==FNR{if(FNR>1)Fa[$1]=$5;next} FNR==1{print;next} {$4=sprintf("%.6g",$4*exp(15*Fa[$1]));print}' 'example_g(0).csv' example.csv >steep.csv
awk -F, -v OFS=, 'NR == FNR { if (FNR > 1) Fa[$1] = $5; next } FNR == 1 { print; next }
  { u = ($1 * 2654435761) % 4294967296 / 4294967296
    $4 = sprintf("%.6g", exp(2 * Fa[$1]) * (0.9 + 0.2 * u)); print }' 'example_g(0).csv' example.csv >faonly.csv
# rising_warning PEDIGREE TERMS: the warning of a fit whose delta sits at 0
# while its Fa-based TERMS ("term b(Fa) = 1" or "terms ... and ...") raise
# fitness. "held W0: TERMS" when the no-purging fit's delta sits at 0 with w0
# held at W0 (a fitness above 1) and the model's does not; "TERMS / OPTIONS"
# when the run has OPTIONS that LR does not take.
rising_warning() {
  local terms=${2#held *: } verb=describe refused=
  local cause="delta sits at 0: fitness does not decline with F in this fit" advice=", and"
  if [[ $2 == "held "* ]]; then
    local w0=${2#held }; w0=${w0%%:*}
    cause="with w0 held at $w0, the no-purging fit finds no decline of fitness with F at that w0"
    advice=", and --w0=b, which estimates w0, shows whether fitness declines with F (with a --max-w0 above the data's w0);"
  fi
  [[ $terms == *" / "* ]] && refused=" (without ${terms#* / }, which LR does not take)" && terms=${terms% / *}
  [[ $terms == "term "* ]] && verb=describes
  echo "Warning: pedigree $1: $cause, and the Fa-based $terms then $verb a rise of fitness with inbreeding, not purging; the p-value is no evidence of purging$advice --lr, whose delta is free, shows the slope$refused."
}
# in_ranges TABLE W0MAX DELTAMAX LOW HIGH: every d, searched W0 (W0MAX "-" when
# not searched), delta and coefficient of the result rows within its range.
in_ranges() {
  awk -F, -v w0max="$2" -v dmax="$3" -v low="$4" -v high="$5" '
    NR == 1 { for (i = 1; i <= NF; i++) head[i] = $i; next }
    $2 == "SD" { next }
    { for (i = 3; i <= NF; i++) {
        if ($i == "" || head[i] ~ /^(RSS|AICc|p-value|SD)/) continue
        v = $i + 0
        if (head[i] == "d coefficient") bad += v < 0 || v > 0.5
        else if (head[i] == "W0") bad += w0max != "-" && (v < 0 || v > w0max)
        else if (head[i] == "b(g)" || head[i] == "b(F)") bad += -v < 0 || -v > dmax
        else bad += v < low || v > high } }
    END { exit bad > 0 }' "$1"
}
# name | file | suffix | seeds | options | model d | p-value | option the bound
# warning names (- none) | Fa-based terms the rising-fit warning names (- none)
while IFS='|' read -r name file suffix seeds options d p warn rising; do
  TABLE=${file%.csv}_${suffix}_nnlr.csv
  read -r low high <<<"$(grep -o 'factor.range=[^ ]*' <<<"$options" | cut -d= -f2 | tr , ' ')"
  w0max=-
  grep -q -- '--w0=b' <<<"$options" && w0max=$(grep -o 'max-w0=[^ ]*' <<<"$options" | cut -d= -f2)
  dmax=$(grep -o 'max-delta=[^ ]*' <<<"$options" | cut -d= -f2)
  first=
  for seed in $seeds; do
    # shellcheck disable=SC2086
    run_quorv --seed=$seed $options $file
    check "$name, seed $seed: status" "$RC" 0
    [ "$d" = "*" ] || check "$name, seed $seed: d" "$(cell 3 2 $TABLE)" "$d"
    [ "$p" = "*" ] || check "$name, seed $seed: p-value" "$(cell 6 2 $TABLE)" "$p"
    if in_ranges $TABLE "${w0max:-1}" "${dmax:-10}" "${low:--10}" "${high:-10}"; then pass; else
      fail "$name, seed $seed: a value outside its range"; cat $TABLE >&2; fi
    # the uncentred-factor warning of the Fa-based models is tested on its own
    warnings=$(grep -v '^Warning: the factor ' <<<"$ERR" || true)
    bound_err=$(grep -v ' a rise of fitness with inbreeding, not purging' <<<"$warnings" || true)
    rising_err=$(grep ' a rise of fitness with inbreeding, not purging' <<<"$warnings" || true)
    if [ "$rising" = - ]; then check "$name, seed $seed: no rising-fit warning" "$rising_err" ""; else
      check "$name, seed $seed: the rising-fit warning" "$rising_err" \
        "$(rising_warning "${file%.csv}" "$rising")"
      check "$name, seed $seed: the rising-fit warning last" "$(tail -n 1 <<<"$warnings")" "$rising_err"
    fi
    if [ "$warn" = - ]; then check "$name, seed $seed: no warning" "$bound_err" ""; else
      check "$name, seed $seed: one line" "$(grep -c . <<<"$bound_err")" 1
      holds "$name, seed $seed: the warning names $warn" "$(grep -c "^Warning: pedigree ${file%.csv}: .* search range.*; widen .*$warn, as the fit and its p-value may be limited by" <<<"$bound_err") == 1"
    fi
    rows=$(sed 1d $TABLE | grep -v '^,SD,' | cut -d, -f1-5,7-)   # spreads: rounding
    [ -n "$first" ] && check "$name, seed $seed: the rows of seed ${seeds%% *}" "$rows" "$first"
    first=$rows
  done
done <<'EOF'
fitness rising with F|rise.csv|ip|1 2 3 4 5 6|--factor.cols=5,6 --factor.names=sex,env|0|1|-|-
fitness rising with F, two runs|rise.csv|ip|1 2|--nruns=2 --factor.cols=5,6 --factor.names=sex,env|0|1|-|-
KV with b(Fa) held at 0|example.csv|fa|1 2 3|--fa --factor.cols=5 --factor.names=sex --factor.range=0,5|0|1|--factor.range|-
BA with b(F·Fa) held at 0|example.csv|ffa|1 2|--ffa --factor.cols=5 --factor.names=sex --factor.range=-5,0|0|1|--factor.range|-
a factor range without 0|example.csv|faffa|1|--faffa --factor.cols=5 --factor.names=sex --factor.range=0.2,0.205|0|*|-|-
a model worse than no purging: p = 1|example.csv|fa|1 2|--fa --factor.cols=5 --factor.names=sex --factor.range=-0.3,-0.05|0|1|--factor.range|-
w0 held at --max-w0|example.csv|ip|1|--w0=b|*|*|--max-w0|-
delta held at --max-delta|example.csv|ip|1|--max-delta=1|0|1|--max-delta|-
w0, delta and a factor free|example.csv|ip|1|--w0=b --max-w0=3 --factor.cols=5 --factor.names=sex|*|*|-|-
survival, the dam's g and a 0/1 factor|survival.csv|ip|1 3|--maternal=1 --factor.cols=5 --factor.names=sex|0.06|*|-|-
KV, fitness declining with F|example.csv|fa|1|--fa|*|*|-|-
MX, fitness declining with F|example.csv|faffa|1|--faffa|*|*|-|-
KV, the example times exp(3 F)|up.csv|fa|1|--fa|0|0.0207|-|term b(Fa) = 0.222673
BA, the example times exp(3 F)|up.csv|ffa|1|--ffa|0|0.0005|-|term b(F·Fa) = 1.56749
MX, the example times exp(3 F)|up.csv|faffa|1|--faffa|0|0.0005|-|terms b(F·Fa) = 1.64034 and b(Fa) = -0.051663
KV, a rise with F, b(Fa) held below 0, so no rise in the fit: p = 1|up.csv|fa|1|--fa --factor.cols=5 --factor.names=sex --factor.range=-0.3,-0.05|0|1|--factor.range|-
BA, a rise with F, b(F·Fa) held at 0|up.csv|ffa|1|--ffa --factor.cols=5 --factor.names=sex --factor.range=-5,0|0|1|--factor.range|-
KV, a simulated rise with F|smallup.csv|fa|1 2|--fa|0|*|-|term b(Fa) = 1.34048
BA, a simulated rise with F|smallup.csv|ffa|1|--ffa|0|*|-|term b(F·Fa) = 2.24946
KV, a simulated rise with F and a factor|smallup.csv|fa|1 2|--fa --factor.cols=5 --factor.names=sex|0|*|-|term b(Fa) = 1.341
KV, a simulated rise, b(Fa) held at its top|smallup.csv|fa|1|--fa --factor.cols=5 --factor.names=sex --factor.range=0,1|0|*|--factor.range|term b(Fa) = 1 / --factor.range
KV, a steep rise through Fa, b(Fa) held at 10|steep.csv|fa|1|--fa|0|*|--factor.range|term b(Fa) = 10
KV, a steep rise through Fa, the range widened|steep.csv|fa|1|--fa --factor.range=-30,30|0|*|-|held 1.06814: term b(Fa) = 14.8105 / --factor.range
BA, a steep rise through Fa, the range widened|steep.csv|ffa|1|--ffa --factor.range=-30,30|0|*|-|term b(F·Fa) = 15.1938 / --factor.range
the dam's g in a narrow range|example.csv|ip|1|--maternal --factor.range=-0.01,0.01|0.15|*|--factor.range|-
MX, a simulated rise with two factors, two runs|smallup.csv|faffa|1|--nruns=2 --faffa --factor.cols=5,6 --factor.names=sex,env|0|*|-|terms b(F·Fa) = 2.08254 and b(Fa) = 0.00154126 / --nruns
KV, a rise through Fa beyond the decline with F|faup.csv|fa|1|--fa|0|0.0111|-|held 1.06814: term b(Fa) = 7.85929
BA, a rise through Fa beyond the decline with F|faup.csv|ffa|1|--ffa|0|0.0814|-|held 1.06814: term b(F·Fa) = 5.64525
MX, a rise through Fa beyond the decline with F|faup.csv|faffa|1|--faffa|0|0.0102|-|held 1.06814: terms b(F·Fa) = 1.46864 and b(Fa) = 7.86043
EOF

# The rows of a fit whose delta sits at 0 are what they were before the warning.
while IFS='|' read -r option model_row nopurging_row; do
  run_quorv --seed=1 --$option up.csv
  check "up.csv, --$option: the rows" "$(sed 1d up_${option}_nnlr.csv)" "$model_row"$'\n'"$nopurging_row"
  check "up.csv, --$option: status and stdout" "$RC $OUT" "0 $FINISH"
done <<'EOF'
fa|up,Korvelund's model,0,50.7184,-385.072,0.0207,1.06814,0.121179,0,0.222673|,No purging model,0,54.3081,-305.021,,1.06814,0.121179,0,
ffa|up,Ballou's model,0,28.3799,-1081.8,0.0005,1.06814,0.121179,0,1.56749|,No purging model,0,54.3081,-305.021,,1.06814,0.121179,0,
faffa|up,Mixed model,0,28.2329,-1086.02,0.0005,1.06814,0.121179,0,1.64034,-0.051663|,No purging model,0,54.3081,-305.021,,1.06814,0.121179,0,,
EOF
# LR's delta is free: where its no-purging fit finds no decline with F
# (b(F) 0 or above), Fa-based terms that raise fitness are warned of; the
# model row's own b(F) can be near 0 or below (faonly.csv). Fa terms that lower
# fitness, or a no-purging b(F) below 0, draw no warning.
# pedigree | model | no-purging b(F) | Fa-based terms warned of (- none)
while IFS='|' read -r file option slope terms; do
  run_quorv --seed=1 --lr --$option $file
  check "$file, --lr --$option: status and stdout" "$RC $OUT" "0 $FINISH"
  check "$file, --lr --$option: the no-purging b(F)" "$(cell 11 3 ${file%.csv}_${option}_lr.csv)" "$slope"
  expected=
  [[ $terms == "term "* ]] && verb=describes || verb=describe
  [ "$terms" = - ] || expected="Warning: pedigree ${file%.csv}: the no-purging fit finds no decline of fitness with F, b(F) = $slope, and the Fa-based $terms then $verb a rise of fitness with inbreeding, not purging; the p-value is no evidence of purging."$'\n'
  check "$file, --lr --$option: standard error" "$ERR" "$expected"
done <<'EOF'
faonly.csv|fa|0.768959|term b(Fa) = 1.98716
faonly.csv|ffa|0.768959|term b(F·Fa) = 3.11646
faonly.csv|faffa|0.768959|terms b(F·Fa) = 0.0203735 and b(Fa) = 1.98573
up.csv|ffa|0.576631|term b(F·Fa) = 0.706672
up.csv|fa|0.576631|-
faup.csv|fa|-1.37805|-
example.csv|faffa|-2.42337|-
EOF
check "faonly.csv under LR: the model row's b(F)" "$(cell 11 2 faonly_fa_lr.csv)" 0.0125151
check "up.csv under LR: b(F) shows the rise" "$(cell 11 2 up_fa_lr.csv)" 0.580609

# survheld.csv: 0/1 survival of 0.68 at F = 0 and 0.86 exp(-0.3 F) above it.
# w0 held at the base mean is below the survival of the mildly inbred, so the
# no-purging fit finds no decline at that w0; --w0=b, as advised, finds one.
# LR refuses 0/1 survival, so the warning does not advise it.
awk -F, -v OFS=, 'NR == FNR { if (FNR > 1) F[$1] = $2; next } FNR == 1 { print; next }
  { u = ($1 * 2654435761) % 4294967296 / 4294967296
    $4 = (u < (F[$1] == 0 ? 0.68 : 0.86 * exp(-0.3 * F[$1]))) ? 1 : 0; print }' \
  'example_g(0).csv' example.csv >survheld.csv
run_quorv --seed=7 --fa survheld.csv
check "survheld.csv, w0 held: status and standard error" "$RC $ERR" "0 Warning: pedigree survheld: with w0 held at 0.669746, the no-purging fit finds no decline of fitness with F at that w0, and the Fa-based term b(Fa) = 0.48719 then describes a rise of fitness with inbreeding, not purging; the p-value is no evidence of purging, and --w0=b, which estimates w0, shows whether fitness declines with F."$'\n'
run_quorv --seed=7 --fa --w0=b survheld.csv
check "survheld.csv, --w0=b: status and standard error" "$RC $ERR" "0 "
check "survheld.csv, --w0=b: the no-purging b(F)" "$(cell 8 3 survheld_fa_nnlr.csv)" -0.0852271
run_quorv --seed=7 --fa --lr survheld.csv
check "survheld.csv under LR: refused" "$RC" 255

# --- the scale of the fitness ---------------------------------------------------------------
# NNLR fits W on its own scale: scaled by s, a fit has the same d and
# coefficients, W0 times s and RSS times s^2, as long as the sums of squares
# stay in the normal range of doubles; beyond it the fitness is refused. LR fits
# ln W, which only moves ln(W0).
run_quorv --seed=1 small.csv
cp $T scale1.csv
run_quorv --seed=1 --lr small.csv
cp small_ip_lr.csv scale1_lr.csv
SMALL_FITNESS="Cannot fit the NNLR model: the fitness values are so small that the sums of squares of the fit, down to the rounding of the fitness, would fall below the normal range of double precision; multiply the fitness by a constant (d and the coefficients do not depend on its scale)"
LARGE_FITNESS="Cannot fit the NNLR model: the fitness values are so large that the sums of squares of the search's poorer fits would overflow double precision; divide the fitness by a constant (d and the coefficients do not depend on its scale)"
# scale | outcome under NNLR (fits, small, large)
while IFS='|' read -r s outcome; do
  awk -F, -v OFS=, -v s="$s" 'NR > 1 && $4 != "NA" { $4 = sprintf("%.6g", $4 * s) } { print }' \
    small.csv >scaled.csv
  case $outcome in
    small) expect_fatal "$SMALL_FITNESS" --seed=1 scaled.csv ;;
    large) expect_fatal "$LARGE_FITNESS" --seed=1 scaled.csv ;;
    fits)
      run_quorv --seed=1 scaled.csv
      check "scale $s: status and standard error" "$RC $ERR" "0 "
      for row in 2 3; do
        check "scale $s, row $row: d, p-value and b(g)" "$(cut -d, -f3,6,9 <<<"$(sed -n ${row}p scaled_ip_nnlr.csv)")" \
          "$(cut -d, -f3,6,9 <<<"$(sed -n ${row}p scale1.csv)")"
        near "scale $s, row $row: W0 scaled" "$(cell 7 $row scaled_ip_nnlr.csv)" \
          "$(awk -v w="$(cell 7 $row scale1.csv)" -v s="$s" 'BEGIN { printf "%.10g", w * s }')"
        near "scale $s, row $row: RSS scaled" "$(cell 4 $row scaled_ip_nnlr.csv)" \
          "$(awk -v r="$(cell 4 $row scale1.csv)" -v s="$s" 'BEGIN { printf "%.10g", r * s * s }')"
      done ;;
  esac
  run_quorv --seed=1 --lr scaled.csv
  check "scale $s under LR: status" "$RC" 0
  check "scale $s under LR: the rows but ln(W0)" "$(cut -d, -f1-8,10- scaled_ip_lr.csv | sed 1d)" \
    "$(cut -d, -f1-8,10- scale1_lr.csv | sed '1d; 2s/^small,/scaled,/')"
done <<'EOF'
1e-200|small
1e-160|small
1e-100|fits
1e100|fits
1e200|large
EOF
# A given w0 beyond the bound is named as the cause, not the fitness.
BIG_W0=1$(printf '0%.0s' $(seq 140))
expect_fatal "Cannot fit the NNLR model: the w0 given (\"$BIG_W0\") is so large that the sums of squares of the fit would overflow double precision; give a w0 on the scale of the fitness" \
  --seed=1 --w0=$BIG_W0 small.csv

# --- a searched w0 whose grid holds 0 alone --------------------------------------------------
awk -F, -v OFS=, 'NR > 1 && $4 != "NA" { $4 = $4 * 0.001 } { print }' small.csv >egg.csv
single_w0() {
  echo "Cannot search w0 (--w0=b): the maximum w0 (--max-w0 / MAX_W0 = $1) is below the accuracy (--accuracy / ACCURACY = $2), so the grid of w0 holds the single value 0; give an accuracy below the maximum w0, or put the fitness on a larger scale (multiply it and the maximum w0 by a constant: d and the coefficients do not depend on its scale)"
}
rm -f egg_*
expect_fatal "$(single_w0 0.003 0.01)" --seed=1 --w0=b --max-w0=0.003 egg.csv
expect_fatal "$(single_w0 0.04 0.05)" --seed=1 --fa --w0=b --max-w0=0.04 --accuracy=0.05 egg.csv
check "nothing written for a w0 grid of one value" "$(ls egg_* 2>/dev/null)" ""
# A grid of two values is a search.
run_quorv --seed=1 --w0=b --max-w0=0.01 egg.csv
check "w0 grid {0, 0.01}: status" "$RC" 0
run_quorv --seed=1 --w0=b --max-w0=0.003 --accuracy=0.0001 egg.csv
check "w0 searched at a finer accuracy: status" "$RC" 0
holds "w0 searched at a finer accuracy: W0 above 0" "$(cell 7 2 egg_ip_nnlr.csv) > 0"

# --- gene drop: the Fa regressor is the gene-drop estimate ---------------------------------
run_quorv --seed=5 --genedrop=200 --ffa --save-db small.csv
T=small_ffa_nnlr.csv
check "gene drop status" "$RC" 0
check "gene drop stdout" "$(head -c 97 <<<"$OUT")" "$RULE"
P=$'\r'"Running gene drop simulation... 200 / 200"$'\n'"$FINISH"
check "gene drop progress, then the finish" "${OUT: -${#P}}" "$P"
check "gene drop database" "$(sed -n 1p $DB)" "ID,W,F,g( 0 ),Accumulated purge,Fa,Fa(genedrop)"
check_fit "gene drop model row" 2 2 0
T=small_ip_nnlr.csv

# --- summary and run log ---------------------------------------------------------------------
run_quorv --seed=5 --verbose --save-log small.csv
R=$(sed -n 2p $T)
check "IP summary" "$OUT" "$RULE"$'\n'"The purging coefficient that best fit the data [small] is: "$'\n\t'"* d = $(cut -d, -f3 <<<"$R") ( bootstrap p-value = $(cut -d, -f6 <<<"$R"); AICc = $(cut -d, -f5 <<<"$R") )"$'\n'"$FINISH"
check "verbose rows as without" "$(cat $T)" "$(cat one_run.csv)"
check "run log" "$(sed -n '3,4p;17p' small_ip_nnlr_log.csv)" $'METHOD=NNLR\nMODEL=IP\nNRUNS=1'

# --- a pedigree list whose third pedigree is bad --------------------------------------------
mkdir -p list out
cp small.csv list/a.csv
cp small.csv list/b.csv
printf 'id,dam,sire,w\n1,0,0,1\n2,0,0,0.8\n3,1,2,0.9\n' > list/c.csv   # no variation in F
printf 'a\nb\nc\n' > list/peds.txt
run_quorv --seed=5 --nruns=2 --output=out list/peds.txt
check "bad third pedigree status" "$RC" 255
check "bad third pedigree message" "$ERR" "ERROR: No variation for inbreeding coefficient (F)."$'\n'
check "rows of the first two pedigrees kept" "$(wc -l <out/peds_ip_nnlr.csv)" 9
run_quorv --seed=5 --nruns=2 --output=out list/a.csv
check "the first pedigree's rows, byte for byte" "$(sed -n 2,5p out/peds_ip_nnlr.csv)" \
  "$(sed -n 2,5p out/a_ip_nnlr.csv)"
check "the second pedigree's rows, byte for byte" "$(sed -n 6,9p out/peds_ip_nnlr.csv)" \
  "$(sed -n 2,5p out/a_ip_nnlr.csv | sed '1s/^a,/b,/')"

# --- reproducibility from the seed -----------------------------------------------------------
cp "$EXAMPLE" example.csv
run_quorv --seed=5 --nruns=2 example.csv
cp example_ip_nnlr.csv first.csv
run_quorv --seed=5 --nruns=2 example.csv
check "one seed, one table" "$(cat example_ip_nnlr.csv)" "$(cat first.csv)"
run_quorv --seed=4294967301 --nruns=2 example.csv
check "seeds 2^32 apart, one table" "$(cat example_ip_nnlr.csv)" "$(cat first.csv)"
run_quorv --seed=6 --nruns=2 example.csv
# Another seed starts the colonies elsewhere and draws other resamples: the
# means of the fits are the same to their six digits, the bootstrap is not.
holds "another seed, other bootstrap draws" "$(cmp -s example_ip_nnlr.csv first.csv; echo $?) == 1"
check "another seed, the same fits" "$(sed -n '2p;4p' example_ip_nnlr.csv | cut -d, -f1-5,7-)" \
  "$(sed -n '2p;4p' first.csv | cut -d, -f1-5,7-)"

# --- no base sample for w0 --------------------------------------------------------------------
# Every individual with a fitness is inbred: w0 is not a number, nor is any RSS.
printf 'id,dam,sire,w\n1,0,0,NA\n2,1,1,0.9\n3,1,1,0.8\n4,2,3,0.7\n5,2,2,0.6\n' > inbred.csv
expect_fatal "Cannot fit the NNLR model: every food source has a residual sum of squares that is not a number (w0 is not a number when no individual has both F = 0 and Fa = 0; set w0 with --w0 or W0 in the settings file)" inbred.csv
run_quorv --w0=1 inbred.csv
check "the same data with w0 given" "$RC" 0

finish
