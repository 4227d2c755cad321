#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What drivecapture costs a block device: its wall time (median of RUNS) and
# the programs it starts, as the machine is and with COUNT unattached loop
# devices added through /dev/loop-control, which it removes again (exactly
# those it added) before it prints.
#
#   bench/capture_cost.sh [COUNT] [RUNS] [DRIVECAPTURE]
#
# Root only. Not a test: ctest runs none of this.
set -euo pipefail

count=${1:-1000}
runs=${2:-5}
capture=${3:-$(dirname "$0")/../src/disk/drivecapture.sh}
[ "$(id -u)" -eq 0 ] || { echo "capture_cost.sh: needs root (LOOP_CTL_ADD)" >&2; exit 77; }
work=$(mktemp -d)
added=$work/added

# loop_control add|remove FILE: LOOP_CTL_ADD numbers from 100000 up that no
# device holds, writing each one added to FILE; or remove those in FILE.
loop_control() {
    python3 - "$1" "$2" "$count" <<'EOF'
import errno, fcntl, os, sys
LOOP_CTL_ADD, LOOP_CTL_REMOVE = 0x4C80, 0x4C81
op, path, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
fd = os.open("/dev/loop-control", os.O_RDWR | os.O_CLOEXEC)
if op == "add":
    with open(path, "a") as added:
        number = 100000
        while count > 0:
            try:
                fcntl.ioctl(fd, LOOP_CTL_ADD, number)
                added.write(f"{number}\n")
                added.flush()
                count -= 1
            except OSError as e:
                if e.errno != errno.EEXIST:
                    raise
            number += 1
else:
    for line in open(path):
        try:
            fcntl.ioctl(fd, LOOP_CTL_REMOVE, int(line))
        except OSError as e:
            print(f"loop{line.strip()}: {os.strerror(e.errno)}", file=sys.stderr)
EOF
}
cleanup() {
    if [ -s "$added" ]; then loop_control remove "$added"; fi
    rm -rf "$work"
}
trap cleanup EXIT

# measure LABEL: block devices, median wall time in ms, programs started.
measure() {
    local i start times=() devices execs
    devices=$(ls /sys/class/block | wc -l)
    for ((i = 0; i < runs; i++)); do
        rm -f "$work/out.tar.gz"
        start=$EPOCHREALTIME
        "$capture" "$work/out.tar.gz" 2>/dev/null
        times+=("$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
    done
    rm -f "$work/out.tar.gz"
    strace -f -qq -e trace=execve -e signal=none -o "$work/execs" "$capture" "$work/out.tar.gz" 2>/dev/null
    execs=$(grep -c 'execve(' "$work/execs")
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    printf '%s\t%s\t%.1f\t%s\n' "$1" "$devices" "$median" "$execs"
}

echo -e "machine\tblock devices\tmedian ms\tprograms started"
quiet=$(measure "as it is")
echo "$quiet"
loop_control add "$added"
busy=$(measure "+$count loop devices")
loop_control remove "$added"
: >"$added"
echo "$busy"
paste <(echo "$quiet" | cut -f2,3) <(echo "$busy" | cut -f2,3) |
    awk -F'\t' '{ printf "per block device: %.2f ms\n", ($4 - $2) / ($3 - $1) }'
