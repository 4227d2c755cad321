#!/usr/bin/env bash
# Cost of drivereport and drivescan next to lsblk, on this machine.
#
#   bench/compare_lsblk.sh [BUILD_DIR] [LOOPS]
#
# Instructions are counted by callgrind (repeatable, whatever the load) and
# system calls by strace -c, both over the whole process including the
# dynamic loader. As root, LOOPS loop devices (default 32) are attached to
# small sparse images first, so the figures include many disks, and detached
# afterwards. Prints one row per comparison and the ratios; exits 1 when a
# ratio exceeds its limit (instructions 0.25, system calls 0.30).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build/release}
loops=${2:-32}
bin=$build/bin

for tool in valgrind strace lsblk; do
    command -v "$tool" >/dev/null || { echo "compare_lsblk: $tool not found" >&2; exit 2; }
done
for program in drivereport drivescan; do
    [ -x "$bin/$program" ] || { echo "compare_lsblk: $bin/$program not built" >&2; exit 2; }
done

work=$(mktemp -d)
attached=()
cleanup() {
    for dev in "${attached[@]}"; do losetup -d "$dev" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -eq 0 ] && [ "$loops" -gt 0 ]; then
    for i in $(seq 1 "$loops"); do
        truncate -s 4M "$work/disk$i.img"
        attached+=("$(losetup -f --show "$work/disk$i.img")")
    done
else
    echo "compare_lsblk: not root or LOOPS=0: measuring this machine's disks only" >&2
fi

disks=$("$bin/drivescan" | wc -l)

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

syscalls() {
    strace -f -c -o "$work/strace.out" "$@" >/dev/null 2>&1
    awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$work/strace.out"
}

failed=0
compare() {
    local ours_name=$1 ours=$2; shift 2
    local theirs=("$@")
    local oi ti os ts ri rs
    oi=$(instructions "$bin/$ours")
    ti=$(instructions "${theirs[@]}")
    os=$(syscalls "$bin/$ours")
    ts=$(syscalls "${theirs[@]}")
    ri=$(awk -v a="$oi" -v b="$ti" 'BEGIN { printf "%.3f", a / b }')
    rs=$(awk -v a="$os" -v b="$ts" 'BEGIN { printf "%.3f", a / b }')
    printf '%-12s %12s instr %6s syscalls | %-40s %12s instr %6s syscalls | ratio %s instr (<= 0.25), %s syscalls (<= 0.30)\n' \
        "$ours_name" "$oi" "$os" "${theirs[*]}" "$ti" "$ts" "$ri" "$rs"
    awk -v r="$ri" 'BEGIN { exit !(r > 0.25) }' && failed=1
    awk -v r="$rs" 'BEGIN { exit !(r > 0.30) }' && failed=1
    return 0
}

echo "disks listed: $disks ($loops loop devices attached by this run)"
compare drivereport drivereport lsblk -d -o NAME,SIZE,MODEL,SERIAL
compare drivescan drivescan lsblk -dn -o NAME
exit $failed
