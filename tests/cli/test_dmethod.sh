# The d method end to end: g files of pedigree files and lists, the output
# path, the gene drop, and the refusal of malformed pedigrees and unwritable files.
source "$(dirname "$0")/lib.sh"
PEDS=$FIXTURES/pedigrees

# Offspring of full sibs have F = 0.25 and, their parents being non-inbred,
# keep g = F. Individual 7: F = 1/4 (1/2 + 1/4 + 1/4 + 1/2) = 0.375, and
# g = 0.375 * (1 - 0.25 * (0.25 + 0.25)) = 0.328125, purge 1 - g/F = 0.125,
# Fa = 1/2 (0.25 + 0.25) = 0.25.
FULLSIB_025='ID,F,g( 0.25 ),Accumulated_purge,Fa
1,0,0,0,0
2,0,0,0,0
3,0,0,0,0
4,0,0,0,0
5,0.25,0.25,0,0
6,0.25,0.25,0,0
7,0.375,0.328125,0.125,0.25
'
# Text identities, a founder among later cohorts; individual g has
# g = 0.17578125 at d = 0.25, written in six significant digits.
FOUNDER_025='ID,F,g( 0.25 ),Accumulated_purge,Fa
a,0,0,0,0
b,0,0,0,0
c,0,0,0,0
d,0,0,0,0
e,0,0,0,0
f,0.25,0.25,0,0
g,0.1875,0.175781,0.0625,0.125
'

content() { cat "$1" 2>/dev/null; echo x; }
# check_content NAME PATH EXPECTED: the file holds exactly EXPECTED.
check_content() { local got; got=$(content "$2"); check "$1" "${got%x}" "$3"; }
# check_only NAME DIR FILE...: DIR holds exactly these files.
check_only() {
  local name=$1 dir=$2; shift 2
  check "$name" "$(cd "$dir" && ls -A | sort | tr '\n' ' ')" \
    "$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
}

# --- one pedigree file -------------------------------------------------------
mkdir run1 && cd run1
run_quorv --d=0.25 "$PEDS/fullsib.csv"
check "full sibs: status" "$RC" 0
check "full sibs: stdout" "$OUT" "$FINISH"
check "full sibs: stderr" "$ERR" ""
check_content "full sibs: g file" "fullsib_g(0.25).csv" "$FULLSIB_025"
check_only "full sibs: files" . "fullsib_g(0.25).csv"
cd "$WORK"

# --- output path, with and without its '/' -----------------------------------
for out in res res/; do
  rm -rf run2 && mkdir -p run2/res && cd run2
  run_quorv --d=0.25 "--output=$out" "$PEDS/founder.csv"
  check "output $out: status" "$RC" 0
  check_content "output $out: g file" "res/founder_g(0.25).csv" "$FOUNDER_025"
  check_only "output $out: nothing in the working folder" . res
  cd "$WORK"
done

# --- a pedigree list: one g file per pedigree --------------------------------
mkdir -p run3/data/sub run3/out && cd run3
cp "$PEDS/fullsib.csv" data/ && cp "$PEDS/founder.csv" data/sub/
printf 'fullsib\nsub/founder\n' > data/list.txt
run_quorv --d=0.25 --output=out data/list.txt
check "list: status" "$RC" 0
check "list: stdout" "$OUT" "$FINISH"
# The g file is named after the pedigree, without its folder.
check_content "list: first g file" "out/fullsib_g(0.25).csv" "$FULLSIB_025"
check_content "list: second g file" "out/founder_g(0.25).csv" "$FOUNDER_025"
check_only "list: g files" out "fullsib_g(0.25).csv" "founder_g(0.25).csv"
cd "$WORK"

# --- carriage returns: a CR LF pedigree reads like an LF one ------------------
mkdir run4 && cd run4
sed 's/$/\r/' "$PEDS/fullsib.csv" > fullsib.csv
run_quorv --d=0.25 fullsib.csv
check "CR LF pedigree: status" "$RC" 0
check_content "CR LF pedigree: g file" "fullsib_g(0.25).csv" "$FULLSIB_025"
cd "$WORK"

