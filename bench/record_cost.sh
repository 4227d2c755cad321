#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one record costs above the floor: a zuv_get_diskinfo call after the
# first in one process (bench/diskinfo_calls) against the least a C program
# does to read the same disk's sysfs facts after its first reading
# (bench/record_floor), in instructions (callgrind) and system calls
# (strace -c), each as 41 calls less 1 call, divided by 40:
#
#   bench/record_cost.sh BIN_DIR NAME
#
# NAME is a whole disk. Whatever the machine has (a udev database, a
# readable node) counts as it is; run it while a udevd runs to measure a
# record with a udev entry.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$1
name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.sh
source "$here/measure.sh"

# per_call PROGRAM: "instructions calls" of one call after the first.
per_call() {
    local i1 i41 s1 s41
    i1=$(instructions "$1" 1 "$name")
    i41=$(instructions "$1" 41 "$name")
    s1=$(syscalls "$1" 1 "$name")
    s41=$(syscalls "$1" 41 "$name")
    awk -v a="$i1" -v b="$i41" -v c="$s1" -v d="$s41" 'BEGIN { printf "%d %.1f\n", (b - a) / 40, (d - c) / 40 }'
}

read -r ours ours_calls <<<"$(per_call "$bin/diskinfo_calls")"
read -r floor floor_calls <<<"$(per_call "$bin/record_floor")"
printf '%-14s %14s %14s\n' "$name" instructions "system calls"
printf '%-14s %14d %14s\n' record "$ours" "$ours_calls"
printf '%-14s %14d %14s\n' floor "$floor" "$floor_calls"
awk -v a="$ours" -v b="$floor" -v c="$ours_calls" -v d="$floor_calls" \
    'BEGIN { printf "%-14s %14.2f %14.2f\n", "ratio", a / b, c / d }'
