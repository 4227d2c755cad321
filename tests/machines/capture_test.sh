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
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The fields a record takes from the device's own sectors when udev has no
# entry: a capture holds no device contents, so they may differ there.
comparable() { grep -v -E '^(uuid|format|part_type)='; }

# check LABEL RUN...: capture with RUN prefixed (nothing, or setpriv), check.
check() {
    local label=$1; shift
    local tarball=$work/$label.tar.gz tree=$work/$label
    local attempt
    # Another process may attach or detach a device between the capture and
    # the live read; a difference that persists over three tries is real.
    for attempt in 1 2 3; do
        rm -rf "$tree" "$tarball"
        mkdir -p "$tree"
        chmod 777 "$work"
        "$@" "$capture" "$tarball" 2>"$work/$label.err" || { fail "$label: capture failed"; cat "$work/$label.err" >&2; return; }
        tar -xzf "$tarball" -C "$tree"
        "$@" "$records" --live | comparable >"$work/$label.live"
        "$records" "$tree" | comparable >"$work/$label.captured"
        cmp -s "$work/$label.live" "$work/$label.captured" && break
    done
    if ! cmp -s "$work/$label.live" "$work/$label.captured"; then
        fail "$label: records of the capture differ from the live ones"
        diff -u "$work/$label.live" "$work/$label.captured" >&2 || true
    fi

    local link name real dev
    for link in /sys/class/block/*; do
        [ -L "$link" ] || continue
        name=${link##*/}
        [ "$(readlink "$tree$link" 2>/dev/null)" = "$(readlink "$link")" ] ||
            fail "$label: $link is not the same link"
        if [ -L "/sys/block/$name" ]; then
            [ "$(readlink "$tree/sys/block/$name" 2>/dev/null)" = "$(readlink "/sys/block/$name")" ] ||
                fail "$label: /sys/block/$name is not the same link"
        fi
        real=$(readlink -f "$link")
        dev=$(cat "$real/dev")
        [ -L "$tree/sys/dev/block/$dev" ] || fail "$label: no /sys/dev/block/$dev link"
        for attr in dev size uevent; do
            # cmp trusts stat sizes, which sysfs gives as a page: read through a pipe.
            cat "$real/$attr" | cmp -s - "$tree$real/$attr" || fail "$label: $real/$attr differs or is missing"
        done
        if [ -e "/run/udev/data/b$dev" ]; then
            cat "/run/udev/data/b$dev" | cmp -s - "$tree/run/udev/data/b$dev" ||
                fail "$label: udev entry b$dev differs or is missing"
        fi
    done
    [ -s "$tree/proc/self/mountinfo" ] || fail "$label: no mount table"
    grep -q "^uid $("$@" id -u)\$" "$tree/zu-capture/info" || fail "$label: zu-capture/info does not name the user"
    # A symlink is kept as one, with the relative target sysfs gives it.
    if find "$tree/sys" -type l -lname '/*' | grep -q .; then
        fail "$label: absolute links in the capture"
    fi
    echo "$label: $(tar -tzf "$tarball" | wc -l) entries, $(grep -c '^\[' "$work/$label.captured") records"
}

check caller
if [ "$(id -u)" -eq 0 ]; then
    check unprivileged setpriv --reuid=nobody --regid=nogroup --clear-groups --
else
    echo "unprivileged: not checked again, the caller is not root"
fi
exit $((failures > 0))
