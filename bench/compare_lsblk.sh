#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cost of drivereport and drivescan next to lsblk printing the same facts,
# on this machine.
#
#   bench/compare_lsblk.sh [BUILD_DIR] [LOOPS]
#
# Instructions are counted by callgrind (repeatable, whatever the load) and
# system calls by strace -c, both over the whole process including the
# dynamic loader. As root, LOOPS loop devices (default 32) are attached to
# sparse images of ZU_BENCH_SIZE (4M) first, the first holding ext4 and the
# second vfat, so the figures include many disks, and detached afterwards;
# the scenario real-size attaches devices of a real disk's size of its own.
#
# The scenarios:
#   no-udevd  the machine as it is here, no udev database: the disk library
#             probes each device with libblkid for its file-system fields;
#             lsblk never probes, it leaves those columns empty.
#   udevd     systemd-udevd started by this script, the loop devices
#             triggered and settled, so both tools read the udev database;
#             the daemon is stopped afterwards and /run/udev, /dev/disk and
#             /dev/block are left as they were found.
#   mounts    ZU_BENCH_MOUNTS (5000) extra bind mounts of a tmpfs made in
#             a private mount namespace, with the loop devices attached and
#             udevd started as for "udevd": a call after the first against
#             one with the machine's own table, and drivereport's wall time
#             against lsblk's (bench/mount_table_cost.sh).
#   disk-mounts  the same with ZU_BENCH_DISK_MOUNTS (20000) bind mounts of
#             directories of the asked disk's own file system, as kubelet
#             makes them on a node's root disk: every added line is one the
#             asked disk's call must weigh.
#   real-size ZU_BENCH_REAL_DEVICES (4) more loop devices, blank, of
#             ZU_BENCH_REAL_SIZE (64M, the size from which libblkid looks for
#             ZFS labels, as on real disks), no udevd: what each adds to
#             drivereport, and one device's record (bench/diskinfo_calls)
#             against `blkid -p` of it, whole processes and less each
#             program's run without the device, for reference, not gated.
#   threads   with udevd as for "udevd": records a second of one loop device
#             from one process of 1 to 32 threads and from as many
#             processes (bench/diskinfo_rate, ZU_BENCH_SECONDS (2) a run),
#             for reference, not gated.
# A udevd this script did not start is used for "udevd" and never stopped;
# "no-udevd" cannot be measured while it runs and is reported as skipped.
# ZU_BENCH_SCENARIOS="no-udevd" (or "udevd", "mounts", "disk-mounts", "threads",
# "real-size") measures those only;
# ZU_BENCH_KEEP=DIR keeps drivereport's callgrind and strace -k output there.
#
# Limits, on instructions and on system calls alike:
#   drivereport against lsblk with the facts a record holds
#     (-d -o NAME,SIZE,LOG-SEC,MODEL,VENDOR,SERIAL,TRAN,ROTA,FSTYPE,FSVER,UUID,PTTYPE,MOUNTPOINT):
#     0.60 with udevd, 1.00 without;
#   drivescan against lsblk -dn -o NAME: 0.20 of its instructions, 0.30 of
#     its system calls;
#   with the extra mounts of either mount scenario: a zuv_get_diskinfo call
#     after the first at most 2.00 of such a call's instructions with the
#     machine's own table, and drivereport's wall time at most 1.00 of
#     lsblk's.
# drivereport against lsblk -d -o NAME,SIZE,MODEL,SERIAL is printed too, for
# reference, not gated. The exit status is 1 when a gated ratio is over its
# limit.
#
# Each program is measured once before the loop devices are attached, so the
# cost each added device brings is printed beside the totals, and for
# drivereport where its instructions and calls go: libudev, libblkid, the
# library's own code, and the rest (loader, start-up, output).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build/release}
loops=${2:-32}
scenarios=${ZU_BENCH_SCENARIOS:-"no-udevd udevd mounts disk-mounts threads real-size"}
bin=$build/bin

full_columns=NAME,SIZE,LOG-SEC,MODEL,VENDOR,SERIAL,TRAN,ROTA,FSTYPE,FSVER,UUID,PTTYPE,MOUNTPOINT
# "scenario:program:lsblk key" -> "instruction limit call limit"
declare -A limits=(
    [udevd:drivereport:lsblk-full]="0.60 0.60"
    [no-udevd:drivereport:lsblk-full]="1.00 1.00"
    [udevd:drivescan:lsblk-scan]="0.20 0.30"
    [no-udevd:drivescan:lsblk-scan]="0.20 0.30"
)

