#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# drivecapture on this machine, as the caller and, when that is
# root, as an unprivileged user too: the tarball holds the links, attributes,
# udev entries and mount table of every block device, and the library reads
# the same records from the unpacked capture as from the machine itself.
#
#   capture_test.sh CAPTURE_SCRIPT MACHINE_RECORDS
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The unprivileged user runs copies of both programs, since the checkout or
# the build may sit where only its owner can reach (root's 0700 home), and
# writes its capture into the work directory.
chmod 755 "$work"
mkdir -m 755 "$work/bin"
capture=$work/bin/${1##*/}
records=$work/bin/${2##*/}
cp "$1" "$capture"
cp "$2" "$records"
chmod 755 "$capture" "$records"
mkdir -m 777 "$work/out"
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The fields a record takes from the device's own sectors when udev has no
# entry: a capture holds no device contents, so they may differ there.
comparable() { grep -v -E '^(uuid|format|part_type)='; }

# Each block device's name and the state of its disk: the diskseq, which the
# kernel raises whenever other media is attached, and what changes without
# raising it (the size, the partitions, their udev entries and mounts). A
# partition's state is its disk's.
disk_state() {
    local disk=$1 device dev
    cat "$disk/diskseq" "$disk/size" 2>/dev/null || true
    for device in "$disk" "$disk"/*/partition; do
        device=${device%/partition}
        dev=$(cat "$device/dev" 2>/dev/null) || continue
        echo "${device##*/} $dev $(cat "$device/size" 2>/dev/null)"
        cat "/run/udev/data/b$dev" 2>/dev/null || true
        awk -v dev="$dev" '$3 == dev' /proc/self/mountinfo
    done | md5sum
}
sequences() {
    local link real
    for link in /sys/class/block/*; do
        real=$(readlink -f "$link")
        [ -f "$real/partition" ] && real=${real%/*}
        echo "${link##*/} $(disk_state "$real" | tr -d ' -')"
    done | sort
}

# The records of the names in the file $1 only, read from standard input.
records_of() {
    awk 'NR == FNR { keep[$1] = 1; next }
         /^\[/ { name = substr($0, 2, length($0) - 2) }
         name in keep' "$1" -
}

# attempt LABEL RUN...: one capture with RUN prefixed (nothing, or setpriv),
# and its checks; the failures are left in $work/LABEL.failures.
attempt() {
    local label=$1; shift
    local tarball=$work/out/$label.tar.gz tree=$work/$label out=$work/$label.failures
    : >"$out"
    rm -rf "$tree" "$tarball"
    mkdir -p "$tree"
    # Other programs may attach and detach devices meanwhile: only the
    # devices the same before the capture and after the live read are
    # compared; one that came, went or changed proves nothing.
    sequences >"$work/$label.before"
    if ! "$@" "$capture" "$tarball" 2>"$work/$label.err"; then
        { echo "capture failed:"; cat "$work/$label.err"; } >>"$out"
        return
    fi
    tar -xzf "$tarball" -C "$tree"
    "$@" "$records" --live | comparable >"$work/$label.live.all"
    sequences >"$work/$label.after"
    comm -12 "$work/$label.before" "$work/$label.after" | cut -d' ' -f1 >"$work/$label.stable"
    records_of "$work/$label.stable" <"$work/$label.live.all" >"$work/$label.live"
    "$records" "$tree" | comparable | records_of "$work/$label.stable" >"$work/$label.captured"
    if ! cmp -s "$work/$label.live" "$work/$label.captured"; then
        echo "records of the capture differ from the live ones:" >>"$out"
        diff -u "$work/$label.live" "$work/$label.captured" >>"$out" || true
    fi

    local link name real dev attr
    for link in /sys/class/block/*; do
        [ -L "$link" ] || continue
        name=${link##*/}
        grep -qxF "$name" "$work/$label.stable" || continue
        [ "$(readlink "$tree$link" 2>/dev/null)" = "$(readlink "$link")" ] ||
            echo "$link is not the same link" >>"$out"
        if [ -L "/sys/block/$name" ]; then
            [ "$(readlink "$tree/sys/block/$name" 2>/dev/null)" = "$(readlink "/sys/block/$name")" ] ||
                echo "/sys/block/$name is not the same link" >>"$out"
        fi
        real=$(readlink -f "$link")
        dev=$(cat "$real/dev") || continue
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

# check LABEL RUN...: attempt until one passes. A device can change and
# change back between the two looks at it (mounted and unmounted); a
# difference that persists over three tries is real.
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
    echo "$label: $(tar -tzf "$work/out/$label.tar.gz" 2>/dev/null | wc -l) entries, $(grep -c '^\[' "$work/$label.captured" 2>/dev/null) records"
}

check caller
if [ "$(id -u)" -eq 0 ]; then
    check unprivileged setpriv --reuid=nobody --regid=nogroup --clear-groups --
else
    echo "unprivileged: not checked again, the caller is not root"
fi
exit $((failures > 0))
