# The run driver: input checks, pedigree list files and the reseeding per pedigree.
source "$(dirname "$0")/lib.sh"

PED=$'id,dam,sire,w\nA,0,0,1\nB,0,0,1\nC,A,B,0.9\nD,A,B,0.8\nE,C,D,0.5\n'
G='_g(0.25).csv'

# Inputs that do not open, or that are folders, are refused before anything is written.
mkdir -p sub
expect_fatal "Please enter a valid input file or enter 'Quorv --help'" --d=0.25 missing.csv
expect_fatal "Please enter a valid input file or enter 'Quorv --help'" --d=0.25 /
expect_fatal "Please enter a valid input file or enter 'Quorv --help'" --d=0.25 sub//
expect_fatal "Please enter a valid input file or enter 'Quorv --help'" --d=0.25 sub/
check "nothing written after a refused input" "$(ls)" "sub"

# An empty list file: nothing analysed, a clean finish.
: > empty.txt
run_quorv --d=0.25 empty.txt
check "empty list status" "$RC" 0
check "empty list stdout" "$OUT" "$FINISH"
check "empty list writes nothing" "$(ls | grep -c _g)" 0
run_quorv --lr empty.txt
check "empty list under LR status" "$RC" 0
check "empty list under LR stderr" "$ERR" "Warning: the input file empty.txt holds no pedigree (it is empty or has blank lines only), so nothing is analysed."$'\n'
check "empty list under LR: the header alone" "$(cat empty_ip_lr.csv)" \
  'Pedigree file,Analysis,d coefficient,RSS,p-value (bootstrap),p-value (F),aR2,AICc,ln(W0),SD(lnW0),b(g),SD[b(g)],p-value (t)'
rm empty_ip_lr.csv

# A list names pedigrees relative to its own folder, in list order, with ".csv" added.
mkdir -p data/inner
printf '%s' "$PED" > data/a.csv
printf '%s' "$PED" > data/inner/b.csv
printf 'a\ninner/b\n' > data/list.txt
expect_fatal "Cannot write output files: check if the custom output path exists (nodir/a_g(0.25).csv: No such file or directory)" \
  --d=0.25 --output=nodir data/list.txt
mkdir -p out
run_quorv --d=0.25 --output=out data/list.txt
check "list status" "$RC" 0
check "list outputs" "$(cd out && ls)" "a$G"$'\n'"b$G"
check "list pedigrees share one analysis" "$(cat "out/a$G")" "$(cat "out/b$G")"

# A list line with a comma: the text before the comma names the pedigree.
printf '%s' "$PED" > "data/a,x.csv"
printf 'a,x\n' > data/comma.txt
rm -rf out2 && mkdir out2
run_quorv --d=0.25 --output=out2 data/comma.txt
check "comma list status" "$RC" 0
check "comma list uses the text before the comma" "$(cd out2 && ls)" "a$G"
# Notes of three commas or more on a list's first line: no later line has a
# pedigree row's cells, so the input is still the list.
for lines in 'a,replicate 1, seed 11, kept\ninner/b' 'a,x,y,\ninner/b' 'a,,,\ninner/b,,,' \
  'a\ninner/b,replicate 2, seed 12, kept'; do
  printf "$lines\n" > data/notes.txt
  rm -rf out2 && mkdir out2
  run_quorv --d=0.25 --output=out2 data/notes.txt
  check "a list of the lines \"$lines\"" "$RC $(cd out2 && ls | tr '\n' ' ')" "0 a$G b$G "
done
# One line of four cells is a pedigree's header; the refusal says how the
# list would read.
NOTES="if data/notes.txt is a pedigree list, its line 1 \"a,replicate 1, seed 11, kept\" is read as a pedigree's header, since it has four cells or more: give a list line's note no more than two commas"
printf 'a,replicate 1, seed 11, kept\n' > data/notes.txt
expect_fatal "The pedigree file data/notes.txt has no data rows; $NOTES" --d=0.25 data/notes.txt
printf 'a,replicate 1, seed 11, kept\ninner/b\ninner/b,x,y,z\n' > data/notes.txt
expect_fatal "Data row 1 of the pedigree file data/notes.txt has fewer than four cells (identity, dam, second parent, fitness): \"inner/b\"; $NOTES" \
  --d=0.25 data/notes.txt

# A list whose first line names a pedigree and a later line names no file (a
# missing member, a folder, a line with a control byte) is refused before
# anything is written, naming that line.
mkdir -p data/folder.csv
printf '%s' "$PED" > "data/c,omma.csv"   # the line names it whole, but only "c" is read
LIST_LINE="Line 2 of the pedigree list data/notlist.txt names"
while IFS='|' read -r lines message; do
  printf "$lines" > data/notlist.txt
  for method in --d=0.25 --lr; do
    expect_fatal "$LIST_LINE $message" $method data/notlist.txt
    check "not a list ($method): nothing written" "$(ls | grep -c -E "_g|_lr")" 0
  done
