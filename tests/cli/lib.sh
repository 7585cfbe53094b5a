# Shared helpers for the end-to-end tests. Each test_*.sh is run by CTest as
#   bash test_x.sh <path to quorv> <fixtures folder>
# and sources this file. Every test runs in a fresh scratch folder.
set -u
QUORV=$(readlink -f "$1")
FIXTURES=$(readlink -f "$2")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
RULE=$(printf '=%.0s' $(seq 1 96))
FINISH="$RULE"$'\n'"Finish!"$'\n'"$RULE"$'\n'   # stdout of a run that ends well
PASSED=0
FAILED=0

# run_quorv ARGS...: runs the binary; sets OUT, ERR (files' contents) and RC.
run_quorv() {
  "$QUORV" "$@" >"$WORK/.out" 2>"$WORK/.err" </dev/null
  RC=$?
  OUT=$(cat "$WORK/.out"; echo x); OUT=${OUT%x}
  ERR=$(cat "$WORK/.err"; echo x); ERR=${ERR%x}
}

pass() { PASSED=$((PASSED + 1)); }
fail() { FAILED=$((FAILED + 1)); echo "FAIL: $*" >&2; }

# check NAME ACTUAL EXPECTED
check() {
  if [ "$2" == "$3" ]; then pass; else
    fail "$1"; printf '  expected: %q\n  actual:   %q\n' "$3" "$2" >&2; fi
}

# expect_fatal MESSAGE ARGS...: the common fatal form with exit status 255.
expect_fatal() {
  local msg=$1; shift
  run_quorv "$@"
  check "status of: $*" "$RC" 255
  check "stdout of: $*" "$OUT" "$RULE"$'\n'"$RULE"$'\n'
  check "stderr of: $*" "$ERR" "ERROR: $msg."$'\n'
}

# expect_raw_fatal STDERR ARGS...: a fatal form with its own stderr text.
expect_raw_fatal() {
  local text=$1; shift
  run_quorv "$@"
  check "status of: $*" "$RC" 255
  check "stdout of: $*" "$OUT" "$RULE"$'\n'"$RULE"$'\n'
  check "stderr of: $*" "$ERR" "$text"
}

# finish: the closing count; non-zero status when anything failed.
finish() {
  echo "$PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
}
