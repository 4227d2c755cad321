#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# drivecapture on this machine, as the caller and, when that is root, as an
# unprivileged user too: the library reads the same records from the
# unpacked capture as from the machine itself, the tarball holds the links
# of the devices it describes, and it holds no mount line the library never
# looks at nor a loop device's backing file.
#
#   capture_test.sh CAPTURE_SCRIPT MACHINE_RECORDS
#
# Its cost does not grow with devices it does not describe (a thousand
# unattached loop devices), and devices other programs attach and detach
# meanwhile are left out of the comparison. No device is read: drivecapture
# opens none, and neither the records of the capture nor those of the
# machine probe one.
set -euo pipefail
shopt -s nullglob

work=$(mktemp -d)
loop=
cleanup() {
    # Only while the device still reads our image: another program may have
    # taken the number once it was free.
    if [ -n "$loop" ] && [ "$(losetup --noheadings --output BACK-FILE "$loop")" = "$work/parts.img" ]; then
        losetup -d "$loop"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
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

# One line a block device: its name and the state of its disk, the diskseq
# (which the kernel raises whenever other media is attached) and what changes
# without raising it (the size, the partitions, their udev entries and
# mounts); a partition's state is its disk's. No process a device: one
# realpath, one awk.
sequences() {
    local links=(/sys/class/block/*) reals=() i real parts p
    [ ${#links[@]} -gt 0 ] || return 0
    mapfile -d '' -t reals < <(realpath -m -z -- "${links[@]}")
    for i in "${!links[@]}"; do
        real=${reals[i]}
        [[ -f $real/partition ]] && real=${real%/*}
        parts=("$real")
        for p in "$real"/*/partition; do parts+=("${p%/partition}"); done
        echo "${links[i]##*/} ${parts[*]}"
    done | awk '
        function slurp(file,   line, text) {
            text = ""
            while ((getline line < file) > 0) text = text line "|"
            close(file)
            return text
        }
        BEGIN {
            while ((getline line < "/proc/self/mountinfo") > 0) {
                split(line, f, " ")
                mounts[f[3]] = mounts[f[3]] line "|"
            }
        }
        {
            disk = $2
            if (!(disk in state)) {
                s = slurp(disk "/diskseq") slurp(disk "/size")
                for (i = 2; i <= NF; i++) {
                    dev = slurp($i "/dev"); sub(/\|$/, "", dev)
                    n = split($i, path, "/")
                    s = s path[n] " " dev " " slurp($i "/size") slurp("/run/udev/data/b" dev) mounts[dev]
                }
                state[disk] = s
            }
            print $1, state[disk]
        }' | sort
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
    local label=$1
    shift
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
    # Neither read probes a device (a capture holds no device contents), so
    # every field compares, and no device of the machine is read.
    "$@" "$records" --live >"$work/$label.live.all"
    sequences >"$work/$label.after"
    comm -12 "$work/$label.before" "$work/$label.after" | cut -d' ' -f1 >"$work/$label.stable"
    records_of "$work/$label.stable" <"$work/$label.live.all" >"$work/$label.live"
    "$records" "$tree" | records_of "$work/$label.stable" >"$work/$label.captured"
    if ! cmp -s "$work/$label.live" "$work/$label.captured"; then
        echo "records of the capture differ from the live ones:" >>"$out"
        diff -u "$work/$label.live" "$work/$label.captured" >>"$out" || true
    fi

    # The links of each stable device described, as sysfs has them.
    local name link real dev
    sed -n 's/^\[\(.*\)\]$/\1/p' "$work/$label.live" | while IFS= read -r name; do
        for link in "/sys/class/block/$name" "/sys/block/$name"; do
            [ -L "$link" ] || continue
            [ "$(readlink "$tree$link" 2>/dev/null)" = "$(readlink "$link")" ] ||
                echo "$link is not the same link" >>"$out"
        done
        real=$(readlink -f "/sys/class/block/$name")
        dev=$(cat "$real/dev") || continue
        [ "$(readlink "$tree/sys/dev/block/$dev" 2>/dev/null)" = "$(readlink "/sys/dev/block/$dev")" ] ||
            echo "/sys/dev/block/$dev is not the same link" >>"$out"
    done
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
    echo "$label: $(tar -tzf "$work/out/$label.tar.gz" 2>/dev/null | wc -l) entries," \
        "$(grep -c '^\[' "$work/$label.captured" 2>/dev/null) records compared, try $try"
}

# As root, a loop device of its own with two partitions, so that a disk's
# partitions and holders/ are among what is compared.
if [ "$(id -u)" -eq 0 ] && command -v sfdisk >/dev/null; then
    truncate -s 16M "$work/parts.img"
    printf 'label: dos\nstart=2048, size=4096, type=83\nstart=6144, size=4096, type=fd\n' |
        sfdisk -q --no-tell-kernel "$work/parts.img"
    loop=$(losetup -f --show -P "$work/parts.img")
fi

check caller
if [ "$(id -u)" -eq 0 ]; then
    check unprivileged setpriv --reuid=nobody --regid=nogroup --clear-groups --
else
    echo "unprivileged: not checked again, the caller is not root"
fi

# What is collected of what the library never reads: no mount line of a file
# system without a block device (major 0) unless it spans devices, and no
# loop device's backing file (the library only looks whether it is there).
tree=$work/caller
if [ -d "$tree/proc" ]; then
    awk '{ for (i = 7; i <= NF && $i != "-"; i++) {}
           if ($3 ~ /^0:/ && $(i + 1) != "btrfs" && $(i + 1) != "bcachefs") print }' \
        "$tree/proc/thread-self/mountinfo" >"$work/unread-mounts"
    [ ! -s "$work/unread-mounts" ] || fail "mount lines the library never reads:" "$(cat "$work/unread-mounts")"
    [ "$(find "$tree/sys" -path '*/loop/backing_file' -size +0 | wc -l)" -eq 0 ] ||
        fail "a loop device's backing file is in the capture"
fi
exit $((failures > 0))