# --- the gene drop -------------------------------------------------------------
mkdir run5 && cd run5
run_quorv --d=0.5 --genedrop=3 --seed=1 "$PEDS/fullsib.csv"
P=$'\rRunning gene drop simulation... '
check "gene drop: status" "$RC" 0
check "gene drop: stdout" "$OUT" "$RULE"$'\n'"${P}1 / 3${P}2 / 3${P}3 / 3"$'\n'"$FINISH"
got=$(content "fullsib_g(0.5).csv")
check "gene drop: header" "${got%%$'\n'*}" "ID,F,g( 0.5 ),Accumulated_purge,Fa,Fa(genedrop)"
# Founders and the offspring of non-inbred parents score 0 in every replicate;
# 7 scores a multiple of 1/6, while the Fa column keeps Ballou's 0.25.
check "gene drop: rows 1 to 6" \
  "$(sed -n 2,7p "fullsib_g(0.5).csv" | cut -d, -f6 | tr '\n' ' ')" "0 0 0 0 0 0 "
SIXTHS='(0|0.166667|0.333333|0.5|0.666667|0.833333|1)'
check "gene drop: row 7" \
  "$(sed -n 8p "fullsib_g(0.5).csv" | grep -cE "^7,0.375,0.28125,0.25,0.25,$SIXTHS\$")" 1
cd "$WORK"

# Every pedigree of a list starts from the same seed. Seed 7, ten replicates:
# individual 2 is homozygous in 3 of them (worked out with a separate Mersenne
# twister), so individual 3 scores 0.3.
mkdir run6 && cd run6
cp "$PEDS/selfing.csv" selfing.csv && cp "$PEDS/selfing.csv" again.csv
printf 'selfing\nagain\n' > list
run_quorv --d=0.5 --genedrop=10 --seed=7 list
SELFING_DROP='ID,F,g( 0.5 ),Accumulated_purge,Fa,Fa(genedrop)
1,0,0,0,0,0
2,0.5,0.5,0,0,0
3,0.75,0.375,0.5,0.5,0.3
'
check "gene drop list: status" "$RC" 0
check_content "gene drop list: first" "selfing_g(0.5).csv" "$SELFING_DROP"
check_content "gene drop list: second" "again_g(0.5).csv" "$SELFING_DROP"
cd "$WORK"

# --- settings that only LR and NNLR use -----------------------------------------
# One warning line names those given, on the command line or in the settings
# file, and the g file is the one of the plain run. Settings at their defaults
# (as a run log writes them) are not named; those the checks refuse under the
# d method stay refused. Each case: the options and the settings listed.
mkdir run10 && cd run10
IGNORES="Warning: the d method writes the g file only and ignores these settings, which only LR and NNLR use: "
printf 'MATERNAL=1\nVERBOSE=yes\n' >fitting.txt
printf 'W0=a\nBG=n\nMATERNAL=0\nSAVE_DATABASES=0\nVERBOSE=0\n' >defaults.txt
while IFS='|' read -r options listed; do
  read -r -a argv <<<"$options"
  run_quorv --d=0.25 "${argv[@]}" "$PEDS/fullsib.csv"
  check "--d $options: status" "$RC" 0
  check "--d $options: stdout" "$OUT" "$FINISH"
  check "--d $options: stderr" "$ERR" "${listed:+$IGNORES$listed.$'\n'}"
  check_content "--d $options: g file" "fullsib_g(0.25).csv" "$FULLSIB_025"
  check_only "--d $options: files" . "fullsib_g(0.25).csv" fitting.txt defaults.txt
done <<CASES
--maternal|--maternal (MATERNAL)
--maternal --save-db --w0=0.5 --delta=2 --factor.cols=5 --factor.names=sex --verbose|--maternal (MATERNAL), --save-db (SAVE_DATABASES), --w0 (W0), --delta (BG), --factor.cols (ADDITIONAL_FACTORS), --factor.names (NAME_OF_ADDITIONAL_FACTORS), --verbose (VERBOSE)
--config=fitting.txt --w0=b --delta=s|--maternal (MATERNAL), --w0 (W0), --delta (BG), --verbose (VERBOSE)
--config=defaults.txt --w0=a --accuracy=0.05|
CASES
expect_fatal "Number of runs only defined for NNLR method" --d=0.25 --maternal --nruns=2 "$PEDS/fullsib.csv"
expect_fatal "Additional factors format is wrong: column number or factor name missing" \
  --d=0.25 --maternal --factor.cols=5 "$PEDS/fullsib.csv"
cd "$WORK"

