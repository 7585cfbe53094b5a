# Pedigree files the way users export them from studbooks, spreadsheets and
# other programs, through each of the three methods: every one ends with its
# message in the common fatal form and status 255, or is analysed like the
# clean file it was made from.
source "$(dirname "$0")/lib.sh"
CLEAN="$FIXTURES/pedigrees/small_lr.csv"
METHODS=(--d=0.25 --lr --nnlr)
OUTPUTS=("ped_g(0.25).csv" ped_ip_lr.csv ped_ip_nnlr.csv)

# The outputs of the clean file, one per method.
mkdir ref && cp "$CLEAN" ref/ped.csv
for m in 0 1 2; do (cd ref && "$QUORV" "${METHODS[m]}" --seed=5 ped.csv >/dev/null); done

# Each maker turns the clean file (stdin) into a bad one (stdout).
semicolons() { tr ',' ';'; }
tabs() { tr ',' '\t'; }
crlf() { sed 's/$/\r/'; }
bom() { printf '\xef\xbb\xbf'; cat; }
quoted() { sed 's/[^,]*/"&"/g'; }
missing_columns() { awk -F, -v OFS=, 'NR == 4 { NF = 3 } { print }'; }
offspring_first() { sed -n 1p "$CLEAN"; sed 1d | tac; }
repeated_identity() { cat; sed -n 3p "$CLEAN"; }
exponents() { awk -F, -v OFS=, 'NR > 1 && $4 != "NA" { $4 = sprintf("%e", $4) } { print }'; }
decimal_comma() { awk 'NR > 1 { gsub(/\./, ",") } { print }'; }
empty() { cat >/dev/null; }
header_only() { sed -n 1p; }
binary() { cat >/dev/null; printf '\x7fELF\x02\x01\x00\x00\n\x03\x00>\x00\x01,\x00\x10\x1b[31m,\xff\n'; }
text_fitness() { awk -F, -v OFS=, 'NR > 1 { $4 = $4 > 1 ? "high" : "low" } { print }'; }
# 400000 empty cells on one row: about 2 GB if every row took that width.
long_row() { awk 'NR == 5 { printf "%s", $0; for (i = 0; i < 400000; i++) printf ","; } { print }'; }
# A 5 MB identity, on the last row, which is nobody's parent.
long_identity() { awk -F, -v OFS=, 'NR == 151 { s = "x"; while (length(s) < 5000000) s = s s; $1 = s } { print }'; }

IN="of the pedigree file ped.csv"
SHORT="has fewer than four cells (identity, dam, second parent, fitness)"
ROW1="1;0;0;0.938425;0;-0.996"
FITNESS="is not a number: \"%s\" (write NA for an unknown fitness; the decimal point is '.')."

# name|maker|d|LR|NNLR, where an outcome is "same" (the clean file's output,
# byte for byte), "same-values" (the same but for the identity column),
# "header" (an empty list: only the results table's header) or the stderr
# text of a fatal end.
S_SEMI="ERROR: Data row 1 $IN $SHORT: \"$ROW1\"; cells are separated by commas, and this row holds semicolons."
S_TABS="ERROR: Data row 1 $IN $SHORT: \"${ROW1//;/?}\"; cells are separated by commas, and this row holds tabs."
S_MISSING="ERROR: Data row 3 $IN $SHORT: \"3,0,0\"."
S_QUOTED="ERROR: The fitness of data row 1 $IN $(printf "$FITNESS" '"0.938425"')"
S_LATE="ERROR: Data row 1 $IN names the parent \"117\", which is the identity of data row 34: parents must come before their offspring."
S_REPEAT="At least two identities are identical: 2 (row 1) and 2 (row 150)."
S_NO_ROWS="ERROR: The pedigree file ped.csv has no data rows."
S_BINARY="ERROR: Data row 1 $IN $SHORT: \"?,,"$'\xff'"\"."
S_TEXT="ERROR: The fitness of data row 1 $IN $(printf "$FITNESS" low)"
S_SPLIT="ERROR: Data row 1 $IN has 8 cells, more than the 6 of the header, and so has every data row with a fitness: \"1,0,0,0,938425,0,-0,996\"; its fitness \"0,938425\" looks split at a decimal comma: write decimal points, or name every column in the header when the rows hold more columns."
CASES=(
  "semicolons|semicolons|$S_SEMI|$S_SEMI|$S_SEMI"
  "tabs|tabs|$S_TABS|$S_TABS|$S_TABS"
  "CR LF line ends|crlf|same|same|same"
  "byte-order mark on the header|bom|same|same|same"
  "quoted cells|quoted|same-values|$S_QUOTED|$S_QUOTED"
  "missing columns|missing_columns|$S_MISSING|$S_MISSING|$S_MISSING"
  "parents after their offspring|offspring_first|$S_LATE|$S_LATE|$S_LATE"
  "repeated identity|repeated_identity|$S_REPEAT|$S_REPEAT|$S_REPEAT"
  "numbers as 1e5|exponents|same|same|same"
  "decimal commas split the fitness|decimal_comma|same|$S_SPLIT|$S_SPLIT"
  "empty file: an empty list|empty|header|header|header"
  "header only|header_only|$S_NO_ROWS|$S_NO_ROWS|$S_NO_ROWS"
  "binary file|binary|$S_BINARY|$S_BINARY|$S_BINARY"
  "fitness column of text|text_fitness|same|$S_TEXT|$S_TEXT"
  "one very long row|long_row|same|same|same"
  "very long identity|long_identity|same-values|same|same"
)
# Lines on stderr before a fatal end: the reader's warning, here for the
# quoted "0" of the founders' parents, which names nobody.
declare -A WARNED=(
  ["quoted cells"]="Warning: the pedigree file ped.csv has 58 parent cells that name no individual of the file, so they count as unknown parents; the first is \"\"0\"\", the dam of data row 1."$'\n'
)

