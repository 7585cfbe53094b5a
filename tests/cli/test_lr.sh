# The LR analysis end to end: the fits against an independent least-squares
# reference, the results table across a pedigree list, reproducibility from the
# seed, the run log, and the refusals of data that cannot be analysed.
REF_AWK="$(cd "$(dirname "$0")" && pwd)/ref/lr_reference.awk"
source "$(dirname "$0")/lib.sh"
cp "$FIXTURES/pedigrees/small_lr.csv" small.csv

LR_HEADER='Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,ln(W0),SD(lnW0),b(g),SD[b(g)],p-value (t)'

# cell N ROW FILE: cell N (from 1) of line ROW (from 1) of FILE.
cell() { sed -n "${2}p" "$3" | cut -d, -f"$1"; }
# near NAME ACTUAL EXPECTED: equal to a relative 1e-5 (the table has six digits).
near() {
  if awk -v a="$2" -v e="$3" 'BEGIN { d = a - e; if (d < 0) d = -d; m = e < 0 ? -e : e;
                                       exit !(d <= 1e-5 * m + 1e-12) }'; then pass; else
    fail "$1"; echo "  expected: $3  actual: $2" >&2; fi
}

# --- the fits against a reference -------------------------------------------
# g files of the d method for each d of the grid, fitted by awk.
DS=""
GFILES=()
for k in 0 1 2 3 4 5 6 7 8 9 10; do
  d=$(awk -v k=$k 'BEGIN { printf "%g", k * 0.05 }')
  DS="$DS $d"
  mkdir -p gref && run_quorv --d="$d" --output=gref small.csv
  GFILES+=("gref/small_g($d).csv")
done
REF=$(awk -v ds="$DS" -f "$REF_AWK" small.csv "${GFILES[@]}")
read -r _ best_d best_rss best_b best_se <<<"$(grep '^best' <<<"$REF")"
read -r _ np_rss np_b np_se <<<"$(grep '^0 ' <<<"$REF")"
read -r _ w0 _ <<<"$(grep '^w0' <<<"$REF")"

run_quorv --lr --accuracy=0.05 --seed=11 small.csv
check "LR status" "$RC" 0
check "LR stdout" "$OUT" "$FINISH"
T=small_ip_lr.csv
check "LR header" "$(sed -n 1p $T)" "$LR_HEADER"
check "LR rows" "$(wc -l <$T)" 3
check "model row starts" "$(cut -d, -f1-3 <<<"$(sed -n 2p $T)")" "small,Inbreeding-purging model,$best_d"
check "no-purging row starts" "$(cut -d, -f1-3 <<<"$(sed -n 3p $T)")" ",No purging model,0"
check "no-purging row has no bootstrap" "$(cell 5 3 $T)" ""
near "model RSS" "$(cell 4 2 $T)" "$best_rss"
near "model b(g)" "$(cell 11 2 $T)" "$best_b"
near "model SD[b(g)]" "$(cell 12 2 $T)" "$best_se"
near "no-purging RSS" "$(cell 4 3 $T)" "$np_rss"
near "no-purging b(F)" "$(cell 11 3 $T)" "$np_b"
near "no-purging SD" "$(cell 12 3 $T)" "$np_se"
near "ln(W0)" "$(cell 9 2 $T)" "$w0"
cp $T first_table.csv

# --- reproducibility ----------------------------------------------------------
run_quorv --lr --accuracy=0.05 --seed=4294967307 small.csv
check "seeds 2^32 apart give one table" "$(cat $T)" "$(cat first_table.csv)"
run_quorv --lr --accuracy=0.05 --seed=12 small.csv
check "another seed moves only the bootstrap" "$(cut -d, -f1-4,6- $T)" "$(cut -d, -f1-4,6- first_table.csv)"

# --- a pedigree list whose third pedigree is bad ----------------------------------
mkdir -p list
cp small.csv list/a.csv
cp small.csv list/b.csv
printf 'id,dam,sire,w\n1,0,0,1\n2,0,0,0.8\n3,1,2,0.9\n' > list/c.csv   # no variation in F
printf 'a\nb\nc\n' > list/peds.txt
mkdir -p out1
run_quorv --lr --accuracy=0.05 --seed=11 --maternal=1 --output=out1 list/peds.txt
check "bad third pedigree status" "$RC" 255
check "bad third pedigree message" "$ERR" "ERROR: No variation for inbreeding coefficient (F)."$'\n'
L=out1/peds_ip_lr.csv
check "rows of the first two pedigrees kept" "$(wc -l <$L)" 5
run_quorv --lr --accuracy=0.05 --seed=11 --maternal=1 --output=out1 list/a.csv
check "the first pedigree's rows, byte for byte" "$(sed -n 2,3p $L)" "$(sed -n 2,3p out1/a_ip_lr.csv)"
check "the second pedigree's rows, byte for byte" "$(sed -n 4,5p $L)" \
  "$(sed -n 2,3p out1/a_ip_lr.csv | sed '1s/^a,/b,/')"

