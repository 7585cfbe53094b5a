# The set-up that the warning-count scripts share, sourced with their
# arguments: the binaries (QUORV_NEW, QUORV_PREV, MAKE_PEDIGREE), SEEDS and
# the work folder WORK (the first argument, or a fresh mktemp -d).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QUORV_NEW=$(readlink -f "${QUORV_NEW:-$ROOT/build/quorv}")
QUORV_PREV=$(readlink -f "${QUORV_PREV:-$QUORV_NEW}")
MAKE_PEDIGREE=$(readlink -f "${MAKE_PEDIGREE:-$ROOT/build/bench/make_pedigree}")
SEEDS=${SEEDS:-20}
WORK=$(readlink -f "${1:-$(mktemp -d)}")
mkdir -p "$WORK"
export QUORV_NEW QUORV_PREV MAKE_PEDIGREE WORK
