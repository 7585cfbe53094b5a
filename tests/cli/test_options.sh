# The command line, the settings file and the checks, end to end: the help
# and its exit status, and every refusal in the common fatal form.
source "$(dirname "$0")/lib.sh"

SETTINGS="$FIXTURES/settings"
NO_INPUT=none.csv   # every refusal below comes before the input is opened

# --- help -----------------------------------------------------------------

run_quorv
check "short help status" "$RC" 0
check "short help stderr" "$ERR" ""
check "short help" "$OUT" "$RULE
Quorv v2.0 (12/01/2018)
$(sed -n 3p <<<"$OUT")
$(sed -n 4p <<<"$OUT")


	Quorv --help
	Quorv [options] <input file>

Enter 'Quorv --help' to get more detailed information.
$RULE
"

run_quorv --lr --config=missing.txt --help
check "full help status" "$RC" 0
check "full help stderr" "$ERR" ""
check "full help first lines" "$(head -2 <<<"$OUT")" "$RULE
Quorv v2.0 (12/01/2018)"
check "full help options rule" "$(grep -c "^= Quorv v2.0 options$(printf '=%.0s' $(seq 75))\$" <<<"$OUT")" 1
check "full help last line" "$(printf %s "$OUT" | tail -1)" "$RULE"

# --- refusals ---------------------------------------------------------------

mkdir cfg
printf 'MODEL=ip\n' >cfg/model.txt
printf 'W0=1e-3\n' >cfg/w0.txt
printf 'BG=N\n' >cfg/bg.txt
printf 'MATERNAL=yes\n' >cfg/maternal.txt
printf 'SAVE_DATABASES=true\n' >cfg/db.txt
printf 'SAVE_LOG=mylog\n' >cfg/log.txt
printf 'RANGE_FACTORS=-5\n' >cfg/range.txt
printf 'SEED=1\r\nVERBOSE=1\r\n\r\nmethod=LR\r\n' >cfg/crlf_bad_key.txt
printf 'GENEDROP=2.5\n' >cfg/genedrop_fraction.txt
printf 'NRUNS=1e-1\n' >cfg/nruns_fraction.txt
printf 'SEED=3e9\n' >cfg/seed_large.txt

# message|arguments (one argument per ';', the input last)
while IFS='|' read -r msg args; do
  [ -z "$msg" ] && continue
  IFS=';' read -r -a argv <<<"$args"
  expect_fatal "$msg" "${argv[@]}"