# The memory limit shows a row's width staying its own; the sanitizers
# reserve more address space than any such limit allows.
LIMIT="ulimit -v 1500000"
ldd "$QUORV" | grep -q libasan && LIMIT=:

for c in "${CASES[@]}"; do
  IFS='|' read -r name maker outcomes <<<"$c"
  IFS='|' read -r -a outcome <<<"$outcomes"
  for m in 0 1 2; do
    method=${METHODS[m]}
    out=${OUTPUTS[m]}
    expected=${outcome[m]}
    rm -rf run && mkdir run && cd run
    $maker <"$CLEAN" >ped.csv
    (eval "$LIMIT"; run_quorv "$method" --seed=5 ped.csv; printf '%s\n' "$RC" >.rc) 2>/dev/null
    RC=$(cat .rc); OUT=$(cat "$WORK/.out"); ERR=$(cat "$WORK/.err"; echo x); ERR=${ERR%x}
    what="$name $method"
    case $expected in
      same | same-values | header)
        check "$what: status" "$RC" 0
        check "$what: stdout" "$OUT"$'\n' "$FINISH" ;;&
      same) check "$what: output" "$(cat "$out")" "$(cat "../ref/$out")" ;;
      same-values) check "$what: values" "$(cut -d, -f2- "$out")" "$(cut -d, -f2- "../ref/$out")" ;;
      header)
        if [ $m -eq 0 ]; then check "$what: no g file" "$(ls)" "ped.csv"
        else check "$what: header only" "$(cat "$out")" "$(sed -n 1p "../ref/$out")"; fi ;;
      *)
        check "$what: status" "$RC" 255
        check "$what: stdout" "$OUT" "$RULE"$'\n'"$RULE"
        check "$what: stderr" "$ERR" "${WARNED[$name]:-}$expected"$'\n'
        if [ $m -eq 0 ]; then check "$what: no g file" "$(ls)" "ped.csv"; fi ;;
    esac
    cd "$WORK"
  done
done

# A list whose third pedigree is bad: the run ends at it, and what the first
# two wrote stays as a run of the first two alone writes it.
mkdir -p list two
cp "$CLEAN" list/a.csv
awk -F, -v OFS=, 'NR > 1 { $4 = $4 * 1.1 } { print }' "$CLEAN" >list/b.csv
semicolons <"$CLEAN" >list/c.csv
cp list/a.csv list/b.csv two/
printf 'a\nb\nc\n' >list/peds.txt
printf 'a\nb\n' >two/peds.txt
for m in 0 1 2; do
  method=${METHODS[m]}
  rm -rf out && mkdir -p out two/out
  run_quorv "$method" --seed=5 --output=out list/peds.txt
  check "list $method: status" "$RC" 255
  check "list $method: stderr" "$ERR" "${S_SEMI/ped.csv/list/c.csv}"$'\n'
  (cd two && "$QUORV" "$method" --seed=5 --output=out peds.txt >/dev/null)
  if [ $m -eq 0 ]; then
    check "list $method: g files of the first two" "$(cd out && ls && cat ./*)" \
      "$(cd two/out && ls && cat ./*)"
  else
    table=peds${OUTPUTS[m]#ped}
    check "list $method: the first two pedigrees' rows" "$(cat "out/$table")" \
      "$(cat "two/out/$table")"
    check "list $method: rows of two pedigrees" "$(wc -l <"out/$table")" 5
  fi
  rm -rf two/out
done

finish