for tool in valgrind strace lsblk python3 mkfs.ext4 mkfs.vfat; do
    command -v "$tool" >/dev/null || { echo "compare_lsblk: $tool not found" >&2; exit 2; }
done
for program in drivereport drivescan; do
    [ -x "$bin/$program" ] || { echo "compare_lsblk: $bin/$program not built" >&2; exit 2; }
done

bench_name=compare_lsblk
work=$(mktemp -d)
attached=()
# The devices udevd is told about when started, and asked to drop when stopped.
our_sys_devices() {
    local dev
    for dev in "${attached[@]}"; do echo "/sys/class/block/${dev#/dev/}"; done
}

# shellcheck source=bench/udevd.sh
source "$here/udevd.sh"

# Detaches DEVICE only while it still reads IMAGE: another program may have
# taken the number once it was free.
detach() {
    if [ "$(losetup --noheadings --output BACK-FILE "$1" 2>/dev/null)" = "$2" ]; then
        losetup -d "$1" 2>/dev/null || true
    fi
}

real_attached=()
cleanup() {
    stop_udevd
    local i
    for i in "${!attached[@]}"; do
        detach "${attached[$i]}" "$work/disk$i.img"
    done
    for i in "${!real_attached[@]}"; do
        detach "${real_attached[$i]}" "$work/real$i.img"
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=bench/measure.sh
source "$here/measure.sh"

# The figures of one command: "instructions syscalls".
cost() { echo "$(instructions "$@") $(syscalls "$@")"; }

# Where a drivereport run's cost goes: "libudev N libblkid N library N rest N
# total N" for instructions, then the same for system calls, on one line.
breakdown() {
    valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>&1
    strace -f -k -o "$work/strace-k.out" "$@" >/dev/null 2>&1
    echo "$(python3 "$here/cost_breakdown.py" instructions "$work/callgrind.out")" \
        "$(python3 "$here/cost_breakdown.py" syscalls "$work/strace-k.out")"
}

declare -A base=()
declare -A base_breakdown=()
measure_base() {
    base[drivereport]=$(cost "$bin/drivereport")
    base_breakdown[drivereport]=$(breakdown "$bin/drivereport")
    base[drivescan]=$(cost "$bin/drivescan")
    base[lsblk-full]=$(cost lsblk -d -o "$full_columns")
    base[lsblk-report]=$(cost lsblk -d -o NAME,SIZE,MODEL,SERIAL)
    base[lsblk-scan]=$(cost lsblk -dn -o NAME)
}

# "instructions syscalls" added per loop device since the base figures.
per_device() {
    local now=$1 before=$2
    awk -v n="$now" -v b="$before" -v d="${#attached[@]}" 'BEGIN {
        split(n, a, " "); split(b, c, " ");
        if (d == 0) { print "-"; exit }
        printf "%.0f instr %.1f syscalls", (a[1] - c[1]) / d, (a[2] - c[2]) / d }'
}

