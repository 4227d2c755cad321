#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of a large mount table, run by compare_lsblk.sh in a private mount
# namespace of its own (or by hand, as root):
#
#   unshare -m --propagation private bench/mount_table_cost.sh BIN_DIR MOUNTS [PAIRS] [ON]
#
# Measures with the machine's own table, then adds MOUNTS bind mounts at
# container-like paths, each its own mount point about 120 bytes long, and
# measures again. ZU_BENCH_DISK names the disk whose record is asked for; by
# default the first listed that is not a loop device. ON says whose lines
# they are: `elsewhere` (the default), directories of a tmpfs, as a node's
# secret volumes; `disk`, directories of the asked disk's own file system
# (one below its first mount), as kubelet's pod volumes and subPaths on the
# root disk, so that every added line is one of that disk's own. Measured:
#   - a zuv_get_diskinfo call after the first in one process, nothing changed
#     in between, in instructions (callgrind: 41 calls less 1 call, / 40),
#     with the large table against the short one: limit 2.00;
#   - the first call's instructions (one call in a process, less the same
#     with the short table), per added line, for reference;
#   - drivereport's wall time against lsblk printing the same facts, median
#     of PAIRS (11) paired runs of the ratio: limit 1.00;
#   - both whole runs' instructions and system calls, for reference.
# The mounts vanish with the namespace. Exit status 1 when a limit is not met.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$1
mounts=$2
pairs=${3:-11}
on=${4:-elsewhere}
full_columns=NAME,SIZE,LOG-SEC,MODEL,VENDOR,SERIAL,TRAN,ROTA,FSTYPE,FSVER,UUID,PTTYPE,MOUNTPOINT
work=$(mktemp -d)
sources=
# The mounts are made inside a tmpfs, so that one lazy unmount takes them all.
mkdir "$work/mounts"
mount -t tmpfs zu-bench "$work/mounts"
trap 'umount -l "$work/mounts"; rm -rf "$work"; [ -z "$sources" ] || rm -rf "$sources"' EXIT
# The machine's own first disk, not a loop device another program may detach.
disk=${ZU_BENCH_DISK:-$("$bin/drivescan" | grep -v '^loop' | head -n 1)}

case $on in
elsewhere) ;;
disk)
    top=$(python3 - "$(cat "/sys/class/block/$disk/dev")" <<'PY'
import re, sys
# The disk's first mount of its whole file system, its \NNN escapes decoded.
for line in open("/proc/self/mountinfo"):
    fields = line.split(" ")
    if fields[2] == sys.argv[1] and fields[3] == "/":
        print(re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), fields[4]))
        break
PY
)
    [ -n "$top" ] || { echo "mount_table_cost: $disk is not mounted here" >&2; exit 2; }
    sources=$(mktemp -d "${top%/}/.zu-bench-XXXXXX")
    ;;
*)
    echo "mount_table_cost: ON is elsewhere or disk, not $on" >&2
    exit 2
    ;;
esac

[ -x "$bin/diskinfo_calls" ] || { echo "mount_table_cost: $bin/diskinfo_calls not built" >&2; exit 2; }

# shellcheck source=bench/measure.sh
source "$here/measure.sh"
# Instructions of one call after the first, and of a process making one
# call: "later first".
per_call() {
    local one many
    one=$(instructions "$bin/diskinfo_calls" 1 "$disk")
    many=$(instructions "$bin/diskinfo_calls" 41 "$disk")
    echo "$(((many - one) / 40)) $one"
}
# Median over PAIRS of drivereport's wall time over lsblk's, each pair run
# back to back, and each command's median: "ratio ours_ms theirs_ms".
paired_wall() {
    python3 - "$pairs" "$bin/drivereport" lsblk -d -o "$full_columns" <<'PY'
import statistics, subprocess, sys, time
pairs, ours, theirs = int(sys.argv[1]), [sys.argv[2]], sys.argv[3:]
def wall(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start
wall(ours); wall(theirs)  # warm-up
a, b = [], []
for _ in range(pairs):
    a.append(wall(ours)); b.append(wall(theirs))
ratio = statistics.median(x / y for x, y in zip(a, b))
print(f"{ratio:.3f} {statistics.median(a) * 1000:.1f} {statistics.median(b) * 1000:.1f}")
PY
}

short_lines=$(wc -l </proc/self/mountinfo)
read -r short_call short_first <<<"$(per_call)"
read -r short_ratio short_ours short_theirs <<<"$(paired_wall)"

# Bind mounts made by mount(2) straight away: 5,000 runs of mount(8) would take
# longer than the measuring. Each mount point binds itself (elsewhere) or a
# directory of its own below the disk's file system (disk).
python3 - "$work/mounts/var/lib/kubelet/pods" "$mounts" "$sources" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
MS_BIND = 4096
base, count, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(count):
    volume = f"{i:08d}-6f1c-4a57-9e0b-2d5c3e8a7b41/volumes/kubernetes.io~secret/token"
    path = f"{base}/{volume}"
    source = f"{sources}/{volume}" if sources else path
    os.makedirs(path)
    os.makedirs(source, exist_ok=True)
    if libc.mount(source.encode(), path.encode(), None, MS_BIND, None) != 0:
        sys.exit(f"mount_table_cost: bind mount {i}: {os.strerror(ctypes.get_errno())}")
PY
long_lines=$(wc -l </proc/self/mountinfo)
long_bytes=$(wc -c </proc/self/mountinfo)
read -r long_call long_first <<<"$(per_call)"
read -r long_ratio long_ours long_theirs <<<"$(paired_wall)"
ours_run="$(instructions "$bin/drivereport") $(syscalls "$bin/drivereport")"
theirs_run="$(instructions lsblk -d -o "$full_columns") $(syscalls lsblk -d -o "$full_columns")"

call_ratio=$(awk -v a="$long_call" -v b="$short_call" 'BEGIN { printf "%.3f", a / b }')
failed=0
verdict() { # VALUE LIMIT
    if awk -v v="$1" -v l="$2" 'BEGIN { exit !(v <= l) }'; then echo "meets <= $2"; else echo "FAILS <= $2"; fi
}
call_verdict=$(verdict "$call_ratio" 2.00)
wall_verdict=$(verdict "$long_ratio" 1.00)
case "$call_verdict $wall_verdict" in *FAILS*) failed=1 ;; esac
echo "scenario mounts: $mounts extra mounts ($on), $long_lines lines ($long_bytes bytes) in mountinfo, the machine's own $short_lines"
printf '  a call after the first (%s): %s instructions, %s with the short table: ratio %s, %s\n' \
    "$disk" "$long_call" "$short_call" "$call_ratio" "$call_verdict"
printf '  the first call: %s instructions a process, %s with the short table: %s a line added (reference)\n' \
    "$long_first" "$short_first" "$(awk -v a="$long_first" -v b="$short_first" -v n="$mounts" 'BEGIN { printf "%.0f", (a - b) / n }')"
printf '  wall, median of %s pairs: drivereport %s ms, lsblk %s ms: ratio %s, %s\n' \
    "$pairs" "$long_ours" "$long_theirs" "$long_ratio" "$wall_verdict"
printf '  wall with the short table:  drivereport %s ms, lsblk %s ms: ratio %s (reference)\n' \
    "$short_ours" "$short_theirs" "$short_ratio"
read -r oi os <<<"$ours_run"
read -r ti ts <<<"$theirs_run"
printf '  whole runs: drivereport %s instr %s syscalls, lsblk %s instr %s syscalls (reference)\n' "$oi" "$os" "$ti" "$ts"
exit $failed
