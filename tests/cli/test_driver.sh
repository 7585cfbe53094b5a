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

# A list names pedigrees relative to its own folder, in list order, with ".csv" added.
mkdir -p data/inner
printf '%s' "$PED" > data/a.csv
printf '%s' "$PED" > data/inner/b.csv
printf 'a\ninner/b\n' > data/list.txt
expect_fatal "Cannot write output files: check if the custom output path exists" \
  --d=0.25 --output=nodir data/list.txt
mkdir -p out
run_quorv --d=0.25 --output=out data/list.txt
check "list status" "$RC" 0
check "list outputs" "$(cd out && ls)" "a$G"$'\n'"b$G"
check "list pedigrees share one analysis" "$(cat "out/a$G")" "$(cat "out/b$G")"

# A list line with a comma: tested as the whole line, used up to the comma.
printf '%s' "$PED" > "data/a,x.csv"
printf 'a,x\n' > data/comma.txt
rm -rf out2 && mkdir out2
run_quorv --d=0.25 --output=out2 data/comma.txt
check "comma list status" "$RC" 0
check "comma list uses the text before the comma" "$(cd out2 && ls)" "a$G"

# A list with a missing member, a member that is a folder, or CR LF line ends is
# read as one pedigree file; here that file has rows of one cell, which the
# pedigree reader refuses.
mkdir -p data/folder.csv
for list in $'a\nnothere\n' $'a\nfolder\n' $'a\r\ninner/b\r\n'; do
  printf '%s' "$list" > data/notlist.txt
  run_quorv --d=0.25 data/notlist.txt
  check "not a list: status" "$RC" 255
  check "not a list: no g file of a member" "$(ls | grep -c "a$G")" 0
done

# The generator is reseeded with the low 32 bits of the seed before every pedigree.
for seed in 7 4294967303; do
  rm -rf "s$seed" && mkdir "s$seed"
  run_quorv --d=0.25 --genedrop=200 --seed=$seed --output="s$seed" data/list.txt
  check "gene drop run with seed $seed" "$RC" 0
done
check "seeds equal modulo 2^32 give the same draws" "$(cat "s7/a$G")" "$(cat "s4294967303/a$G")"
check "every pedigree of a list sees the same draws" "$(cat "s7/a$G")" "$(cat "s7/b$G")"

finish