failed=0
# compare SCENARIO PROGRAM LSBLK-KEY LSBLK-COMMAND...
compare() {
    local scenario=$1 ours=$2 key=$3; shift 3
    local theirs=("$@")
    local o t oi os ti ts ri rs verdict limit li ls
    o=$(cost "$bin/$ours")
    t=$(cost "${theirs[@]}")
    read -r oi os <<<"$o"
    read -r ti ts <<<"$t"
    ri=$(awk -v a="$oi" -v b="$ti" 'BEGIN { printf "%.3f", a / b }')
    rs=$(awk -v a="$os" -v b="$ts" 'BEGIN { printf "%.3f", a / b }')
    limit=${limits[$scenario:$ours:$key]:-}
    if [ -z "$limit" ]; then
        verdict="for reference, not gated"
    else
        read -r li ls <<<"$limit"
        if awk -v i="$ri" -v s="$rs" -v li="$li" -v ls="$ls" 'BEGIN { exit !(i <= li && s <= ls) }'; then
            verdict="meets <= $li instr, <= $ls syscalls"
        else
            verdict="FAILS <= $li instr, <= $ls syscalls"
            failed=1
        fi
    fi
    printf '  %-12s %10s instr %6s syscalls | %-40.40s %10s instr %6s syscalls\n' \
        "$ours" "$oi" "$os" "${theirs[*]}" "$ti" "$ts"
    printf '  %-12s ratio %s instr, %s syscalls: %s\n' "" "$ri" "$rs" "$verdict"
    if [ ${#attached[@]} -gt 0 ]; then
        printf '  %-12s per loop device: %s; lsblk %s\n' "" "$(per_device "$o" "${base[$ours]}")" \
            "$(per_device "$t" "${base[$key]}")"
    fi
}

# The breakdown table of drivereport: the whole run and, with loop devices
# attached, what each adds.
print_breakdown() {
    local now
    now=$(breakdown "$bin/drivereport")
    if [ -n "${ZU_BENCH_KEEP:-}" ]; then
        mkdir -p "$ZU_BENCH_KEEP"
        cp "$work/callgrind.out" "$ZU_BENCH_KEEP/drivereport-$1.callgrind"
        cp "$work/strace-k.out" "$ZU_BENCH_KEEP/drivereport-$1.strace"
    fi
    awk -v n="$now" -v b="${base_breakdown[drivereport]}" -v d="${#attached[@]}" 'BEGIN {
        split(n, a, " "); split(b, c, " ");
        # fields: name value pairs, 5 for instructions then 5 for system calls
        printf "  drivereport, where it goes:   %-10s %-10s %-10s %-10s %-10s\n", "libudev", "libblkid", "library", "rest", "total"
        printf "    instructions, whole run     %-10s %-10s %-10s %-10s %-10s\n", a[2], a[4], a[6], a[8], a[10]
        printf "    system calls, whole run     %-10s %-10s %-10s %-10s %-10s\n", a[12], a[14], a[16], a[18], a[20]
        if (d > 0) {
            printf "    instructions, per device    %-10.0f %-10.0f %-10.0f %-10.0f %-10.0f\n", (a[2]-c[2])/d, (a[4]-c[4])/d, (a[6]-c[6])/d, (a[8]-c[8])/d, (a[10]-c[10])/d
            printf "    system calls, per device    %-10.1f %-10.1f %-10.1f %-10.1f %-10.1f\n", (a[12]-c[12])/d, (a[14]-c[14])/d, (a[16]-c[16])/d, (a[18]-c[18])/d, (a[20]-c[20])/d
        }
    }'
}

measure() {
    local scenario=$1
    echo "scenario $scenario: $("$bin/drivescan" | wc -l) disks listed, ${#attached[@]} loop devices attached by this run"
    compare "$scenario" drivereport lsblk-full lsblk -d -o "$full_columns"
    compare "$scenario" drivescan lsblk-scan lsblk -dn -o NAME
    compare "$scenario" drivereport lsblk-report lsblk -d -o NAME,SIZE,MODEL,SERIAL
    print_breakdown "$scenario"
}

measure_base
if [ "$(id -u)" -eq 0 ] && [ "$loops" -gt 0 ]; then
    for i in $(seq 0 $((loops - 1))); do
        truncate -s "${ZU_BENCH_SIZE:-4M}" "$work/disk$i.img"
        case $i in
        0) mkfs.ext4 -q -F "$work/disk$i.img" ;;
        1) mkfs.vfat "$work/disk$i.img" >/dev/null ;;
        esac
        attached+=("$(losetup -f --show "$work/disk$i.img")")
    done
else
    echo "compare_lsblk: not root or LOOPS=0: measuring this machine's disks only" >&2
fi

