#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cost of drivereport and drivescan next to lsblk, on this machine.
#
#   bench/compare_lsblk.sh [BUILD_DIR] [LOOPS]
#
# Instructions are counted by callgrind (repeatable, whatever the load) and
# system calls by strace -c, both over the whole process including the
# dynamic loader. As root, LOOPS loop devices (default 32) are attached to
# small sparse images first, so the figures include many disks, and detached
# afterwards.
#
# Two scenarios, each printed with its ratios:
#   no-udevd  the machine as it is here, no udev database: the disk library
#             probes each device with libblkid for its file-system fields;
#             lsblk never probes, it leaves those columns empty.
#   udevd     systemd-udevd started by this script, the loop devices
#             triggered and settled, so both tools read the udev database;
#             the daemon is stopped afterwards and /run/udev, /dev/disk and
#             /dev/block are left as they were found.
# A udevd this script did not start is used for "udevd" and never stopped;
# "no-udevd" cannot be measured while it runs and is reported as skipped.
# ZU_BENCH_SCENARIOS="no-udevd" (or "udevd") measures one of them only.
#
# Each program is measured once before the loop devices are attached too, so
# the cost each added device brings is printed beside the totals.
#
# Limits: instructions 0.25 and system calls 0.30 of lsblk's. The exit status
# is 1 when a gated ratio exceeds its limit; the ratios that cannot meet their
# limit without changing what the records say, or without leaving libudev,
# are printed but not gated (see not_gated below).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build/release}
loops=${2:-32}
scenarios=${ZU_BENCH_SCENARIOS:-"no-udevd udevd"}
bin=$build/bin
udevd_binary=/lib/systemd/systemd-udevd
udev_link_dirs=(/dev/disk /dev/block)

# Why two ratios are not gated (the figures per added device are printed by
# the run and kept in the README):
# - no-udevd: libblkid's probe of a blank device looks for every signature,
#   and lsblk does not probe without udev. Without the probe the record's
#   format, uuid and partition kind would be unknown.
# - udevd: libudev, the interface to the database, spends more building a
#   device and reading its entry than the limits leave of lsblk's cost for
#   the whole device, the same libudev work included.
declare -A not_gated=(
    [no-udevd:drivereport]="every device without a udev entry is probed with libblkid; lsblk does not probe"
    [udevd:drivereport]="libudev alone spends more per device than the limits leave"
)

for tool in valgrind strace lsblk; do
    command -v "$tool" >/dev/null || { echo "compare_lsblk: $tool not found" >&2; exit 2; }
done
for program in drivereport drivescan; do
    [ -x "$bin/$program" ] || { echo "compare_lsblk: $bin/$program not built" >&2; exit 2; }
done

work=$(mktemp -d)
attached=()
udevd_pid=
udevd_started=
run_udev_existed=
declare -A link_dir_existed=()

udevd_answers() { udevadm control --ping --timeout=2 >/dev/null 2>&1; }

# Field 22 of /proc/PID/stat: tells our udevd from a later process of the same id.
start_time() { awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null || true; }

our_sys_devices() {
    local dev
    for dev in "${attached[@]}"; do echo "/sys/class/block/${dev#/dev/}"; done
}

