# An interrupt during a pedigree list leaves the results table of the
# pedigrees finished so far complete on disk: whole rows, none half written;
# one before the first pedigree's rows leaves the earlier table. Either way no
# scratch file and no lock file stays behind.
source "$(dirname "$0")/lib.sh"
N=40
OPTIONS=(--nruns=5 --seed=9)
mkdir -p peds
for i in $(seq -f %02g 1 $N); do cp "$FIXTURES/pedigrees/small_lr.csv" "peds/p$i.csv"; done
seq -f 'p%02g' 1 $N >peds/list.txt

# Every pedigree is the same file analysed with the same draws, so its rows
# are the first one's under its own name.
mkdir one && cp peds/p01.csv one/
(cd one && "$QUORV" "${OPTIONS[@]}" p01.csv >/dev/null)
HEADER=$(sed -n 1p one/p01_ip_nnlr.csv)
ROWS=$(sed 1d one/p01_ip_nnlr.csv)
PER=$(sed 1d one/p01_ip_nnlr.csv | wc -l)  # rows per pedigree
# table_of K: the table after K pedigrees.
table_of() {
  echo "$HEADER"
  for i in $(seq -f %02g 1 "$1"); do echo "${ROWS/p01,/p$i,}"; done
}

T=list_ip_nnlr.csv
for signal in INT TERM; do
  rm -f "$T"
  # A shell starts background commands with SIGINT ignored; the tool gets the
  # default action, as on a terminal.
  env --default-signal=INT "$QUORV" "${OPTIONS[@]}" peds/list.txt >/dev/null 2>&1 </dev/null &
  pid=$!
  # Wait for the first pedigree's rows, then interrupt.
  for _ in $(seq 1 600); do
    [ "$({ wc -l <"$T"; } 2>/dev/null || echo 0)" -gt "$PER" ] && break
    sleep 0.05
  done
  kill -s "$signal" $pid
  wait $pid
  rc=$?
  check "SIG$signal ends the run" "$rc" $((128 + $(kill -l "$signal")))
  lines=$(wc -l <"$T")
  done_peds=$(((lines - 1) / PER))
  check "SIG$signal: stopped before the end" "$((done_peds < N))" 1
  check "SIG$signal: some pedigrees finished" "$((done_peds >= 1))" 1
  check "SIG$signal: the table of the pedigrees finished" "$(cat "$T")" "$(table_of $done_peds)"
  check "SIG$signal: neither the lock nor a scratch file left" "$(ls -A | grep -c -E '\.lock$|\.csv\.')" 0
done

# A long LR list, whose rows are appended pedigree by pedigree: SIGTERM at any
# moment leaves the header and whole pedigrees (two rows each), the start of
# the whole list's table, and neither the lock nor a scratch file.
L=300
mkdir long
for i in $(seq -f %03g 1 $L); do cp "$FIXTURES/pedigrees/small_lr.csv" "long/p$i.csv"; done
seq -f 'p%03g' 1 $L >long/list.txt
"$QUORV" --lr --seed=9 long/list.txt >/dev/null && mv list_ip_lr.csv whole_lr.csv
for after in 1 10 40 120; do
  "$QUORV" --lr --seed=9 long/list.txt >/dev/null 2>&1 </dev/null &
  pid=$!
  for _ in $(seq 1 600); do
    [ "$({ wc -l <list_ip_lr.csv; } 2>/dev/null || echo 0)" -gt $((2 * after)) ] && break
    sleep 0.01
  done
  kill -s TERM $pid
  wait $pid
  check "SIGTERM after $after pedigrees ends the run" "$?" 143
  lines=$(wc -l <list_ip_lr.csv)
  check "SIGTERM after $after pedigrees: stopped before the end" "$((lines < 2 * L + 1))" 1
  check "SIGTERM after $after pedigrees: whole pedigrees" "$(cat list_ip_lr.csv)" \
    "$(head -n $((1 + (lines - 1) / 2 * 2)) whole_lr.csv)"
  check "SIGTERM after $after pedigrees: neither the lock nor a scratch file left" \
    "$(ls -A | grep -c -E '\.lock$|\.csv\.')" 0
  rm list_ip_lr.csv
done

# An interrupt before the first pedigree's rows leaves an earlier table of the
# same name as it was, and no scratch file: the first pedigree's gene drop
# outlasts the wait by far.
mkdir early && cd early
printf 'the last run\n' >p01_ip_lr.csv
env --default-signal=INT "$QUORV" --lr --genedrop=1000000000 --seed=9 ../peds/p01.csv \
  >/dev/null 2>&1 </dev/null &
pid=$!
sleep 0.5
kill -s INT $pid
wait $pid
check "SIGINT in the first pedigree ends the run" "$?" 130
check "SIGINT in the first pedigree: the earlier table" "$(cat p01_ip_lr.csv)" "the last run"
check "SIGINT in the first pedigree: no other file" "$(ls -A)" p01_ip_lr.csv
cd "$WORK"

finish
