#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What one sysfacts round costs, next to the programs whose facts it writes
# and to what a fleet would run instead, on this machine.
#
#   bench/sysfacts_cost.sh [BUILD_DIR]
#
# Instructions are counted by callgrind and system calls by strace -c, over
# the whole process with the dynamic loader, of:
#   sysfacts             the JSON form (the disks and their partitions)
#   sysfacts-prometheus  sysfacts --format=prometheus (the disks)
#   drivereport+hostprobe  the two programs one after the other, summed
#   lsblk -J -O          lsblk printing every column it has, partitions too
#   node_exporter        one scrape of prometheus-node-exporter with the
#                        diskstats, filesystem and os collectors alone, after
#                        a first one: callgrind's count between a zero and a
#                        dump around it (callgrind_control), and strace -c -f
#                        attached to a second, unvalgrinded, daemon for it
# at the machine's own devices and with ZU_BENCH_DEVICES (1000) unattached
# loop devices more (tools/busy_machine.py --churn 0, which needs root),
# each without udevd (the machine as it is; skipped while a udevd this
# script did not start runs) and with a systemd-udevd it starts, triggers
# for the listed disks and their partitions, settles and stops again,
# leaving /run/udev, /dev/disk and /dev/block as it found them.
#
# The limits, on instructions and on system calls alike: each sysfacts form
# at most 1.20 times drivereport+hostprobe, and below lsblk -J -O and below
# the scrape. The exit status is 1 when one is not met. Devices attached,
# mounts made and udevd: run it as root, and on a shared machine under
# `flock /tmp/zu-live.lock`.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-$here/../build/release}" && pwd)
bin=$build/bin
exporter=prometheus-node-exporter
bench_name=sysfacts_cost

for tool in valgrind callgrind_control strace lsblk python3 "$exporter"; do
    command -v "$tool" >/dev/null || { echo "$bench_name: $tool not found" >&2; exit 2; }
done
for program in sysfacts drivereport hostprobe drivescan; do
    [ -x "$bin/$program" ] || { echo "$bench_name: $bin/$program not built" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=bench/measure.sh
source "$here/measure.sh"

# "instructions syscalls" of one command, and of two run one after the other.
cost() { echo "$(instructions "$@") $(syscalls "$@")"; }
sum() {
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[1] + y[1], x[2] + y[2] }'
}

# Starts the exporter (under the command given first, if any) on a port the
# kernel picks; sets exporter_pid and exporter_port.
start_exporter() {
    local log=$work/exporter.log tries=0
    "$@" "$exporter" --web.listen-address=127.0.0.1:0 --collector.disable-defaults \
        --collector.diskstats --collector.filesystem --collector.os --web.disable-exporter-metrics \
        </dev/null >"$log" 2>&1 &
    exporter_pid=$!
    exporter_port=
    # It names the port it got.
    until exporter_port=$(sed -n 's/.*msg="Listening on" address=127.0.0.1:\([0-9]*\).*/\1/p' "$log") &&
        [ -n "$exporter_port" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ] || ! kill -0 "$exporter_pid" 2>/dev/null; then
            echo "$bench_name: $exporter did not come up:" >&2
            cat "$log" >&2
            return 1
        fi
        sleep 0.1
    done
}

stop_exporter() {
    kill -TERM "$exporter_pid" 2>/dev/null || true
    wait "$exporter_pid" 2>/dev/null || true
}

scrape() {
    python3 -c 'import sys, urllib.request
sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=120).read())' \
        "http://127.0.0.1:$exporter_port/metrics" >/dev/null
}

# "instructions syscalls" of one scrape after a first.
scrape_cost() {
    local dumps=$work/exporter.callgrind i s strace_pid
    start_exporter valgrind --tool=callgrind --callgrind-out-file="$dumps.%p"
    scrape
    callgrind_control -z "$exporter_pid" >/dev/null
    scrape
    callgrind_control -d "$exporter_pid" >/dev/null
    i=$(sed -n 's/^summary: //p' "$dumps.$exporter_pid.1")
    stop_exporter

    start_exporter
    scrape
    strace -f -c -o "$work/exporter.strace" -p "$exporter_pid" 2>/dev/null &
    strace_pid=$!
    # Until strace has stopped every thread once, it has not attached.
    sleep 1
    scrape
    kill -INT "$strace_pid"
    wait "$strace_pid" || true
    stop_exporter
    s=$(awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$work/exporter.strace")
    echo "$i $s"
}

failed=0
# ratio OURS THEIRS LIMIT KIND: "i-ratio s-ratio verdict"; KIND "at-most" or "below".
judge() {
    awk -v o="$1" -v t="$2" -v limit="$3" -v kind="$4" 'BEGIN {
        split(o, a, " "); split(t, b, " ");
        ri = a[1] / b[1]; rs = a[2] / b[2];
        ok = kind == "below" ? (ri < limit && rs < limit) : (ri <= limit && rs <= limit);
        printf "%.3f %.3f %s\n", ri, rs, ok ? "met" : "NOT-MET" }'
}

