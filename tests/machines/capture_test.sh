#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/capture-machine.sh on this machine, as the caller and, when that is
# root, as an unprivileged user too: the tarball holds the links, attributes,
# udev entries and mount table of every block device, and the library reads
# the same records from the unpacked capture as from the machine itself.
#
#   capture_test.sh CAPTURE_SCRIPT MACHINE_RECORDS
set -euo pipefail

capture=$1
records=$2
work=$(mktemp -d)
chmod 777 "$work" # the unprivileged run writes its capture here
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The fields a record takes from the device's own sectors when udev has no
# entry: a capture holds no device contents, so they may differ there.
comparable() { grep -v -E '^(uuid|format|part_type)='; }

# attempt LABEL RUN...: one capture with RUN prefixed (nothing, or setpriv),
# and its checks; the failures are left in $work/LABEL.failures.
attempt() {
    local label=$1; shift
    local tarball=$work/$label.tar.gz tree=$work/$label out=$work/$label.failures
    : >"$out"
    rm -rf "$tree" "$tarball"
    mkdir -p "$tree"
    if ! "$@" "$capture" "$tarball" 2>"$work/$label.err"; then
        { echo "capture failed:"; cat "$work/$label.err"; } >>"$out"
        return
    fi
    tar -xzf "$tarball" -C "$tree"
    "$@" "$records" --live | comparable >"$work/$label.live"
    "$records" "$tree" | comparable >"$work/$label.captured"
    if ! cmp -s "$work/$label.live" "$work/$label.captured"; then
        echo "records of the capture differ from the live ones:" >>"$out"
        diff -u "$work/$label.live" "$work/$label.captured" >>"$out" || true
    fi

    local link name real dev attr
    for link in /sys/class/block/*; do
        [ -L "$link" ] || continue
        name=${link##*/}
        [ "$(readlink "$tree$link" 2>/dev/null)" = "$(readlink "$link")" ] ||
            echo "$link is not the same link" >>"$out"
        if [ -L "/sys/block/$name" ]; then
            [ "$(readlink "$tree/sys/block/$name" 2>/dev/null)" = "$(readlink "/sys/block/$name")" ] ||
                echo "/sys/block/$name is not the same link" >>"$out"
        fi
        real=$(readlink -f "$link")
        dev=$(cat "$real/dev")
        [ -L "$tree/sys/dev/block/$dev" ] || echo "no /sys/dev/block/$dev link" >>"$out"
        for attr in dev size uevent; do
            # cmp trusts stat sizes, which sysfs gives as a page: read through a pipe.
            cat "$real/$attr" | cmp -s - "$tree$real/$attr" ||
                echo "$real/$attr differs or is missing" >>"$out"
        done
        if [ -e "/run/udev/data/b$dev" ]; then
            cat "/run/udev/data/b$dev" | cmp -s - "$tree/run/udev/data/b$dev" ||
                echo "udev entry b$dev differs or is missing" >>"$out"
        fi
    done
    [ -s "$tree/proc/self/mountinfo" ] || echo "no mount table" >>"$out"
    grep -q "^uid $("$@" id -u)\$" "$tree/zu-capture/info" || echo "zu-capture/info does not name the user" >>"$out"
    # A symlink is kept as one, with the relative target sysfs gives it.
    if find "$tree/sys" -type l -lname '/*' | grep -q .; then
        echo "absolute links in the capture" >>"$out"
    fi
}

# check LABEL RUN...: attempt until one passes. Another process may attach or
# detach a device between the capture and the live read; a difference that
# persists over three tries is real.
check() {
    local label=$1 try
    for try in 1 2 3; do
        attempt "$@"
        [ -s "$work/$label.failures" ] || break
    done
    if [ -s "$work/$label.failures" ]; then
        fail "$label:"
        cat "$work/$label.failures" >&2
    fi
    echo "$label: $(tar -tzf "$work/$label.tar.gz" 2>/dev/null | wc -l) entries, $(grep -c '^\[' "$work/$label.captured" 2>/dev/null) records"
}

check caller
if [ "$(id -u)" -eq 0 ]; then
    check unprivileged setpriv --reuid=nobody --regid=nogroup --clear-groups --
else
    echo "unprivileged: not checked again, the caller is not root"
fi
exit $((failures > 0))
