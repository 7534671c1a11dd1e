#!/usr/bin/env bash
# Instructions per Euler sub-step and per communication step, counted by
# callgrind (independent of machine noise): the driver runs at two lengths and
# the difference of the two counts is divided by the extra sub-steps or
# communication steps, so start-up, loading and instantiation drop out.
#
#   tools/bench/instructions_per_substep.sh [BUILD_DIR] [SHORT LONG]
#
# BUILD_DIR defaults to build/release; SHORT and LONG are communication-step
# counts (default 100 and 1100). For FMI 1.0, 2.0 and 3.0, each with the
# 256-bit loop (where the CPU has AVX2) and with the SSE2 baseline loop, and
# for the straight-line C form of the same step (straight_line.h, at -O2 and
# at -O3 -mavx2), it prints
# one long step's figure per sub-step and the 0.1 s communication step's
# (set 6 inputs, step, get 6 outputs; a new heading at every step, and with
# the heading held), with the ratio to the straight-line form.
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

# run FORM MODE LENGTH: prints "<instructions> <sub-steps>", or "skipped"
# when the form's loop does not run on this CPU (the driver's exit code 3)
run() {
    local out="$work/callgrind.$1.$2.$3"
    local steps status=0
    steps="$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$1" "$2" "$3" 2>/dev/null)" ||
        status=$?
    if [ "$status" -eq 3 ]; then
        echo skipped
        return
    fi
    [ "$status" -eq 0 ] || { echo "the driver failed: $1 $2 $3 (exit $status)" >&2; exit 1; }
    echo "$(awk '/^(summary|totals):/ {print $2; exit}' "$out") $steps"
}

# figure FORM MODE SHORT LONG CALLS: "<per sub-step> <per call>" over the
# extra CALLS calls between the two lengths, or "skipped"
figure() {
    local a b
    a="$(run "$1" "$2" "$3")"
    [ "$a" != skipped ] || { echo skipped; return; }
    b="$(run "$1" "$2" "$4")"
    awk -v a="$a" -v b="$b" -v calls="$5" 'BEGIN {
        split(a, x, " "); split(b, y, " ")
        printf "%.1f %.0f\n", (y[1] - x[1]) / (y[2] - x[2]), (y[1] - x[1]) / calls }'
}

longShort="$(awk -v n="$short" 'BEGIN {print n / 10}')"
longLong="$(awk -v n="$long" 'BEGIN {print n / 10}')"
calls=$((long - short))

# line FORM LABEL: the three figures of one form
straightStep=""
line() {
    local l c h
    l="$(figure "$1" long "$longShort" "$longLong" 1)"
    if [ "$l" = skipped ]; then
        printf '%-32s skipped: not on this CPU (no AVX2), or not built\n' "$2"
        return
    fi
    c="$(figure "$1" comm "$short" "$long" "$calls")"
    h="$(figure "$1" held "$short" "$long" "$calls")"
    [ -n "$straightStep" ] || straightStep="${c#* }"
    awk -v label="$2" -v l="$l" -v c="$c" -v h="$h" -v s="$straightStep" 'BEGIN {
        split(l, L, " "); split(c, C, " "); split(h, H, " ")
        printf "%-32s %8.1f %10.0f %7.2f %10.1f %10.0f\n", label, L[1], C[2], C[2] / s, C[1], H[2] }'
}

printf '%-32s %8s %10s %7s %10s %10s\n' "" "long" "0.1 s" "ratio" "0.1 s" "held"
printf '%-32s %8s %10s %7s %10s %10s\n' "instructions" "/sub-step" "/step" "" "/sub-step" "/step"
line straight "straight-line C, -O2"
line straight-avx2 "straight-line C, -O3 -mavx2"
for version in 1 2 3; do
    for loop in wide baseline; do
        line "fmi$version-$loop" "FMI $version.0, $loop loop"
    done
done
