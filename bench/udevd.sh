# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154
# A systemd-udevd of the benchmark's own, sourced by the cost scripts, which
# set $work and $bench_name and define our_sys_devices, printing the sysfs
# paths of the devices udevd is to be told about (none: a udevd started with
# no database entries but those events make).
#
#   start_udevd   start one, unless one runs already (used, never stopped),
#                 trigger our devices and settle
#   stop_udevd    let it drop our devices' entries, stop it, and leave
#                 /run/udev, /dev/disk and /dev/block as they were found

udevd_binary=/lib/systemd/systemd-udevd
udev_link_dirs=(/dev/disk /dev/block)
udevd_pid=
udevd_started=
run_udev_existed=
declare -A link_dir_existed=()

udevd_answers() { udevadm control --ping --timeout=2 >/dev/null 2>&1; }

# Field 22 of /proc/PID/stat: tells our udevd from a later process of the same id.
start_time() { awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null || true; }

start_udevd() {
    if udevd_answers; then
        echo "$bench_name: using the udevd already running (not started here, left running)" >&2
    else
        command -v udevadm >/dev/null && [ -x "$udevd_binary" ] ||
            { echo "$bench_name: no $udevd_binary or udevadm" >&2; return 1; }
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
                echo "$bench_name: udevd did not come up:" >&2
                cat "$work/udevd.log" >&2
                return 1
            fi
            sleep 0.1
        done
    fi
    local devices
    mapfile -t devices < <(our_sys_devices)
    if [ ${#devices[@]} -gt 0 ]; then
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
        local devices
        mapfile -t devices < <(our_sys_devices)
        if [ ${#devices[@]} -gt 0 ]; then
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

