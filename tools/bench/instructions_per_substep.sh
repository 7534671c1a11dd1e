#!/usr/bin/env bash
# Instructions per Euler sub-step, counted by callgrind (independent of machine
# noise): the driver runs at two lengths and the difference of the two counts
# is divided by the extra sub-steps.
#
#   tools/bench/instructions_per_substep.sh [BUILD_DIR] [SHORT LONG]
#
# BUILD_DIR defaults to build/release; SHORT and LONG are communication-step
# counts (default 100 and 1100). Prints the figure for one long fmiDoStep and
# for 0.1 s communication steps (set 6 inputs, fmiDoStep, get 6 outputs), with
# a new heading at every step and with the heading held.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/release}"
short="${2:-100}"
long="${3:-1100}"
driver="$build/bench/quaystone_callgrind_driver"
[ -x "$driver" ] || { echo "no driver at $driver: build the benchmarks first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run MODE LENGTH: prints "<instructions> <sub-steps>"
run() {
    local out="$work/callgrind.$1.$2"
    local steps
    steps="$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$1" "$2" 2>/dev/null)"
    local instructions
    instructions="$(awk '/^(summary|totals):/ {print $2; exit}' "$out")"
    echo "$instructions $steps"
}

# figure MODE SHORT LONG LABEL CALLS: CALLS is the number of extra fmiDoStep
# calls between the two runs (0: do not print a per-call figure)
figure() {
    local ia sa ib sb
    read -r ia sa <<<"$(run "$1" "$2")"
    read -r ib sb <<<"$(run "$1" "$3")"
    awk -v ia="$ia" -v ib="$ib" -v sa="$sa" -v sb="$sb" -v label="$4" -v calls="$5" 'BEGIN {
        printf "%s: %.1f instructions per sub-step (%.0f - %.0f instructions over %.0f - %.0f sub-steps)",
               label, (ib - ia) / (sb - sa), ib, ia, sb, sa
        if (calls > 0) printf "; %.0f per communication step", (ib - ia) / calls
        printf "\n" }'
}

figure long "$(awk -v n="$short" 'BEGIN {print n / 10}')" "$(awk -v n="$long" 'BEGIN {print n / 10}')" \
    "one long fmiDoStep" 0
figure comm "$short" "$long" "0.1 s communication steps" "$((long - short))"
figure held "$short" "$long" "0.1 s communication steps, heading held" "$((long - short))"