for scenario in $scenarios; do
    case $scenario in
    no-udevd)
        if udevd_answers; then
            echo "scenario no-udevd: skipped, a udevd not started by this script is running"
            continue
        fi
        measure no-udevd
        ;;
    udevd)
        if ! start_udevd; then
            echo "scenario udevd: FAILED, no udevd could be started"
            failed=1
            continue
        fi
        measure udevd
        stop_udevd
        ;;
    mounts | disk-mounts)
        if [ "$(id -u)" -ne 0 ]; then
            echo "scenario $scenario: skipped, needs root for a mount namespace"
            continue
        fi
        # With udevd, as a container host has it: both tools read the udev
        # database, and the wall times compare the work on the mount table,
        # not the library's probes of devices lsblk leaves unprobed.
        if ! start_udevd; then
            echo "scenario $scenario: FAILED, no udevd could be started"
            failed=1
            continue
        fi
        if [ "$scenario" = mounts ]; then
            set -- "${ZU_BENCH_MOUNTS:-5000}" 11 elsewhere
        else
            set -- "${ZU_BENCH_DISK_MOUNTS:-20000}" 11 disk
        fi
        unshare -m --propagation private "$here/mount_table_cost.sh" "$bin" "$@" || failed=1
        stop_udevd
        ;;
    real-size)
        if [ "$(id -u)" -ne 0 ]; then
            echo "scenario real-size: skipped, needs root to attach loop devices"
            continue
        fi
        if udevd_answers; then
            echo "scenario real-size: skipped, a udevd not started by this script is running (no device would be probed)"
            continue
        fi
        before=$(cost "$bin/drivereport")
        for i in $(seq 0 $((${ZU_BENCH_REAL_DEVICES:-4} - 1))); do
            truncate -s "${ZU_BENCH_REAL_SIZE:-64M}" "$work/real$i.img"
            real_attached+=("$(losetup -f --show "$work/real$i.img")")
        done
        after=$(cost "$bin/drivereport")
        asked=${real_attached[0]}
        ours_one=$(cost "$bin/diskinfo_calls" 1 "${asked#/dev/}")
        ours_none=$(cost "$bin/diskinfo_calls" 0 "${asked#/dev/}")
        theirs_one=$(cost blkid -p "$asked")
        theirs_none=$(cost blkid -p "$work/none")
        echo "scenario real-size: ${#real_attached[@]} blank loop devices of ${ZU_BENCH_REAL_SIZE:-64M}, no udevd"
        awk -v a="$after" -v b="$before" -v d="${#real_attached[@]}" 'BEGIN { split(a, x, " "); split(b, y, " ");
            printf "  drivereport, each device adds: %.0f instr %.1f syscalls\n", (x[1] - y[1]) / d, (x[2] - y[2]) / d }'
        awk -v o="$ours_one" -v on="$ours_none" -v t="$theirs_one" -v tn="$theirs_none" -v dev="$asked" 'BEGIN {
            split(o, a, " "); split(on, b, " "); split(t, c, " "); split(tn, e, " ");
            printf "  one record of %s (diskinfo_calls 1): %s instr %s syscalls; blkid -p: %s instr %s syscalls: ratio %.3f instr, %.3f syscalls\n", dev, a[1], a[2], c[1], c[2], a[1] / c[1], a[2] / c[2]
            printf "  less each run without the device: ours %d instr %d syscalls, blkid -p %d instr %d syscalls: ratio %.3f instr (reference)\n", a[1] - b[1], a[2] - b[2], c[1] - e[1], c[2] - e[2], (a[1] - b[1]) / (c[1] - e[1]) }'
        for i in "${!real_attached[@]}"; do
            detach "${real_attached[$i]}" "$work/real$i.img"
        done
        real_attached=()
        ;;
    threads)
        # Records a second of the first loop device (ext4, a udev entry) from
        # one process of 1 to 32 threads, and from as many processes.
        if [ ${#attached[@]} -eq 0 ]; then
            echo "scenario threads: skipped, no loop device attached (needs root)"
            continue
        fi
        if ! start_udevd; then
            echo "scenario threads: FAILED, no udevd could be started"
            failed=1
            continue
        fi
        asked=${attached[0]#/dev/}
        echo "scenario threads: records a second of $asked (udev entry), ${ZU_BENCH_SECONDS:-2} s a run, $(nproc) processors"
        printf '  %-8s %-14s %-10s %-14s %-10s\n' workers "one process" speed-up processes speed-up
        one_threads= one_processes=
        for workers in 1 2 4 8 16 32; do
            read -r _ by_threads <<<"$("$bin/diskinfo_rate" threads "$workers" "${ZU_BENCH_SECONDS:-2}" "$asked")"
            read -r _ by_processes <<<"$("$bin/diskinfo_rate" processes "$workers" "${ZU_BENCH_SECONDS:-2}" "$asked")"
            one_threads=${one_threads:-$by_threads}
            one_processes=${one_processes:-$by_processes}
            printf '  %-8s %-14s %-10s %-14s %-10s\n' "$workers" "$by_threads" \
                "$(awk -v a="$by_threads" -v b="$one_threads" 'BEGIN { printf "%.2fx", a / b }')" "$by_processes" \
                "$(awk -v a="$by_processes" -v b="$one_processes" 'BEGIN { printf "%.2fx", a / b }')"
        done
        stop_udevd
        ;;
    *)
        echo "compare_lsblk: unknown scenario $scenario" >&2
        exit 2
        ;;
    esac
done
exit $failed