# Measures every command at this moment and prints one table.
measure() {
    local point=$1 disks ours_json ours_prom theirs lsblk_cost scrape_cost
    if udevd_answers; then udevadm settle --timeout=120 || true; fi
    disks=$("$bin/drivescan" | wc -l)
    ours_json=$(cost "$bin/sysfacts")
    ours_prom=$(cost "$bin/sysfacts" --format=prometheus)
    theirs=$(sum "$(cost "$bin/drivereport")" "$(cost "$bin/hostprobe")")
    lsblk_cost=$(cost lsblk -J -O)
    scrape_cost=$(scrape_cost)
    echo "point $point: $disks disks listed, $(find /sys/block -mindepth 1 -maxdepth 1 | wc -l) block devices"
    printf '  %-24s %12s %8s\n' command instructions calls
    local name value
    for name in sysfacts sysfacts-prometheus drivereport+hostprobe "lsblk -J -O" node_exporter; do
        case $name in
        sysfacts) value=$ours_json ;;
        sysfacts-prometheus) value=$ours_prom ;;
        drivereport+hostprobe) value=$theirs ;;
        "lsblk -J -O") value=$lsblk_cost ;;
        node_exporter) value=$scrape_cost ;;
        esac
        read -r i s <<<"$value"
        printf '  %-24s %12s %8s\n' "$name" "$i" "$s"
    done
    local form ours against theirs_cost limit kind verdict
    for form in sysfacts sysfacts-prometheus; do
        [ "$form" = sysfacts ] && ours=$ours_json || ours=$ours_prom
        for against in drivereport+hostprobe "lsblk -J -O" node_exporter; do
            case $against in
            drivereport+hostprobe) theirs_cost=$theirs limit=1.20 kind=at-most ;;
            "lsblk -J -O") theirs_cost=$lsblk_cost limit=1.00 kind=below ;;
            node_exporter) theirs_cost=$scrape_cost limit=1.00 kind=below ;;
            esac
            read -r ri rs verdict <<<"$(judge "$ours" "$theirs_cost" "$limit" "$kind")"
            [ "$verdict" = met ] || failed=1
            printf '  %-19s / %-21s %s instr, %s calls: %s (%s %s)\n' "$form" "$against" \
                "$ri" "$rs" "$verdict" "${kind/-/ }" "$limit"
        done
    done
}

# The listed disks and their partitions, for udevd to make entries of.
our_sys_devices() {
    local disk part
    for disk in $("$bin/drivescan"); do
        echo "/sys/class/block/$disk"
        for part in /sys/class/block/"$disk"/"$disk"*/partition; do
            if [ -e "$part" ]; then
                part=${part%/partition}
                echo "/sys/class/block/${part##*/}"
            fi
        done
    done
}
# shellcheck source=bench/udevd.sh
source "$here/udevd.sh"

# Inside busy_machine.py: one table with its devices, then out.
if [ -n "${ZU_BENCH_POINT:-}" ]; then
    measure "$ZU_BENCH_POINT"
    exit $failed
fi
trap 'stop_udevd; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

many() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "point $1: skipped, busy_machine.py needs root"
        return 0
    fi
    ZU_BENCH_POINT=$1 python3 "$here/../tools/busy_machine.py" --devices "${ZU_BENCH_DEVICES:-1000}" \
        --churn 0 "$0" "$build" || failed=1
}

if udevd_answers; then
    echo "no-udevd: skipped, a udevd not started by this script is running"
else
    measure "own devices, no udevd"
    many "${ZU_BENCH_DEVICES:-1000} loop devices more, no udevd"
fi
if start_udevd; then
    measure "own devices, udevd"
    many "${ZU_BENCH_DEVICES:-1000} loop devices more, udevd"
    stop_udevd
else
    echo "udevd: FAILED, no udevd could be started"
    failed=1
fi
exit $failed