done <<EOF
Wrong syntax. Use option ' --help ' for usage info|-lr;$NO_INPUT
Wrong syntax. Use option ' --help ' for usage info|--LR;$NO_INPUT
Wrong syntax. Use option ' --help ' for usage info|--help;--lr;$NO_INPUT
Wrong syntax. Use option ' --help ' for usage info|--output=x;--nothing;$NO_INPUT
Wrong syntax for --config option. Please, enter --config=<FILE>|--config=;$NO_INPUT
Wrong syntax for --config option. Please, enter --config=<FILE>|--lr;--config=a=b;$NO_INPUT
Presence of duplicated or incompatible input options|--lr;--d=0.1;$NO_INPUT
Presence of duplicated or incompatible input options|--ip;--faffa;$NO_INPUT
Presence of duplicated or incompatible input options|--verbose;--verbose;$NO_INPUT
Presence of duplicated or incompatible input options|--config=$SETTINGS/comments.txt;--config=missing.txt;$NO_INPUT
Initial fitness parameter is not numeric, "a" or "b"|--w0=1e-3;$NO_INPUT
Slope parameter is not numeric, "n" or "s"|--delta=N;$NO_INPUT
Invalid range values for additional factors|--factor.range=-5;$NO_INPUT
Failed to input settings file|--config=missing.txt;$NO_INPUT
Failed to input settings file|-lr;--config=$SETTINGS;$NO_INPUT
Error reading variables in settings file|--config=$SETTINGS/bad_key.txt;$NO_INPUT
Error reading variables in settings file|--config=cfg/crlf_bad_key.txt;$NO_INPUT
Wrong method. It must be 'LR', 'NNLR', or 'd' (in this last case followed by a value)|--config=$SETTINGS/method_d_alone.txt;$NO_INPUT
Wrong purging model. It must be IP, KV, BA or MX|--config=cfg/model.txt;$NO_INPUT
Initial fitness parameter is not numeric, "a" or "b"|--config=cfg/w0.txt;$NO_INPUT
Slope parameter is not numeric, "n" or "s"|--config=cfg/bg.txt;$NO_INPUT
Maternal effects parameter is not "0" or "1"|--config=cfg/maternal.txt;$NO_INPUT
Save databases parameter is not "0" or "1"|--config=cfg/db.txt;$NO_INPUT
Output path parameter must have double quotation in settings file|--config=$SETTINGS/output_unquoted.txt;$NO_INPUT
Custom log filenames must have double quotation in settings file|--config=cfg/log.txt;$NO_INPUT
Invalid range values for additional factors|--config=cfg/range.txt;$NO_INPUT
Accuracy value out of range (0.0, 0.5]|--accuracy=0.5;$NO_INPUT
The maximum value for initial fitness must be a positive number|--max-w0=0;$NO_INPUT
The maximum value for inbreeding load must be a positive number|--max-delta=-2;$NO_INPUT
Invalid seed. It must be a positive integer|--seed=2147483648;$NO_INPUT
Invalid seed. It must be a positive integer|--seed=1e10;$NO_INPUT
Invalid seed. It must be a positive integer|--seed=4.5e-1;$NO_INPUT
Invalid seed. It must be a positive integer|--config=cfg/seed_large.txt;$NO_INPUT
Number of runs must be positive|--nruns=2.5;$NO_INPUT
Number of runs must be positive|--config=cfg/nruns_fraction.txt;$NO_INPUT
Number of gene dropping iterations must be positive|--genedrop=1.5;$NO_INPUT
Number of gene dropping iterations must be positive|--config=cfg/genedrop_fraction.txt;$NO_INPUT
Gene dropping iterations limited to 10e9|--genedrop=2e10;$NO_INPUT
Number of runs must be positive|--nruns=-1;$NO_INPUT
Purging coefficient value out of range [0.0, 0.5]|--d=0.51;$NO_INPUT
Invalid range values for additional factors|--factor.range=5,5;$NO_INPUT
Number of gene dropping iterations must be positive|--genedrop=0;$NO_INPUT
Gene dropping iterations limited to 10e9|--genedrop=-5;$NO_INPUT
The log filename should not include a path ('/') character|--save-log=out/run;$NO_INPUT
Maximum value of initial fitness parameter only defined for NNLR method|--lr;--max-w0=1.5;$NO_INPUT
Maximum value of the inbreeding depression rate only defined for NNLR method|--d=0.1;--max-delta=5;$NO_INPUT
Range values for additional factors only defined for NNLR method|--lr;--factor.range=-5,5;$NO_INPUT
Number of runs only defined for NNLR method|--lr;--nruns=5;$NO_INPUT
Estimating w0 as regression parameter is not supported by the LR method (yet)|--lr;--w0=b;$NO_INPUT
The method for estimating purged inbreeding is only defined for the IP model|--ffa;--d=0.1;$NO_INPUT
Cannot use a known inbreeding depression rate (delta) value for Fa-based models|--fa;--delta=0.3;$NO_INPUT
Cannot estimate the inbreeding depression rate for Fa-based models. Use IP instead|--config=$SETTINGS/ba_model.txt;--delta=s;$NO_INPUT
Additional factors format is wrong: column number or factor name missing|--factor.cols=5;$NO_INPUT
Additional factors option set, but none specified|--factor.cols;$NO_INPUT
Additional factor column number must be higher than "4"|--factor.cols=4;--factor.names=a;$NO_INPUT
Repeated column number or name for additional factors|--factor.cols=5,6;--factor.names=a,a;$NO_INPUT
Cannot define a search range for additional factors with no factors|--factor.range=-5,5;$NO_INPUT
EOF

# --- whole numbers in the integer settings --------------------------------------
# A leading number with a point or an exponent counts when it is whole; what
# follows a number is ignored, as for every integer. Each case: the options
# and what the run shows of them (the gene drop's last progress count, and
# lines of the run log).
PED="$FIXTURES/pedigrees/small_lr.csv"
printf 'GENEDROP=2e0\nSEED=1.2e1\n' >cfg/whole.txt
printf 'NRUNS=2.0\n' >cfg/runs.txt
printf '\xEF\xBB\xBFSEED=7\r\nNRUNS=2\r\n' >cfg/bom.txt   # as Notepad saves it
while IFS='|' read -r options shown; do
  rm -rf whole && mkdir whole
  read -r -a argv <<<"$options"
  run_quorv "${argv[@]}" --save-log=run.log --output=whole "$PED"
  check "$options: status" "$RC" 0
  check "$options: stderr" "$ERR" ""
  check "$options: as read" "$(tr '\r' '\n' <<<"$OUT" | grep -o '[0-9]* / [0-9]*$' | tail -1)$(
    grep -E '^(SEED|NRUNS)=' whole/run.log | tr '\n' ' ')" "$shown"
done <<EOF
--d=0.25 --genedrop=1e3 --seed=42abc|1000 / 1000SEED=42 NRUNS=1 
--d=0.25 --genedrop=10e2 --seed=4.2e1|1000 / 1000SEED=42 NRUNS=1 
--d=0.25 --config=cfg/whole.txt|2 / 2SEED=12 NRUNS=1 
--nruns=1e1 --seed=3.0|SEED=3 NRUNS=10 
--config=cfg/runs.txt --seed=3|SEED=3 NRUNS=2 
--config=cfg/bom.txt|SEED=7 NRUNS=2 
EOF
# Ten runs under NNLR: a spread row under each of the two rows.
run_quorv --nruns=1e1 --seed=3 --output=whole "$PED"
check "--nruns=1e1: the rows" "$(cut -d, -f2 whole/small_lr_ip_nnlr.csv | tr '\n' ' ')" \
  "Analysis Inbreeding-purging model SD No purging model SD "
rm -rf whole

# A refusal leaves no output file behind, whatever was asked for.
expect_fatal "Number of runs must be positive" --save-log --save-db --output=. --nruns=0 "$NO_INPUT"
check "no output after a refusal" "$(ls)" "cfg"

finish