start_udevd() {
    if udevd_answers; then
        echo "compare_lsblk: using the udevd already running (not started here, left running)" >&2
    else
        command -v udevadm >/dev/null && [ -x "$udevd_binary" ] ||
            { echo "compare_lsblk: no $udevd_binary or udevadm" >&2; return 1; }
        [ -e /run/udev ] && run_udev_existed=1 || run_udev_existed=0
        local dir
        for dir in "${udev_link_dirs[@]}"; do
            [ -e "$dir" ] && link_dir_existed[$dir]=1 || link_dir_existed[$dir]=0
        done
        # Without job control a background job leads no process group, so
        # setsid runs udevd itself in a new session: $! is the daemon.
        setsid "$udevd_binary" </dev/null >"$work/udevd.log" 2>&1 &
        udevd_pid=$!
        udevd_started=$(start_time "$udevd_pid")
        local tries=0
        until udevd_answers; do
            tries=$((tries + 1))
            if [ $tries -gt 150 ] || ! kill -0 "$udevd_pid" 2>/dev/null; then
                echo "compare_lsblk: udevd did not come up:" >&2
                cat "$work/udevd.log" >&2
                return 1
            fi
            sleep 0.1
        done
    fi
    if [ ${#attached[@]} -gt 0 ]; then
        mapfile -t devices < <(our_sys_devices)
        udevadm trigger --action=add --settle "${devices[@]}"
    fi
    udevadm settle --timeout=30
}

remove_udev_links() {
    find "$1" -depth -type l -delete 2>/dev/null || true
    find "$1" -depth -type d -empty -delete 2>/dev/null || true
}

stop_udevd() {
    [ -n "$udevd_pid" ] || return 0
    if [ "$(start_time "$udevd_pid")" = "$udevd_started" ]; then
        # Let udevd drop its links and database entries for our devices first.
        if [ ${#attached[@]} -gt 0 ]; then
            mapfile -t devices < <(our_sys_devices)
            timeout 60 udevadm trigger --action=remove --settle "${devices[@]}" || true
        fi
        kill -TERM "$udevd_pid" 2>/dev/null || true
        local tries=0
        while [ "$(start_time "$udevd_pid")" = "$udevd_started" ] && [ $tries -lt 150 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        if [ "$(start_time "$udevd_pid")" = "$udevd_started" ]; then
            kill -KILL "$udevd_pid" 2>/dev/null || true
        fi
        wait "$udevd_pid" 2>/dev/null || true
    fi
    udevd_pid=
    [ "$run_udev_existed" = 0 ] && rm -rf /run/udev
    local dir
    for dir in "${!link_dir_existed[@]}"; do
        [ "${link_dir_existed[$dir]}" = 0 ] && [ -d "$dir" ] && remove_udev_links "$dir"
    done
    return 0
}

cleanup() {
    stop_udevd
    local i
    for i in "${!attached[@]}"; do
        # Detach only while the device still reads our image.
        if [ "$(losetup --noheadings --output BACK-FILE "${attached[$i]}" 2>/dev/null)" = "$work/disk$i.img" ]; then
            losetup -d "${attached[$i]}" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

syscalls() {
    strace -f -c -o "$work/strace.out" "$@" >/dev/null 2>&1
    awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$work/strace.out"
}

# The figures of one command: "instructions syscalls".
cost() { echo "$(instructions "$@") $(syscalls "$@")"; }

declare -A base=()
measure_base() {
    base[drivereport]=$(cost "$bin/drivereport")
    base[drivescan]=$(cost "$bin/drivescan")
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
compare() {
    local scenario=$1 ours=$2 key=$3; shift 3
    local theirs=("$@")
    local o t oi os ti ts ri rs verdict
    o=$(cost "$bin/$ours")
    t=$(cost "${theirs[@]}")
    read -r oi os <<<"$o"
    read -r ti ts <<<"$t"
    ri=$(awk -v a="$oi" -v b="$ti" 'BEGIN { printf "%.3f", a / b }')
    rs=$(awk -v a="$os" -v b="$ts" 'BEGIN { printf "%.3f", a / b }')
    if awk -v i="$ri" -v s="$rs" 'BEGIN { exit !(i <= 0.25 && s <= 0.30) }'; then
        verdict="meets the limits"
    elif [ -n "${not_gated[$scenario:$ours]:-}" ]; then
        verdict="over the limits, not gated: ${not_gated[$scenario:$ours]}"
    else
        verdict="FAILS the limits"
        failed=1
    fi
    printf '  %-12s %10s instr %6s syscalls | %-36s %10s instr %6s syscalls\n' \
        "$ours" "$oi" "$os" "${theirs[*]}" "$ti" "$ts"
    printf '  %-12s ratio %s instr (<= 0.25), %s syscalls (<= 0.30): %s\n' "" "$ri" "$rs" "$verdict"
    if [ ${#attached[@]} -gt 0 ]; then
        printf '  %-12s per loop device: %s, %s %s\n' "" "$(per_device "$o" "${base[$ours]}")" \
            "${theirs[0]}" "$(per_device "$t" "${base[$key]}")"
    fi
}

measure() {
    local scenario=$1
    echo "scenario $scenario: $("$bin/drivescan" | wc -l) disks listed, ${#attached[@]} loop devices attached by this run"
    compare "$scenario" drivereport lsblk-report lsblk -d -o NAME,SIZE,MODEL,SERIAL
    compare "$scenario" drivescan lsblk-scan lsblk -dn -o NAME
}

measure_base
if [ "$(id -u)" -eq 0 ] && [ "$loops" -gt 0 ]; then
    for i in $(seq 0 $((loops - 1))); do
        truncate -s 4M "$work/disk$i.img"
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
    *)
        echo "compare_lsblk: unknown scenario $scenario" >&2
        exit 2
        ;;
    esac
done
exit $failed