done <<'CASES'
a\nnothere\n|"nothere", but data/nothere.csv does not open
a\nnothere.csv\n|"nothere.csv", but data/nothere.csv does not open
a\nfolder\n|"folder", but data/folder.csv does not open
a\nc,omma\n|"c,omma", but data/c.csv does not open
a\r\nfolder.csv\r\n\r\n|"folder.csv", but data/folder.csv does not open
a\nin\000ner/b\n|"in?ner/b", which holds a control character (shown as ?) and so names no file
a\n\033[1m\n|"?[1m", which holds a control character (shown as ?) and so names no file
a\n/nothere/p1\n|"/nothere/p1", but /nothere/p1.csv does not open
CASES

# An input that is a pedigree stays one, even when its header names a file:
# its rows have the cells of a pedigree.
printf '%s' "$PED" > data/id,dam,sire,w.csv
printf '%s' "$PED" > data/ped.csv
rm -rf hdr && mkdir hdr
run_quorv --d=0.25 --output=hdr data/ped.csv
check "a pedigree whose header names a file: status" "$RC" 0
check "a pedigree whose header names a file: read as a pedigree" "$(ls hdr)" "ped$G"
rm "data/id,dam,sire,w.csv"

# A first line of four cells or more is a pedigree's header, whatever files lie
# beside it: replicates saved as 1.csv ... 5.csv beside a pedigree of
# identities 1 ... 5. Each case: the header; the pedigree's rows are those of
# the replicates, and its g file is the one written.
mkdir -p reps5 && cd reps5
while IFS='|' read -r name header; do
  rm -f ./*.csv
  printf '%s\n1,0,0,1\n2,0,0,1\n3,1,2,0.9\n4,1,2,0.8\n5,3,4,0.7\n' "$header" >ped.csv
  for n in id 1 2 3 4 5; do cp ped.csv $n.csv; done
  run_quorv --d=0.25 ped.csv
  check "$name: status" "$RC" 0
  check "$name: read as a pedigree" "$(ls ./*_g*)" "./ped$G"
done <<'CASES'
the four cells|id,dam,sire,fitness
an empty last cell|id,dam,sire,
a factor column|id,dam,sire,fitness,sex
three cells over rows of four|id,dam,sire
CASES
cd "$WORK"

# A list whose first line names no file, read as a pedigree and refused for its
# width or for having no data rows, also names that line as a list line, when
# the input can be a list: another line names a file, or it has one line only.
# Each case: the lines of data/typo.txt and the message.
mkdir -p data/sub && printf '%s' "$PED" > data/sub/pb.csv
TYPO="if data/typo.txt is a pedigree list, its line"
while IFS='|' read -r lines message; do
  printf "$lines" > data/typo.txt
  for method in --d=0.25 --lr; do
    expect_fatal "$message" $method data/typo.txt
  done
done <<CASES
sub/pz\nsub/pb\n|Data row 1 of the pedigree file data/typo.txt has fewer than four cells (identity, dam, second parent, fitness): "sub/pb"; $TYPO 1 names "sub/pz", but data/sub/pz.csv does not open
sub/pz\n|The pedigree file data/typo.txt has no data rows; $TYPO 1 names "sub/pz", but data/sub/pz.csv does not open
sub/pz.csv, first\r\n\r\nsub/pb\r\n|Data row 1 of the pedigree file data/typo.txt has fewer than four cells (identity, dam, second parent, fitness): "sub/pb"; $TYPO 1 names "sub/pz.csv, first", but data/sub/pz.csv does not open
/nothere/pz\nsub/pb\n|Data row 1 of the pedigree file data/typo.txt has fewer than four cells (identity, dam, second parent, fitness): "sub/pb"; $TYPO 1 names "/nothere/pz", but /nothere/pz.csv does not open
sub/pz\nsub/py\n|Data row 1 of the pedigree file data/typo.txt has fewer than four cells (identity, dam, second parent, fitness): "sub/py"
CASES

# A list member that exists but cannot be read is the list's fault, named with
# the reason; a pedigree whose rows have four cells stays a pedigree. Root
# reads every file, so as root the runs are made by a user of their own.
mkdir -p perm/sub && cd perm
printf '%s' "$PED" > sub/pb.csv
printf '%s' "$PED" > secret.csv
chmod 600 secret.csv
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user="q28a$$"
  if useradd -M -N -s /usr/sbin/nologin "$user" 2>/dev/null; then
    trap 'userdel "$user" 2>/dev/null; rm -rf "$WORK"' EXIT
    as_user=(setpriv "--reuid=$(id -u "$user")" "--regid=$(id -g "$user")" --clear-groups)
    chmod 755 "$WORK" && chmod 777 .
  else
    as_user=(skip)
    echo "skipped: the unreadable list members (useradd failed)"
  fi
else
  chmod 000 secret.csv
fi
if [ "${as_user[0]:-}" != skip ]; then
  while IFS='|' read -r lines status message; do
    printf "$lines" > list.txt
    rm -f ./*_g*
    "${as_user[@]}" "$QUORV" --d=0.25 list.txt >.out 2>.err </dev/null
    check "unreadable member in $lines: status" "$?" "$status"
    check "unreadable member in $lines: stderr" "$(cat .err)" "$message"
  done <<'CASES'
sub/pb\nsecret\n|255|ERROR: Line 2 of the pedigree list list.txt names "secret", but secret.csv does not open (Permission denied).
secret.csv\nsub/pb\n|255|ERROR: Line 1 of the pedigree list list.txt names "secret.csv", but secret.csv does not open (Permission denied).
secret\n|255|ERROR: Line 1 of the pedigree list list.txt names "secret", but secret.csv does not open (Permission denied).
secret\n1,0,0,1\n2,0,0,1\n|0|
CASES
fi
cd "$WORK"

# An input of blank lines only is an empty list too, and says so.
printf '\r\n \n\t\n' > blank.txt
run_quorv --d=0.25 blank.txt
check "blank lines status" "$RC" 0
check "blank lines stdout" "$OUT" "$FINISH"
check "blank lines stderr" "$ERR" "Warning: the input file blank.txt holds no pedigree (it is empty or has blank lines only), so nothing is analysed."$'\n'

# Lists as editors and spreadsheets save them: CR LF line ends, lines that
# name their files with ".csv", blank lines, a byte-order mark, blanks and tabs
# around a name. Each names the pedigrees of the plain list, so
# every output is the plain list's, byte for byte and under the same names.
mkdir -p lines/sub
cp "$FIXTURES/pedigrees/small_lr.csv" lines/p1.csv
cp "$FIXTURES/pedigrees/small_lr.csv" lines/sub/p2.csv
for method in --d=0.25 "--lr --save-db"; do
  printf 'p1\nsub/p2\n' >lines/list.txt
  rm -rf plain && mkdir plain
  # shellcheck disable=SC2086
  run_quorv $method --seed=3 --output=plain lines/list.txt
  check "plain list ($method): status" "$RC" 0
  for lines in 'p1\r\nsub/p2\r\n' 'p1.csv\nsub/p2.csv\n' 'p1.csv\r\nsub/p2\r\n' 'p1\nsub/p2.csv' \
      'p1\nsub/p2\n\n' '\n\np1\n\r\nsub/p2\r\n \n' '\xEF\xBB\xBFp1\nsub/p2\n' 'p1 \n\tsub/p2\t \r\n'; do
    printf "$lines" >lines/list.txt
    rm -rf got && mkdir got
    # shellcheck disable=SC2086
    run_quorv $method --seed=3 --output=got lines/list.txt
    check "list $lines ($method): status" "$RC" 0
    check "list $lines ($method): stdout" "$OUT" "$FINISH"
    check "list $lines ($method): outputs" "$(diff -r plain got && echo same)" same
  done
done
check "the plain list's outputs" "$(cd plain && ls)" \
  $'list_ip_lr.csv\np1_data_lr.csv\np2_data_lr.csv'

# Pedigrees of a list that share a name would share their output files: the list
# is refused before anything is written. Each case: list lines, the two lines
# and the name in the message.
mkdir -p reps/rep1 reps/rep2
for f in reps/rep1/ped reps/rep2/ped reps/a.1 reps/a.2 reps/ped1 reps/ped2 reps/ped2,x reps/rep2/ped,y; do
  cp "$FIXTURES/pedigrees/small_lr.csv" "$f.csv"
done
while IFS='|' read -r lines first second name; do
  printf "$lines" > reps/list.txt
  for method in --lr "--lr --save-db" --d=0.25 ""; do
    rm -rf shared && mkdir shared
    # shellcheck disable=SC2086
    expect_fatal "Lines $first and $second of the pedigree list reps/list.txt both name a pedigree called \"$name\", and the output files named after it would overwrite each other, or their rows in the results table would carry the same name: every pedigree of a list needs its own file name" \
      $method --output=shared reps/list.txt
    check "nothing written for a shared name ($method): $lines" "$(ls -A shared)" ""
  done
done <<'CASES'
rep1/ped\nrep2/ped\n|1 ("rep1/ped")|2 ("rep2/ped")|ped
a.1\na.2\n|1 ("a.1")|2 ("a.2")|a
ped1\nped2\nped1\n|1 ("ped1")|3 ("ped1")|ped1
ped1\nrep1/ped\nped2,x\nrep2/ped,y|2 ("rep1/ped")|4 ("rep2/ped,y")|ped
rep1/ped\r\nrep2/ped.csv\r\n|1 ("rep1/ped")|2 ("rep2/ped.csv")|ped
ped1\nped1.csv\n|1 ("ped1")|2 ("ped1.csv")|ped1
CASES
check "nothing written beside the list" "$(ls -A | grep -c -E '_lr|_g|_log')" 0

# Names that all differ run as before: three pedigrees, three databases, one table.
printf 'ped1\nped2\nrep1/ped\n' > reps/list.txt
rm -rf distinct && mkdir distinct
run_quorv --lr --save-db --seed=3 --output=distinct reps/list.txt
check "distinct names status" "$RC" 0
check "distinct names outputs" "$(cd distinct && ls)" \
  $'list_ip_lr.csv\nped1_data_lr.csv\nped2_data_lr.csv\nped_data_lr.csv'
check "distinct names table names each pedigree" "$(cut -d, -f1 distinct/list_ip_lr.csv | grep .)" \
  $'Pedigree file\nped1\nped2\nped'

# The generator is reseeded with the low 32 bits of the seed before every pedigree.
for seed in 7 4294967303; do
  rm -rf "s$seed" && mkdir "s$seed"
  run_quorv --d=0.25 --genedrop=200 --seed=$seed --output="s$seed" data/list.txt
  check "gene drop run with seed $seed" "$RC" 0
done
check "seeds equal modulo 2^32 give the same draws" "$(cat "s7/a$G")" "$(cat "s4294967303/a$G")"
check "every pedigree of a list sees the same draws" "$(cat "s7/a$G")" "$(cat "s7/b$G")"

# --- a settings file saved as UTF-16 ----------------------------------------------
# Notepad's "Unicode" would read as no setting at all: refused before anything
# is written, as a UTF-16 pedigree file is.
mkdir u16 && cd u16
printf '%s' "$PED" > ped.csv
expect_fatal "The settings file $FIXTURES/settings/notepad_unicode.txt is UTF-16 text: save as UTF-8 (in Notepad, \"Save as\" with the encoding \"UTF-8\")" \
  --config="$FIXTURES/settings/notepad_unicode.txt" --d=0.25 ped.csv
check "a UTF-16 settings file: nothing written" "$(ls)" ped.csv
cd "$WORK"

# --- a pedigree piped in --------------------------------------------------------
# The input is read once, so /dev/stdin or a FIFO gives what the file gives,
# named after the pipe ("stdin", "fifo"). The big pedigree spans many pipe
# buffers; the small one fits in one, which the list test once read away.
mkdir pipe && cd pipe
awk 'BEGIN { print "id,dam,sire,w"; for (i = 1; i <= 6000; i++) {
  d = i > 200 ? (i * 7919) % (i - 1) + 1 : 0; s = i > 200 ? (i * 104729) % (i - 1) + 1 : 0
  printf "%d,%d,%d,%.3f\n", i, d, s, 1 + (i % 13) / 20 } }' >big.csv
cp "$FIXTURES/pedigrees/small_lr.csv" small.csv
for ped in big small; do
  for method in --d=0.25 "--lr --save-db"; do
    rm -rf file piped fifo && mkdir file piped fifo
    # shellcheck disable=SC2086
    "$QUORV" $method --seed=5 --output=file "$ped.csv" >/dev/null 2>&1
    # shellcheck disable=SC2086
    cat "$ped.csv" | "$QUORV" $method --seed=5 --output=piped /dev/stdin >.out 2>.err
    check "$ped piped ($method): status" "$?" 0
    check "$ped piped ($method): stderr" "$(cat .err)" ""
    rm -f fifo.csv && mkfifo fifo.csv
    # A reader that opens the FIFO twice would wait for a second writer: the
    # timeout ends that wait, and the writer when nothing reads.
    timeout 60 sh -c 'cat "$1" >fifo.csv' sh "$ped.csv" &
    # shellcheck disable=SC2086
    timeout 60 "$QUORV" $method --seed=5 --output=fifo fifo.csv >/dev/null 2>&1
    check "$ped through a FIFO ($method): status" "$?" 0
    wait
    for got in piped:stdin fifo:fifo; do
      dir=${got%:*} name=${got#*:}
      check "$ped $dir ($method): the outputs" \
        "$(cd "$dir" && for f in *; do echo "${f/$name/$ped}"; sed "s/^$name,/$ped,/" "$f"; done)" \
        "$(cd file && for f in *; do echo "$f"; cat "$f"; done)"
    done
  done
done

# A list through a pipe or a descriptor names its pedigrees from the working
# folder; an absolute line stands as written in any list. Each case: how the
# list reaches the run, which gives what the plain list gives.
mkdir -p sub runs && cp small.csv sub/p2.csv
printf 'small\nsub/p2\n' >list.txt
rm -rf plain && mkdir plain
"$QUORV" --d=0.25 --output=plain list.txt >/dev/null
printf '%s\n' "$PWD/small" "$PWD/sub/p2.csv" >runs/abs.txt
while IFS='|' read -r name command; do
  rm -rf got && mkdir got
  timeout 60 bash -c "$command" "$QUORV" >.out 2>.err
  check "a list $name: status" "$?" 0
  check "a list $name: stderr" "$(cat .err)" ""
  check "a list $name: the outputs" "$(diff -r plain got && echo same)" same
done <<'CASES'
piped to /dev/stdin|cat list.txt | "$0" --d=0.25 --output=got /dev/stdin
from a file to /dev/stdin|"$0" --d=0.25 --output=got /dev/stdin <list.txt
through <(...)|"$0" --d=0.25 --output=got <(cat list.txt)
piped to /proc/self/fd/0|cat list.txt | "$0" --d=0.25 --output=got /proc/self/fd/0
of absolute lines|"$0" --d=0.25 --output=got runs/abs.txt
CASES
# A named FIFO is a file of its folder, as a list file is: sub/fifo names sub/p2.
rm -rf got && mkdir got && rm -f sub/fifo && mkfifo sub/fifo
(printf 'p2\n' >sub/fifo &)
timeout 60 "$QUORV" --d=0.25 --output=got sub/fifo >/dev/null 2>.err
check "a list through a FIFO in its folder: status" "$?" 0
check "a list through a FIFO in its folder: the outputs" "$(diff plain/'p2_g(0.25).csv' got/'p2_g(0.25).csv' && echo same)" same
cd "$WORK"

# An input that cannot be read to its end is refused, not analysed in part.
expect_fatal "The input file /proc/self/mem cannot be read to its end (Input/output error), so no part of it is analysed" \
  --d=0.25 /proc/self/mem
check "nothing written for an unreadable input" "$(ls | grep -c mem)" 0

# --- the last results table survives a failed run --------------------------------
# A table takes the place of an earlier one of its name only together with the
# first pedigree's complete rows. Each case: the options, the input, the status,
# the stderr line and what the table holds after the run, where OLD stands for
# the earlier table, ROWS for the table of a good run on good.csv and HEADER for
# its header line alone.
mkdir last && cd last
cp "$FIXTURES/pedigrees/small_lr.csv" good.csv
awk -F, -v OFS=, 'NR == 4 { $4 = "inf" } { print }' good.csv >bad.csv
printf 'good\nbad\n' >goodbad.txt
: >none.txt
OLD=$'the last run\'s results\n'
FITNESS="ERROR: The fitness of data row 3 of the pedigree file bad.csv is not a number: \"inf\" (write NA for an unknown fitness; the decimal point is '.')."
for method in --lr --nnlr; do
  flag=${method#--}
  "$QUORV" "$method" --seed=5 good.csv >/dev/null
  ROWS=$(cat "good_ip_$flag.csv"; echo x); ROWS=${ROWS%x}
  HEADER=$(head -n 1 "good_ip_$flag.csv")$'\n'
  while IFS='|' read -r name options input status message table; do
    t=${input%.*}_ip_$flag.csv
    rm -f ./*_ip_*.csv
    printf '%s' "$OLD" >"$t"
    # shellcheck disable=SC2086
    run_quorv "$method" --seed=5 $options "$input"
    what="$name ($method)"
    check "$what: status" "$RC" "$status"
    check "$what: stderr" "$ERR" "${message:+$message$'\n'}"
    check "$what: the table" "$(cat "$t"; echo x)" "${!table}x"
    check "$what: no other file" "$(ls)" "$(printf '%s\n' bad.csv good.csv goodbad.txt none.txt "$t" | sort)"
  done <<CASES
a first pedigree that is refused||bad.csv|255|$FITNESS|OLD
an option refused by the checks|--accuracy=0.5|good.csv|255|ERROR: Accuracy value out of range (0.0, 0.5].|OLD
an option refused with the first pedigree|--factor.cols=9 --factor.names=x|good.csv|255|ERROR: Additional factor column number out of actual number of columns.|OLD
a list whose second pedigree is refused||goodbad.txt|255|$FITNESS|ROWS
a good run||good.csv|0||ROWS
a list of no pedigree||none.txt|0|Warning: the input file none.txt holds no pedigree (it is empty or has blank lines only), so nothing is analysed.|HEADER
CASES
done
cd "$WORK"

# --- runs that fit d = 0 alone build no d grid -------------------------------------
# --lr with a model other than IP, or with --delta=s, runs at an accuracy finer
# than the d grid allows and writes what it writes at the default accuracy.
mkdir fine && cd fine
cp "$FIXTURES/pedigrees/small_lr.csv" ped.csv
for options in "--lr --fa" "--lr --delta=s"; do
  # shellcheck disable=SC2086
  "$QUORV" $options --seed=5 ped.csv >/dev/null && mv ped_*_lr.csv coarse.csv
  # shellcheck disable=SC2086
  run_quorv $options --seed=5 --accuracy=4e-8 ped.csv
  check "$options at 4e-8: status" "$RC" 0
  check "$options at 4e-8: stdout" "$OUT" "$FINISH"
  check "$options at 4e-8: the table" "$(cat ped_*_lr.csv)" "$(cat coarse.csv)"
  rm ped_*_lr.csv coarse.csv
done
# The d grid that IP fits is still refused.
expect_fatal "The grid of d from 0 to 0.5 (--accuracy / ACCURACY) would hold more than 10000000 values: use a larger accuracy" \
  --lr --accuracy=4e-8 ped.csv
check "nothing written for a refused grid" "$(ls)" ped.csv
cd "$WORK"

# --- every output file takes its place in one step ---------------------------------
mkdir files && cd files
cp "$FIXTURES/pedigrees/small_lr.csv" ped.csv
mkdir good
(cd good && "$QUORV" --lr --seed=5 --save-db ../ped.csv >/dev/null && "$QUORV" --d=0.25 ../ped.csv >/dev/null)
PATH_MSG="Cannot write output files: check if the custom output path exists"

# A file size limit (3 KiB: the table fits, the database and the g file do not)
# fails the write like a full disk: the message, the earlier file whole, no
# scratch file. Each case: the options, the file that does not fit, and what
# else the run leaves: a database comes before its rows, so no table holds
# rows of a pedigree whose database failed.
while IFS='|' read -r options file others; do
  rm -rf out && mkdir out
  printf 'earlier\n' >"out/$file"
  limit=$(ulimit -S -f)
  ulimit -S -f 3
  # shellcheck disable=SC2086
  expect_fatal "$PATH_MSG (out/$file: File too large; it passes the file size limit, as set by ulimit -f)" \
    $options --seed=5 --output=out ped.csv
  ulimit -S -f "$limit"
  check "$file under a size limit: the earlier file" "$(cat "out/$file")" earlier
  check "$file under a size limit: no scratch file" "$(ls out)" "$(printf '%s\n' "$file" $others | sort)"
done <<'CASES'
--lr --save-db|ped_data_lr.csv|
--d=0.25|ped_g(0.25).csv|
CASES

# A full disk: the new copy is written beside the earlier file, so a disk that
# holds the earlier one alone has no room for the run's file.
mkdir disk
if mount -t tmpfs -o size=4k tmpfs disk 2>/dev/null; then
  trap 'umount "$WORK/files/disk" 2>/dev/null; rm -rf "$WORK"' EXIT
  printf 'earlier\n' >"disk/ped_g(0.25).csv"
  expect_fatal "$PATH_MSG (disk/ped_g(0.25).csv: No space left on device; the new copy is written whole beside the earlier file before it replaces it, so it needs room of its own)" \
    --d=0.25 --output=disk ped.csv
  check "a full disk: the earlier file, no scratch file" "$(ls disk; cat disk/*)" $'ped_g(0.25).csv\nearlier'
  # Without an earlier file, the system's reason alone.
  rm "disk/ped_g(0.25).csv" && head -c 8192 /dev/zero >disk/filler 2>/dev/null
  expect_fatal "$PATH_MSG (disk/ped_g(0.25).csv: No space left on device)" --d=0.25 --output=disk ped.csv
  check "a full disk, no earlier file: nothing left" "$(ls disk)" filler
  umount disk
  # Filled while later pedigrees' rows are appended in place: the reason alone,
  # and the table keeps the rows of the pedigrees finished.
  mount -t tmpfs -o size=64k tmpfs disk
  for i in $(seq 1 40); do cp ped.csv "disk_p$i.csv"; done
  seq -f 'disk_p%g' 1 40 >rows.txt
  head -c 65536 /dev/zero >disk/filler 2>/dev/null; truncate -s -4096 disk/filler
  expect_fatal "$PATH_MSG (disk/rows_ip_lr.csv: No space left on device)" --lr --seed=5 --output=disk rows.txt
  check "a disk filled by appended rows: whole pedigrees kept" \
    "$(awk -F, 'NR > 1 && $1 != "" { n++ } END { print (n > 0) }' disk/rows_ip_lr.csv; tail -c 1 disk/rows_ip_lr.csv | od -An -c | tr -d ' ')" $'1\n\\n'
  umount disk
else
  echo "skip: a full disk needs a small tmpfs, and this process may not mount one"
fi

# A symlink or a FIFO at a database's name is replaced by the database; nothing
# is written through the link, and the FIFO does not hold the run.
mkdir elsewhere
printf 'theirs\n' >elsewhere/file
for kind in link dangling fifo; do
  rm -rf out && mkdir out
  case $kind in
    link) ln -s ../elsewhere/file out/ped_data_lr.csv ;;
    dangling) ln -s ../elsewhere/new out/ped_data_lr.csv ;;
    fifo) mkfifo out/ped_data_lr.csv ;;
  esac
  timeout 60 "$QUORV" --lr --seed=5 --save-db --output=out ped.csv >/dev/null 2>&1 </dev/null
  check "$kind at the database's name: status" "$?" 0
  # Read only once it is a file of its own: a FIFO would block the reader.
  check "$kind at the database's name: replaced by the database" \
    "$([ -f out/ped_data_lr.csv ] && [ ! -L out/ped_data_lr.csv ] && cat out/ped_data_lr.csv)" \
    "$(cat good/ped_data_lr.csv)"
done
check "nothing written through a link" "$(ls elsewhere; cat elsewhere/file)" $'file\ntheirs'

# A device or a socket at an output's name is refused like a folder, before
# anything is written: root would otherwise replace a device node by a file.
# Each kind: how to make it, the words of the message, what stat calls it.
make_special() {
  case $1 in
    chr) mknod "$2" c 1 3 ;;
    blk) mknod "$2" b 7 0 ;;
    sock) python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$2" ;;
  esac 2>/dev/null
}
while IFS='|' read -r kind words type; do
  if ! make_special "$kind" probe; then echo "skip: $words at an output's name (cannot make one here)"; continue; fi
  rm -f probe
  while IFS='|' read -r options name; do
    rm -rf out && mkdir out && make_special "$kind" "out/$name"
    # shellcheck disable=SC2086
    expect_fatal "Cannot write the output file out/$name: $words sits at that name, and an output never replaces one; give this run another output folder (--output / OUTPUT)" \
      $options --output=out ped.csv
    check "$words at out/$name: kept, nothing written" "$(ls -A out; stat -c %F "out/$name")" "$name"$'\n'"$type"
    # shellcheck disable=SC2086
    run_quorv $options --output=elsewhere ped.csv
    check "$words at out/$name: another output folder runs" "$RC" 0
  done <<'OUTPUTS'
--lr --seed=5|ped_ip_lr.csv
--lr --seed=5 --save-db|ped_data_lr.csv
--d=0.25|ped_g(0.25).csv
--lr --seed=5 --save-log=null|null
OUTPUTS
done <<'KINDS'
chr|a character device|character special file
blk|a block device|block special file
sock|a socket|socket
KINDS

# A new table gets 0666 less the umask, like the files beside it; a table that
# replaces an earlier one keeps that one's mode.
for mask in 022 002; do
  rm -rf out && mkdir out
  (umask $mask && "$QUORV" --lr --seed=5 --save-db --output=out ped.csv >/dev/null)
  check "a new table under umask $mask" "$(stat -c %a out/ped_ip_lr.csv out/ped_data_lr.csv)" \
    "$(printf '%o\n%o' $((0666 & ~0$mask)) $((0666 & ~0$mask)))"
done
chmod 600 out/ped_ip_lr.csv
(umask 022 && "$QUORV" --lr --seed=5 --output=out ped.csv >/dev/null)
check "a table that replaces one keeps its mode" "$(stat -c %a out/ped_ip_lr.csv)" 600
# Its permission bits only: a setuid, setgid or sticky bit is not copied. A hard
# link keeps the earlier file, since the replacement is a file of its own.
ln out/ped_ip_lr.csv out/link
printf 'earlier\n' >out/link
for mode in 4775 2775 1775 6755; do
  chmod $mode out/ped_ip_lr.csv
  "$QUORV" --lr --seed=5 --output=out ped.csv >/dev/null
  check "a table that was $mode" "$(stat -c %a out/ped_ip_lr.csv)" "${mode:1}"
done
check "a hard link keeps the earlier file" "$(cat out/link; stat -c %h out/ped_ip_lr.csv)" $'earlier\n1'
cd "$WORK"

# --- one writer per results table --------------------------------------------------
mkdir lock && cd lock
mkdir rep1 rep2 shared
cp "$FIXTURES/pedigrees/small_lr.csv" rep1/ped.csv
cp "$FIXTURES/pedigrees/small_lr.csv" rep2/ped.csv
printf 'earlier\n' >shared/ped_ip_lr.csv
# A run that holds the table (its first pedigree's gene drop outlasts the
# test), and a second run on another input of the same name: refused before
# anything is written.
env --default-signal=INT "$QUORV" --lr --genedrop=1000000000 --output=shared rep1/ped.csv \
  >/dev/null 2>&1 </dev/null &
holder=$!
for _ in $(seq 1 600); do [ -e shared/ped_ip_lr.csv.lock ] && break; sleep 0.05; done
before=$(ls -A shared)
expect_fatal "The results table shared/ped_ip_lr.csv is being written by another run: wait until that run ends, or give this run another output folder (--output / OUTPUT)" \
  --lr --save-db --save-log --output=shared rep2/ped.csv
check "a refused second run writes nothing" "$(ls -A shared)" "$before"
kill -s TERM $holder
wait $holder
check "the holder ends on SIGTERM" "$?" 143
check "the holder's lock and scratch file go with it" "$(ls -A shared; cat shared/ped_ip_lr.csv)" \
  $'ped_ip_lr.csv\nearlier'

# Three runs of one list started together: the table is the whole table of one
# run, each pedigree once, in list order; a run that does not write it is
# refused with the message.
mkdir peds
for i in $(seq -f %02g 1 60); do cp rep1/ped.csv "peds/p$i.csv"; done
seq -f 'p%02g' 1 60 >peds/list.txt
mkdir solo together
"$QUORV" --lr --seed=5 --output=solo peds/list.txt >/dev/null
pids=()
for r in 1 2 3; do
  "$QUORV" --lr --seed=5 --output=together peds/list.txt >"out$r" 2>"err$r" </dev/null &
  pids+=($!)
done
finished=0
for r in 1 2 3; do
  wait "${pids[$((r - 1))]}"
  rc=$?
  if [ $rc -eq 0 ]; then finished=$((finished + 1)); else
    check "run $r of three: refused" "$rc $(grep -c 'is being written by another run' "err$r")" "255 1"
  fi
done
check "of three runs at least one finishes" "$((finished >= 1))" 1
check "three runs together: the table of one run" "$(cat together/list_ip_lr.csv)" \
  "$(cat solo/list_ip_lr.csv)"
check "three runs together: nothing else left" "$(ls -A together)" list_ip_lr.csv

# A file of the user's that bears the lock file's name is locked, never
# removed; an empty one, as a killed run leaves, goes with the run's lock.
mkdir theirs
printf 'mine\n' >theirs/ped_ip_lr.csv.lock
: >theirs/ped_ip_nnlr.csv.lock
"$QUORV" --lr --seed=5 --output=theirs rep1/ped.csv >/dev/null
"$QUORV" --seed=5 --accuracy=0.1 --output=theirs rep1/ped.csv >/dev/null
check "a file at the lock's name is kept, a stale lock goes" \
  "$(ls -A theirs; cat theirs/ped_ip_lr.csv.lock)" $'ped_ip_lr.csv\nped_ip_lr.csv.lock\nped_ip_nnlr.csv\nmine'

# A folder or a symlink at the lock file's name is refused, naming the lock
# file; nothing is written and nothing followed.
for kind in folder link; do
  rm -rf odd && mkdir odd
  case $kind in
    folder) mkdir odd/ped_ip_lr.csv.lock; what="is a folder: move it away" ;;
    link) ln -s ../elsewhere odd/ped_ip_lr.csv.lock; what="is a symbolic link, which a lock never follows: move it away" ;;
  esac
  expect_fatal "The lock file odd/ped_ip_lr.csv.lock, which keeps odd/ped_ip_lr.csv to one run, $what, or give this run another output folder (--output / OUTPUT)" \
    --lr --seed=5 --output=odd rep1/ped.csv
  check "a $kind at the lock's name: nothing written" "$(ls -A odd; ls -A | grep -c elsewhere)" $'ped_ip_lr.csv.lock\n0'
done

# Names of the longest length a folder holds still get their scratch and lock
# files beside them.
long=$(printf 'p%.0s' $(seq 240))
mkdir longest && cp rep1/ped.csv "longest/$long.csv"
(cd longest && "$QUORV" --d=0.1 "$long.csv" >/dev/null && "$QUORV" --lr --save-db "$long.csv" >/dev/null)
check "the longest names: every file written" "$(cd longest && ls | sed "s/$long/NAME/")" \
  $'NAME.csv\nNAME_data_lr.csv\nNAME_g(0.1).csv\nNAME_ip_lr.csv'
# A longer output name is refused before anything is written: in a list, before
# the rows of the pedigrees ahead of it. Each case: the options, the input, the
# output as named, its length and what to give a shorter name.
mkdir toolong && cd toolong
cp ../rep1/ped.csv ped.csv
for n in 244 245 246; do cp ped.csv "$(printf 'p%.0s' $(seq $n)).csv"; done
L244=$(printf 'p%.0s' $(seq 244)) L245=$(printf 'p%.0s' $(seq 245)) L246=$(printf 'p%.0s' $(seq 246))
LOG=$(printf 'l%.0s' $(seq 256))
printf 'ped\n%s\n' "$L244" >list.txt
printf 'earlier\n' >list_ip_lr.csv
STATE=$(ls; cat list_ip_lr.csv)
while IFS='|' read -r options input output length source; do
  read -r -a argv <<<"$options"
  expect_fatal "The name of $output is $length bytes long, more than the 255 that its folder allows for a file name: give $source a shorter name" \
    "${argv[@]}" "$input"
  check "$length bytes: nothing written" "$(ls; cat list_ip_lr.csv)" "$STATE"
done <<CASES
--lr --save-db|list.txt|the pedigree database ${L244}_data_lr.csv (--save-db / SAVE_DATABASES)|256|the pedigree file $L244.csv
--d=0.25|$L245.csv|the g file ${L245}_g(0.25).csv|257|the input file $L245.csv
--seed=5|$L246.csv|the results table ${L246}_ip_nnlr.csv|258|the input file $L246.csv
--lr --save-log=$LOG|list.txt|the run log $LOG (--save-log / SAVE_LOG)|256|the log
CASES
cd ..
cd "$WORK"

# --- other users and shared folders ----------------------------------------------
# Two users of one group, made for this test and removed at its end, meet in a
# group folder (2775) and a sticky folder (1777), as on a shared lab server.
if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null || ! command -v setpriv >/dev/null; then
  echo "skip: the cases of other users need root, useradd and setpriv to make and be them"
else
  TAG=qv$$r$RANDOM
  GROUP=${TAG}g A=${TAG}a B=${TAG}b ROOT=root
  remove_users() { userdel "$A"; userdel "$B"; groupdel "$GROUP"; } 2>/dev/null
  trap 'remove_users; umount "$WORK/files/disk" 2>/dev/null; rm -rf "$WORK"' EXIT
  groupadd "$GROUP" && useradd -M -N -g "$GROUP" "$A" && useradd -M -N -g "$GROUP" "$B"
  chmod 711 "$WORK"
  mkdir users && cd users
  cp "$FIXTURES/pedigrees/small_lr.csv" ped.csv && chmod 644 ped.csv
  mkdir good && (cd good && "$QUORV" --lr --seed=5 ../ped.csv >/dev/null && "$QUORV" --d=0.25 ../ped.csv >/dev/null)
  ROOT_QUORV=$QUORV
  # as USER: the following runs of run_quorv are USER's (root: the test's own).
  as() {
    QUORV=$ROOT_QUORV
    [ "$1" = root ] && return
    printf '#!/bin/sh\numask 022\nexec setpriv --reuid=%s --regid=%s --clear-groups %s "$@"\n' \
      "$1" "$GROUP" "$ROOT_QUORV" >"as_$1" && chmod 755 "as_$1"
    QUORV=$PWD/as_$1
  }
  # shared MODE NAME: a fresh folder of A and the group.
  shared() { rm -rf "$2" && mkdir "$2" && chown "$A:$GROUP" "$2" && chmod "$1" "$2"; }

  # A lock that a killed run of A left (empty, A's, 0644) is taken by B, read-
  # only; B removes it where the folder lets it, and leaves it in a sticky one.
  while IFS='|' read -r mode left; do
    shared "$mode" s$mode
    (umask 022 && setpriv --reuid="$A" --regid="$GROUP" --clear-groups touch s$mode/ped_ip_lr.csv.lock)
    as "$B"
    run_quorv --lr --seed=5 --output=s$mode ped.csv
    check "$mode folder, A's stale lock: B's run" "$RC $OUT" "0 $FINISH"
    check "$mode folder, A's stale lock: B's table" "$(cat s$mode/ped_ip_lr.csv)" "$(cat good/ped_ip_lr.csv)"
    check "$mode folder, A's stale lock: files left" "$(ls -A s$mode)" "$(printf '%s\n' ped_ip_lr.csv $left)"
  done <<'CASES'
2775|
1777|ped_ip_lr.csv.lock
CASES
  # Interrupted there, B's run takes its scratch file away and leaves A's lock.
  shared 1777 cut
  (umask 022 && setpriv --reuid="$A" --regid="$GROUP" --clear-groups touch cut/ped_ip_lr.csv.lock)
  setpriv --reuid="$B" --regid="$GROUP" --clear-groups env --default-signal=INT "$ROOT_QUORV" \
    --lr --genedrop=1000000000 --output=cut ped.csv >/dev/null 2>&1 </dev/null &
  holder=$!
  for _ in $(seq 1 600); do ls cut | grep -q -v '\.lock$' && break; sleep 0.05; done
  check "B's run under way: its scratch file beside A's lock" "$(ls cut | grep -c -v '\.lock$')" 1
  kill -s TERM $holder
  wait $holder
  check "B's run interrupted over A's lock: only the lock left" "$? $(ls -A cut)" "143 ped_ip_lr.csv.lock"
  # A lock file that B may not even read is refused, naming it.
  shared 1777 closed
  (umask 077 && setpriv --reuid="$A" --regid="$GROUP" --clear-groups touch closed/ped_ip_lr.csv.lock)
  as "$B"
  expect_fatal "The lock file closed/ped_ip_lr.csv.lock, which keeps closed/ped_ip_lr.csv to one run, cannot be opened (Permission denied): once no run is writing closed/ped_ip_lr.csv, have the lock's owner remove it, or give this run another output folder (--output / OUTPUT)" \
    --lr --seed=5 --output=closed ped.csv
  check "a lock B may not read: kept, nothing written" "$(ls -A closed)" ped_ip_lr.csv.lock
  # A run of A under way holds the lock: B, who may only read the lock file,
  # still sees it and is refused, also when A's umask keeps A's files from
  # the group and others.
  for mask in 022 077; do
    shared 1777 busy$mask
    (umask $mask && exec setpriv --reuid="$A" --regid="$GROUP" --clear-groups \
      env --default-signal=INT "$ROOT_QUORV" --lr --genedrop=1000000000 --output=busy$mask ped.csv \
      >/dev/null 2>&1 </dev/null) &
    holder=$!
    for _ in $(seq 1 600); do [ -e busy$mask/ped_ip_lr.csv.lock ] && break; sleep 0.05; done
    check "A's lock under umask $mask: readable by all" "$(stat -c %a busy$mask/ped_ip_lr.csv.lock)" 644
    as "$B"
    expect_fatal "The results table busy$mask/ped_ip_lr.csv is being written by another run: wait until that run ends, or give this run another output folder (--output / OUTPUT)" \
      --lr --seed=5 --output=busy$mask ped.csv
    kill -s TERM $holder
    wait $holder
    check "A's run under umask $mask ends on SIGTERM, its lock gone" "$? $(ls -A busy$mask)" "143 "
  done
  # So it is when A's earlier table and database, not writable for B, are there:
  # B is told of the run under way, not of A's files.
  shared 1777 busy2
  for f in ped_ip_lr.csv ped_data_lr.csv; do
    printf 'earlier\n' >busy2/$f && chown "$A:$GROUP" busy2/$f && chmod 644 busy2/$f
  done
  setpriv --reuid="$A" --regid="$GROUP" --clear-groups env --default-signal=INT "$ROOT_QUORV" \
    --lr --save-db --genedrop=1000000000 --output=busy2 ped.csv >/dev/null 2>&1 </dev/null &
  holder=$!
  for _ in $(seq 1 600); do [ -e busy2/ped_ip_lr.csv.lock ] && break; sleep 0.05; done
  as "$B"
  expect_fatal "The results table busy2/ped_ip_lr.csv is being written by another run: wait until that run ends, or give this run another output folder (--output / OUTPUT)" \
    --lr --save-db --seed=5 --output=busy2 ped.csv
  kill -s TERM $holder
  wait $holder
  check "A's run over its earlier files ends on SIGTERM, the files kept" "$? $(cat busy2/ped_ip_lr.csv busy2/ped_data_lr.csv | tr '\n' ' ')" "143 earlier earlier "

  # A's earlier g file, by who reruns, the folder's mode and the file's:
  # replaced (keeping its owner, group and mode), or refused with the reason
  # and kept. The folder and the file are A's, of the group.
  PATH_MSG="Cannot write output files: check if the custom output path exists"
  while IFS='|' read -r user dir_mode file_mode outcome; do
    d=g_${user}_${dir_mode}_$file_mode
    shared "$dir_mode" "$d"
    printf 'earlier\n' >"$d/ped_g(0.25).csv"
    chown "$A:$GROUP" "$d/ped_g(0.25).csv" && chmod "$file_mode" "$d/ped_g(0.25).csv"
    as "${!user}"
    # Only root may give the file back to A; B's replacement is B's.
    owner=${!user}; [ "$user" = ROOT ] && owner=$A
    what="$user rerun in a $dir_mode folder over a $file_mode file"
    if [ "$outcome" = replaced ]; then
      run_quorv --d=0.25 --output="$d" ped.csv
      check "$what: status" "$RC" 0
      check "$what: replaced" "$(cat "$d/ped_g(0.25).csv")" "$(cat "good/ped_g(0.25).csv")"
      check "$what: owner, group and mode" "$(stat -c '%U %G %a' "$d/ped_g(0.25).csv")" \
        "$owner $GROUP $file_mode"
    else
      expect_fatal "$PATH_MSG ($d/ped_g(0.25).csv: $outcome)" --d=0.25 --output="$d" ped.csv
      check "$what: kept" "$(ls -A "$d"; cat "$d/ped_g(0.25).csv")" $'ped_g(0.25).csv\nearlier'
    fi
  done <<'CASES'
A|755|444|the file is write-protected, so it is kept; make it writable (chmod u+w) or move it away to have it replaced
B|2775|444|the file is another user's and not writable for you, so it is kept; give this run another output folder (--output / OUTPUT), or move the file away or have its owner make it writable
A|755|644|replaced
B|2775|664|replaced
ROOT|755|444|replaced
ROOT|755|600|replaced
B|755|666|Permission denied; the folder g_B_755_666 is not writable, and a file is replaced by a new copy written beside it, never in place
B|1777|666|Operation not permitted; in the sticky folder g_B_1777_666 only the file's owner, the folder's owner or root may replace it
CASES
  # In a sticky folder A's symbolic link at the name of B's log stops B's run
  # before anything is written: only its owner may replace it.
  shared 1777 stickylink
  (cd stickylink && setpriv --reuid="$A" --regid="$GROUP" --clear-groups ln -s elsewhere run.log)
  as "$B"
  expect_fatal "$PATH_MSG (stickylink/run.log: Operation not permitted; in the sticky folder stickylink only the file's owner, the folder's owner or root may replace it)" \
    --lr --seed=5 --save-log=run.log --output=stickylink ped.csv
  check "A's link at B's log name in a sticky folder: nothing written" "$(ls -A stickylink)" run.log
  # A's write-protected database of a later pedigree, or log, stops A's run
  # before its first pedigree: nothing is written.
  for protected in p2_data_lr.csv list_ip_lr_log.csv; do
    shared 755 early
    printf 'p1\np2\n' >early/list.txt && cp ped.csv early/p1.csv && cp ped.csv early/p2.csv
    printf 'earlier\n' >"early/$protected"
    chown "$A:$GROUP" early/* && chmod 644 early/* && chmod 444 "early/$protected"
    as "$A"
    expect_fatal "$PATH_MSG (early/$protected: the file is write-protected, so it is kept; make it writable (chmod u+w) or move it away to have it replaced)" \
      --lr --seed=5 --save-db --save-log --output=early early/list.txt
    check "a write-protected $protected: nothing written" "$(ls early | tr '\n' ' ')" \
      "$(printf '%s\n' list.txt p1.csv p2.csv "$protected" | sort | tr '\n' ' ')"
  done
  as root
  remove_users
  check "no user left behind" "$(getent passwd "$A" "$B"; getent group "$GROUP")" ""
  cd "$WORK"
fi

# --- a d grid too large for memory ---------------------------------------------
# 20 000 individuals, half without fitness, at an accuracy of 1e-7 (5 000 001
# values of d): terabytes. Refused before the gene drop and the first g vector
# (a billion gene-drop iterations would not end), with nothing written. Each
# case: the options and the bytes per individual and d value.
mkdir big && cd big
awk 'BEGIN { print "id,dam,sire,w"; for (i = 1; i <= 20000; i++) print i ",0,0," (i % 2 ? 1 : "NA") }' >big.csv
while IFS='|' read -r options bytes; do
  read -r -a argv <<<"$options"
  run_quorv "${argv[@]}" --accuracy=1e-7 big.csv
  check "$options: status" "$RC" 255
  check "$options: stdout" "$OUT" "$RULE"$'\n'"$RULE"$'\n'
  check "$options: stderr" "$(sed -E 's/[0-9.]+ GB/X GB/g; s/accuracy of [0-9.e-]+ or/accuracy of A or/' <<<"$ERR")" \
    "ERROR: Not enough memory for this analysis: the d grid of 5000001 values (accuracy 1e-07) would take about X GB for 10000 individuals ($bytes bytes per individual and d value), more than X GB, three quarters of the X GB of this machine; an accuracy of A or more would fit."
  check "$options: nothing written" "$(ls)" big.csv
done <<CASES
--lr --genedrop=1e9|85.2984
--nnlr --delta=2 --genedrop=1e9 --save-db --save-log|14.8843
--lr --maternal --verbose|161.767
--lr --delta=2|14.8755
CASES
cd "$WORK"

# --- an output that would overwrite a file of the run ----------------------------
# The results table, a database, a g file or the log that would land on the
# input or on a pedigree of the list (by its name, or through a link at either
# name), and a log that would land on another output, are refused before
# anything is written, naming both files. Each case: the options, the input,
# the output as named, the file it would overwrite and what to do.
mkdir -p logs/out logs/linked && cd logs
for name in p2 p3 q q_data_lr ped_ip_lr lnk_ip_lr; do cp "$FIXTURES/pedigrees/small_lr.csv" "$name.csv"; done
printf 'p2\np3\n' >list10.txt
printf 'SAVE_LOG="list10.txt"\n' >log.txt
printf 'q_data_lr\nq\n' >M.txt
printf 'q\nq_data_lr\n' >M2.txt
printf 'ped_ip_lr\n' >ped.txt
printf 'p2\n' >'p2_g(0.25).csv'
ln -s ../p2.csv linked/p2_ip_lr.csv
ln -s lnk_ip_lr.csv lnk.csv
# Every name and every byte of the folder.
state() { find . | sort; find . -type f -exec md5sum {} + | sort; }
STATE=$(state)
LOG_REMEDY="give the log another name"
OTHER_FOLDER="give the run another output folder (--output / OUTPUT), or rename"
while IFS='|' read -r options input output file remedy; do
  read -r -a argv <<<"$options"
  expect_fatal "$output would overwrite $file: $remedy" "${argv[@]}" "$input"
  check "$output over $file: nothing written, nothing changed" "$(state)" "$STATE"
done <<CASES
--lr --save-log=list10_ip_lr.csv|list10.txt|The run log list10_ip_lr.csv (--save-log / SAVE_LOG)|the results table list10_ip_lr.csv|$LOG_REMEDY
--lr --save-log=p2.csv|p2.csv|The run log p2.csv (--save-log / SAVE_LOG)|the input file p2.csv|$LOG_REMEDY
--config=log.txt|list10.txt|The run log list10.txt (--save-log / SAVE_LOG)|the input file list10.txt|$LOG_REMEDY
--save-log=p3.csv|list10.txt|The run log p3.csv (--save-log / SAVE_LOG)|the pedigree file p3.csv|$LOG_REMEDY
--lr --save-db --save-log=p2_data_lr.csv|list10.txt|The run log p2_data_lr.csv (--save-log / SAVE_LOG)|the pedigree database p2_data_lr.csv|$LOG_REMEDY
--d=0.25 --save-log=p3_g(0.25).csv|list10.txt|The run log p3_g(0.25).csv (--save-log / SAVE_LOG)|the g file p3_g(0.25).csv|$LOG_REMEDY
--lr --output=./out/.. --save-log=p2.csv|../logs/p2.csv|The run log ./out/../p2.csv (--save-log / SAVE_LOG)|the input file ../logs/p2.csv|$LOG_REMEDY
--lr --seed=1 --save-db|M.txt|The pedigree database q_data_lr.csv (--save-db / SAVE_DATABASES)|the pedigree file q_data_lr.csv|$OTHER_FOLDER the pedigree file q.csv
--lr --seed=1 --save-db --output=.|M2.txt|The pedigree database ./q_data_lr.csv (--save-db / SAVE_DATABASES)|the pedigree file q_data_lr.csv|$OTHER_FOLDER the pedigree file q.csv
--lr|ped.txt|The results table ped_ip_lr.csv|the pedigree file ped_ip_lr.csv|$OTHER_FOLDER the input file ped.txt
--d=0.25|p2_g(0.25).csv|The g file p2_g(0.25).csv|the input file p2_g(0.25).csv|$OTHER_FOLDER the pedigree file p2.csv
--lr --output=linked|p2.csv|The results table linked/p2_ip_lr.csv|the input file p2.csv|$OTHER_FOLDER the input file p2.csv
--lr|lnk.csv|The results table lnk_ip_lr.csv|the input file lnk.csv|$OTHER_FOLDER the input file lnk.csv
CASES
# The same name in another folder is no collision.
run_quorv --lr --seed=3 --output=out --save-log=p2.csv p2.csv
check "log in the output folder: status" "$RC" 0
check "log in the output folder: files" "$(ls out)" $'p2.csv\np2_ip_lr.csv'
check "log in the output folder: the log" "$(head -1 out/p2.csv | cut -d' ' -f1-6)" "# Quorv v2.0 log for p2_ip_lr.csv"
# Nor is a hard link of the input at an output's name: the output takes the
# name, and the input stays as it was.
mkdir hard && ln p3.csv hard/p3_ip_lr.csv
run_quorv --lr --seed=3 --output=hard p3.csv
check "a hard link of the input at the table's name: replaced" \
  "$RC $(head -c 13 hard/p3_ip_lr.csv) $(cmp p3.csv "$FIXTURES/pedigrees/small_lr.csv" && echo kept)" \
  "0 Pedigree file kept"
# The output folder spelled through a bind mount of the input's folder is that
# folder: the database of q would land on the pedigree q_data_lr.
mkdir -p bound/a bound/b
cp p3.csv bound/a/q.csv && cp p3.csv bound/a/q_data_lr.csv && printf 'q_data_lr\nq\n' >bound/a/M.txt
if mount --bind bound/a bound/b 2>/dev/null; then
  run_quorv --lr --seed=3 --save-db --output=bound/b bound/a/M.txt
  check "an output folder through a bind mount: refused" "$RC $(cmp bound/a/q_data_lr.csv p3.csv && echo kept)" "255 kept"
  umount bound/b
else
  echo "skip: a bind mount needs a process that may mount"
fi
# Also when the input is a symbolic link to the file that the hard link shares.
mkdir hard2 && ln -s ../p3.csv hard2/in.csv && ln p3.csv hard2/in_ip_lr.csv
run_quorv --lr --seed=3 --output=hard2 hard2/in.csv
check "a hard link of a linked input's file at the table's name: replaced" \
  "$RC $(head -c 13 hard2/in_ip_lr.csv) $(cmp p3.csv "$FIXTURES/pedigrees/small_lr.csv" && echo kept)" \
  "0 Pedigree file kept"
cd "$WORK"

# --- pedigree names that would break a cell of the results table ----------------
# A name (the file name up to its first '.') with a comma, a double quote or a
# line break is refused before anything is written, in a list too.
mkdir names && cd names
for name in 'c,omma' 'q"uote' 'q"uote.v1' $'l\nf' $'c\rr' ok; do cp "$FIXTURES/pedigrees/small_lr.csv" "$name.csv"; done
printf 'ok\nq"uote\n' >quote.txt
FILES=$(ls)
RULES="a pedigree's name fills a cell of the results table and begins the names of its output files, so it may hold no comma, double quote or line break; rename the file"
while IFS='|' read -r input message; do
  for method in --lr --d=0.25; do
    expect_fatal "$message: $RULES" "$method" "$(printf "$input")"
    check "$input ($method): nothing written" "$(ls)" "$FILES"
  done
done <<'CASES'
c,omma.csv|The pedigree file c,omma.csv has a name ("c,omma") that holds a comma
q"uote.v1.csv|The pedigree file q"uote.v1.csv has a name ("q"uote") that holds a double quote
l\nf.csv|The pedigree file l?f.csv has a name ("l?f") that holds a line feed
c\rr.csv|The pedigree file c?r.csv has a name ("c?r") that holds a carriage return
quote.txt|The pedigree file q"uote.csv, named by line 2 ("q"uote") of the pedigree list quote.txt, has a name ("q"uote") that holds a double quote
CASES
cd "$WORK"

finish
