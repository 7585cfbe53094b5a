# An interrupt during a pedigree list leaves the results table of the
# pedigrees finished so far complete on disk: whole rows, none half written;
# one before the first pedigree's rows leaves the earlier table.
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