# Rows ending in empty cells keep them when later pedigrees are added.
printf 'a\nb\n' > list/two.txt
run_quorv --lr --ffa --seed=1 --output=out1 list/two.txt
check "Fa-based list status" "$RC" 0
check "no-purging rows keep their three empty cells" "$(sed -n '3p;5p' out1/two_ffa_lr.csv | grep -c ',,,$')" 2

# --- the comparison with the no-purging fit --------------------------------------------
# maternal_d0.csv: fitness exp(-F + Fdam / 2) with 2 % noise, so that the best d
# is 0: both rows are one fit, and the bootstrap finds no gain at all.
cp "$FIXTURES/pedigrees/maternal_d0.csv" mat.csv
run_quorv --lr --maternal=1 --seed=1 mat.csv
M=mat_ip_lr.csv
check "maternal, best d 0: status" "$RC" 0
check "maternal, best d 0: d" "$(cell 3 2 $M)" 0
check "maternal, best d 0: one fit in both rows" "$(sed -n 2p $M | cut -d, -f3,4,9-)" \
  "$(sed -n 3p $M | cut -d, -f3,4,9-)"
check "maternal, best d 0: bootstrap p-value" "$(cell 5 2 $M)" 1
# An Fa-based table's no-purging row is the IP table's, statistics included: the
# same fit, counting its own parameters.
for extras in "" "--maternal=1 --factor.cols=5 --factor.names=sex"; do
  run_quorv --lr --accuracy=0.05 --seed=11 $extras small.csv
  cp $T ip.csv
  run_quorv --lr --fa --accuracy=0.05 --seed=11 $extras small.csv
  check "KV status ($extras)" "$RC" 0
  check "KV no-purging row as IP's, to its delta cells ($extras)" \
    "$(sed -n 3p small_fa_lr.csv | cut -d, -f2-13)" "$(sed -n 3p ip.csv | cut -d, -f2-13)"
  check "KV no-purging row as IP's, after the Fa cells ($extras)" \
    "$(sed -n 3p small_fa_lr.csv | cut -d, -f17-)" "$(sed -n 3p ip.csv | cut -d, -f14-)"
done

# --- run log ------------------------------------------------------------------------
run_quorv --lr --accuracy=0.05 --seed=11 --save-log small.csv
check "LR log status" "$RC" 0
check "LR log lines" "$(sed -n '3,4p;14p' small_ip_lr_log.csv)" $'METHOD=LR\nMODEL=IP\nACCURACY=0.05'
run_quorv --d=0.25 --save-log=run.log small.csv
check "d log status" "$RC" 0
check "d log method line" "$(sed -n 3p run.log)" "METHOD=d 0.250000"
check "d log names the pedigree" "$(sed -n 1p run.log | cut -d' ' -f1-6)" "# Quorv v2.0 log for small.csv"

# --- data that cannot be analysed ----------------------------------------------------
printf 'id,dam,sire,w,sex\n1,0,0,1,a\n2,0,0,0.8,b\n3,1,2,0.9,a\n4,1,2,0.7,b\n5,3,4,0.6,a\n' > ped.csv
printf 'id,dam,sire,w,sex\n1,0,0,1,1\n2,0,0,0.8,1\n3,1,2,0.9,1\n4,1,2,0.7,1\n5,3,4,0.6,1\n' > same.csv
expect_fatal "No variation for ancestral inbreeding (Fa)" --lr --ffa ped.csv
expect_fatal "No variation for maternal inbreeding (Fd)" --lr --maternal=1 ped.csv
expect_raw_fatal "ERROR: Additional factor with no variation found [ sex ]"$'\n' \
  --lr --factor.cols=5 --factor.names=sex same.csv
expect_fatal "Additional factor column number out of actual number of columns" \
  --lr --factor.cols=6 --factor.names=x ped.csv
expect_fatal "Cannot define more additional factors than additional columns in input file" \
  --lr --factor.cols=5,6 --factor.names=x,y ped.csv
# Every individual inbred: no base fitness for w0.
printf 'id,dam,sire,w\n1,0,0,NA\n2,1,1,0.9\n3,1,1,0.8\n4,2,3,0.7\n5,2,2,0.6\n' > inbred.csv
run_quorv --lr inbred.csv
check "w0 not a number: status" "$RC" 255
check "w0 not a number: message names w0" "$(grep -c 'w0' <<<"$ERR")" 1

finish