# --- g files that cannot be written --------------------------------------------
mkdir run7 && cd run7
expect_fatal "Cannot write output files: check if the custom output path exists (missing/selfing_g(0.5).csv: No such file or directory)" \
  --d=0.5 --output=missing "$PEDS/selfing.csv"
mkdir "selfing_g(0.5).csv"  # a folder where the file should go, no output path
expect_fatal "Cannot write output files: check if the custom output path exists (selfing_g(0.5).csv: Is a directory; a folder bears the file's name)" \
  --d=0.5 "$PEDS/selfing.csv"
check "a folder in the way: no scratch file left" "$(ls)" "selfing_g(0.5).csv"
cd "$WORK"

# --- malformed pedigrees ---------------------------------------------------------
# Each case: a name, the file's bytes (printf format) and its stderr line.
IN="of the pedigree file bad.csv"
ROWP="ERROR: Cannot compute the coancestry matrix. IDs seems to not be corrected: data row"
EARLIER="names a parent that is not an earlier row.\n"
SHORT="$IN has fewer than four cells (identity, dam, second parent, fitness)"
REPT="At least two identities are identical: "
CASES=(
  "header only|id,dam,sire,w\n\n|ERROR: The pedigree file bad.csv has no data rows.\n"
  "one line, no break|\x89PNG\x1a\x00\x01|ERROR: The pedigree file bad.csv has no data rows.\n"
  "three columns|id,dam,sire\n1,0,0\n|ERROR: Data row 1 $SHORT: \"1,0,0\".\n"
  "three cells, the last empty|h\n1,0,0,1\n2,1,\n|ERROR: Data row 2 $SHORT: \"2,1,\".\n"
  "binary garbage|\x7fELF\x02\x01\n\x03\x00>\x00,\x01\n|ERROR: Data row 1 $SHORT: \"?,?\".\n"
  "CR LF list naming one pedigree twice|selfing\r\nselfing\r\n|ERROR: Lines 1 (\"selfing\") and 2 (\"selfing\") of the pedigree list bad.csv both name a pedigree called \"selfing\", and the output files named after it would overwrite each other, or their rows in the results table would carry the same name: every pedigree of a list needs its own file name.\n"
  "repeated identity|h\na,0,0,1\nb,a,0,1\na,b,0,1\n|${REPT}a (row 0) and a (row 2).\n"
  "repeated number|h\n1,0,0,1\n2,0,0,1\n2,0,0,1\n|${REPT}2 (row 1) and 2 (row 2).\n"
  "parent is the row itself|h\n1,0,0,1\n2,2,1,1\n|$ROWP 2 $IN (2,2,1) $EARLIER"
  "parent in a later row|h\n1,0,0,1\n2,0,3,1\n3,1,2,1\n|$ROWP 2 $IN (2,0,3) $EARLIER"
  "negative parent|h\n1,0,0,1\n2,-1,0,1\n|$ROWP 2 $IN (2,-1,0) $EARLIER"
  "parent beyond N|h\n1,0,0,1\n2,1,2147483647,1\n|$ROWP 2 $IN (2,1,2147483647) $EARLIER"
  "parent beyond 32 bits|h\n1,0,0,1\n2,1,99999999999999999999,1\n|ERROR: The second parent (column 3) of data row 2 $IN is past the 32-bit range: \"99999999999999999999\" (with identities 1 to N, a parent is the whole number of its row, or 0 or NA when unknown; from R, write the identity columns with format(x, scientific = FALSE, trim = TRUE)).\n"
)
mkdir run8 && cd run8
cp "$PEDS/selfing.csv" .  # the pedigree that the CR LF list names
for c in "${CASES[@]}"; do
  IFS='|' read -r name bytes message <<<"$c"
  printf "$bytes" > bad.csv
  expected=$(printf "$message"; echo x)
  expect_raw_fatal "${expected%x}" --d=0.25 bad.csv
  check "$name: no g file" "$(ls -A | tr '\n' ' ')" "bad.csv selfing.csv "
done
cd "$WORK"

# An empty input is an empty pedigree list: nothing to do.
mkdir run9 && cd run9
: > empty.csv
run_quorv --d=0.25 empty.csv
check "empty input: status" "$RC" 0
check "empty input: stdout" "$OUT" "$FINISH"
check_only "empty input: no g file" . empty.csv
cd "$WORK"

finish
