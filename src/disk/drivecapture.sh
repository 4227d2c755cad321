#!/bin/bash -p
# SPDX-License-Identifier: MIT
# Writes one tarball holding what the disk library reads about this machine's
# block devices, for a report of a wrong record or a test case:
#
#   drivecapture [--force] [OUTPUT.tar.gz]
#
# Paths in the tarball are relative to the root ("sys/block/sda"), so the
# unpacked tree is read as the machine itself was. drivecapture(1) lists what
# it holds; the lists below (attributes, udev keys, mount lines) are the
# files and values the library reads, and nothing else is taken.
#
# It runs as root in directories others may write to: the output's directory
# is looked up once, the output is a new file made there and renamed to its
# name only once whole, an existing path is never written through or
# replaced (unless --force, which replaces the entry itself), and the archive
# is 0600. bash -p: neither BASH_ENV nor functions exported by the caller are
# taken in.
set -Eeuo pipefail
shopt -s nullglob

# The helpers run with this environment alone: tar and gzip take options
# from theirs (TAR_OPTIONS, GZIP), and tar runs RSH for an archive name that
# looks remote.
# shellcheck disable=SC2163 # the variable named by $name is the one meant
while IFS= read -r name; do export -n "$name"; done < <(compgen -e)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C
umask 077

usage="usage: drivecapture [--force] [OUTPUT.tar.gz]"
tmp=
work=
out=
here=

# Exit statuses: 1 the archive cannot be written, 2 arguments not
# understood, 3 the machine cannot be collected.
bad_arguments() {
    echo "drivecapture: $1" >&2
    echo "$usage" >&2
    exit 2
}
cannot_write() {
    echo "drivecapture: cannot write $out: $1" >&2
    exit 1
}
cannot_collect() {
    echo "drivecapture: cannot collect: $1" >&2
    exit 3
}
cleanup() {
    if [ -n "$tmp" ]; then rm -f -- "$here/$tmp"; fi
    if [ -n "$work" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'cannot_collect "\"$BASH_COMMAND\" failed"' ERR

force=0
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help)
        echo "$usage"
        exit 0
        ;;
    -f | --force) force=1 ;;
    --)
        shift
        break
        ;;
    -?*) bad_arguments "unknown option $1" ;;
    -) bad_arguments "the archive is written to a file, not to standard output" ;;
    *) break ;;
    esac
    shift
done
[ $# -le 1 ] || bad_arguments "one output at most"
if [ $# -eq 1 ]; then
    [ -n "$1" ] || bad_arguments "the output name is empty"
    out=$1
else
    host=$(uname -n)
    out=zu-machine-${host//\//_}-$(date +%Y%m%d-%H%M%S).tar.gz
fi

work=$(mktemp -d) || cannot_collect "no working directory in /tmp; free space there"
tree=$work/tree
mkdir "$tree"

# The output first, before the walk: whether it may be made at all. Its
# directory is looked up once, here, and every later step (the checks, the
# new file, the rename, the removal on failure) goes through this descriptor
# of it: /proc/$$/fd/N is the directory it holds, so a directory swapped for
# a symbolic link meanwhile changes nothing.
case $out in
*/) cannot_write "it names a directory; name a file" ;;
*/*)
    dir=${out%/*}
    dir=${dir:-/}
    ;;
*) dir=. ;;
esac
base=${out##*/}
[ -d "$dir" ] || cannot_write "there is no directory $dir"
if ! { exec {dirfd}<"$dir"; } 2>"$work/open.err" || [ ! -d "/proc/$$/fd/$dirfd/" ]; then
    reason=$(sed -n '$s/.*: //p' "$work/open.err")
    cannot_write "${reason:-/proc is not mounted} in $dir; choose a directory you may read and write"
fi
here=/proc/$$/fd/$dirfd
if [ -d "$here/$base" ]; then
    cannot_write "it is a directory; name a file"
elif [ -e "$here/$base" ] || [ -L "$here/$base" ]; then
    [ $force -eq 1 ] || cannot_write "it exists; name another file, or pass --force to replace it"
fi

# A new file of a name nobody can guess, made by perl (perl-base is
# essential), which asks for what bash cannot: O_EXCL with O_NOFOLLOW, so
# that whatever stands at the name, a link, a FIFO or a device node too,
# makes the making fail. (Bash's noclobber opens an existing path that is
# not a regular file without O_EXCL.) The same process, a coprocess, later
# writes the archive through the descriptor it made the file with: the file
# is never opened again by its name. It says "made", or why not.
# shellcheck disable=SC2016 # perl's variables, not the shell's
writer='
    use Fcntl;
    sysopen(my $out, $ARGV[0], O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)
        or do { print "$!\n"; exit 1 };
    syswrite STDOUT, "made\n";
    close STDOUT;
    my ($data, $n);
    while ($n = sysread STDIN, $data, 65536) {
        for (my $at = 0; $at < $n;) {
            my $written = syswrite $out, $data, $n - $at, $at;
            defined $written or die "$!\n";
            $at += $written;
        }
    }
    defined $n or die "$!\n";
    close $out or die "$!\n";
'
command -v perl >/dev/null || cannot_write "perl, which makes the new file, is not installed"
for _ in 1 2 3 4 5 6 7 8; do
    candidate=$(mktemp -u -p "$here" ".$base.XXXXXXXXXX")
    candidate=${candidate##*/}
    coproc WRITER { exec perl -e "$writer" -- "$here/$candidate" 2>"$work/write.err"; }
    # shellcheck disable=SC2153 # set by coproc
    writer_pid=$WRITER_PID
    writer_in=${WRITER[1]}
    reply=
    IFS= read -r reply <&"${WRITER[0]}" || true
    if [ "$reply" = made ]; then
        tmp=$candidate
        break
    fi
    wait "$writer_pid" || true
    [ "$reply" = "File exists" ] || break
done
if [ -z "$tmp" ]; then
    cannot_write "${reply:-no new file can be made} in $dir; choose a directory you may write to"
fi

if [ ! -d /sys/block ] || [ ! -d /sys/class/block ]; then
    cannot_collect "there is no /sys/block; run where sysfs is mounted on /sys (mount -t sysfs sysfs /sys)"
fi

# What the library reads at a block device's directory (disks and partitions).
# loop/backing_file is only looked for: it is taken empty, without the path.
device_attributes=(
    dev size partition start removable hidden diskseq serial
    queue/logical_block_size queue/rotational dm/name
)
# At each directory above a device, where its bus keeps them: SCSI type,
# vendor, model and VPD pages, NVMe model, serial and transport, SD/MMC
# name, serial and maker, a USB device's serial.
ancestor_attributes=(type vendor model vpd_pg80 vpd_pgb1 name serial manfid transport)
# libata keeps a port's links and devices below the ataN directory.
ata_attributes=('link*/ata_link/link*/sata_spd' 'link*/dev*/ata_device/dev*/id')
# The udev entry lines the library asks for: its by-diskseq link (which
# media the entry is of) and these properties.
udev_keys=(
    ID_VENDOR_FROM_DATABASE ID_VENDOR_ENC ID_VENDOR ID_MODEL_ENC ID_MODEL ID_SCSI_SERIAL
    ID_SERIAL_SHORT ID_ATA_ROTATION_RATE_RPM ID_BUS ID_ATA_SATA
    ID_FS_TYPE ID_FS_VERSION ID_FS_UUID ID_FS_USAGE ID_PART_TABLE_UUID
    ID_PART_ENTRY_SCHEME ID_PART_ENTRY_TYPE ID_PART_ENTRY_NUMBER
)

# The walk forks nothing a device: a machine may have thousands. Paths are
# gathered here and copied at the end, each kind by one command.
files=()        # attributes, copied (cp reads to the end, whatever stat says)
links=()        # symlinks, copied as links with the target sysfs gives them
dirs=()         # directories made first, empty ones (holders/, slaves/) too
placeholders=() # files taken empty
udev_entries=()
unreadable=()
chain_starts=() # directories whose chain up to /sys/devices is taken
device_links=() # `device` links of disks, resolved in one call
unset seen_dirs pci_modaliases # a variable of the caller's by that name
declare -A seen_dirs=() pci_modaliases=()

add_file() { if [[ -f $1 && ! -L $1 ]]; then files+=("$1"); fi; }
add_link() { if [[ -L $1 ]]; then links+=("$1"); fi; }

# capture_block DIR: a block device's own directory, its partitions'.
capture_block() {
    local dir=$1 attr entry
    dirs+=("$dir")
    for attr in "${device_attributes[@]}"; do add_file "$dir/$attr"; done
    if [[ -e $dir/loop/backing_file ]]; then
        dirs+=("$dir/loop")
        placeholders+=("$dir/loop/backing_file")
    fi
    for entry in holders slaves; do
        if [[ -d $dir/$entry && ! -L $dir/$entry ]]; then dirs+=("$dir/$entry"); fi
    done
    for entry in "$dir"/holders/* "$dir"/slaves/*; do add_link "$entry"; done
    for entry in "$dir"/*/partition; do capture_block "${entry%/partition}"; done
}

# capture_chain DIR: the attributes of DIR and of every directory above it up
# to /sys/devices, each directory once.
capture_chain() {
    local dir=$1 name attr f link alias controllers
    while [[ $dir == /sys/devices/* ]]; do
        if [ -n "${seen_dirs[$dir]:-}" ]; then return 0; fi
        seen_dirs[$dir]=1
        dirs+=("$dir")
        for attr in "${ancestor_attributes[@]}"; do add_file "$dir/$attr"; done
        name=${dir##*/}
        case $name in
        ata[0-9]*)
            for attr in "${ata_attributes[@]}"; do
                for f in "$dir"/$attr; do add_file "$f"; done
            done
            ;;
        nvme[0-9]*)
            # A controller: its PCI function is behind its `device` link.
            add_link "$dir/device"
            ;;
        nvme-subsys[0-9]*)
            # The subsystem links to its controllers, under native multipath
            # the only way to their transport and PCI function.
            controllers=()
            for link in "$dir"/nvme[0-9]*; do
                add_link "$link"
                if [[ -L $link ]]; then controllers+=("$link"); fi
            done
            if [ ${#controllers[@]} -gt 0 ]; then
                while IFS= read -r -d '' link; do chain_starts+=("$link"); done \
                    < <(realpath -m -z -- "${controllers[@]}" || true)
            fi
            ;;
        esac
        # A PCI function: its modalias, for the hardware database.
        if [[ $name =~ ^[0-9a-f]{4,}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$ && -f $dir/modalias ]]; then
            files+=("$dir/modalias")
            if read -r alias 2>/dev/null <"$dir/modalias"; then pci_modaliases[$alias]=1; fi
        fi
        dir=${dir%/*}
    done
}

block_links=(/sys/class/block/*)
dirs+=(/sys/block /sys/class/block /sys/dev/block)
reals=()
if [ ${#block_links[@]} -gt 0 ]; then
    mapfile -d '' -t reals < <(realpath -m -z -- "${block_links[@]}" || true)
fi
for i in "${!block_links[@]}"; do
    link=${block_links[i]}
    real=${reals[i]:-}
    name=${link##*/}
    add_link "$link"
    add_link "/sys/block/$name"
    [ -n "$real" ] || continue
    if [[ ! -f $real/partition ]]; then
        capture_block "$real"
        chain_starts+=("${real%/*}")
        if [[ -L $real/device ]]; then
            links+=("$real/device")
            device_links+=("$real/device")
        fi
    fi
    # A device gone meanwhile (a loop device detached) has no number.
    dev=
    if read -r dev 2>/dev/null <"$real/dev" && [[ $dev =~ ^[0-9]+:[0-9]+$ ]]; then
        add_link "/sys/dev/block/$dev"
        entry=/run/udev/data/b$dev
        if [[ -r $entry ]]; then
            udev_entries+=("$entry")
        elif [[ -e $entry ]]; then
            unreadable+=("$entry")
        fi
    fi
done
if [ ${#device_links[@]} -gt 0 ]; then
    while IFS= read -r -d '' real; do chain_starts+=("$real"); done \
        < <(realpath -m -z -- "${device_links[@]}" || true)
fi
# Controllers found in a subsystem add their own chains as they are walked.
for ((i = 0; i < ${#chain_starts[@]}; i++)); do capture_chain "${chain_starts[i]}"; done
# The members of each btrfs file system, which the library finds a device
# of a multi-device mount by.
for link in /sys/fs/btrfs/*/devices/*; do
    dirs+=("${link%/*}")
    add_link "$link"
done

printf '%s\0' "${dirs[@]/#/$tree}" | xargs -0 mkdir -p --
if [ ${#files[@]} -gt 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 cp --parents -t "$tree" -- 2>/dev/null || true
    for path in "${files[@]}"; do
        # Not copied and still there: unreadable; gone meanwhile: the device
        # changed (a loop device detached), nothing to tell.
        if [[ ! -e $tree$path && -e $path ]]; then unreadable+=("$path"); fi
    done
fi
if [ ${#links[@]} -gt 0 ]; then
    printf '%s\0' "${links[@]}" | xargs -0 cp -P --parents -t "$tree" -- 2>/dev/null || true
fi
for path in "${placeholders[@]}"; do : >"$tree$path"; done

# udev entries: the lines the library asks for, each entry present (even
# with none of them: an entry stops the library from probing the device).
if [ ${#udev_entries[@]} -gt 0 ]; then
    mkdir -p "$tree/run/udev/data"
    for entry in "${udev_entries[@]}"; do : >"$tree$entry"; done
    keys=$(printf '%s|' "${udev_keys[@]}")
    pattern="^(S:(.*/)?disk/by-diskseq/|E:(${keys%|})=)"
    while IFS= read -r line; do
        if [[ $line =~ ^/run/udev/data/(b[0-9]+:[0-9]+):(.*)$ ]]; then
            printf '%s\n' "${BASH_REMATCH[2]}" >>"$tree/run/udev/data/${BASH_REMATCH[1]}"
        fi
    done < <(printf '%s\0' "${udev_entries[@]}" | xargs -0 grep -H -E -- "$pattern" || true)
fi

# The mount lines of block devices, and of file systems that span devices
# (btrfs shows an anonymous 0:N, bcachefs its members in the source); the
# rest of the table (tmpfs, network and FUSE mounts) is never looked at.
# The table is the calling thread's, at the path the library reads it by,
# so that the unpacked tree is read as the machine was.
mount_table=no
if [ -e /proc/thread-self/mountinfo ]; then
    mkdir -p "$tree/proc/thread-self"
    awk '{
        for (i = 7; i <= NF && $i != "-"; i++) {}
        if (i < NF && ($3 !~ /^0:/ || $(i + 1) == "btrfs" || $(i + 1) == "bcachefs")) print
    }' /proc/thread-self/mountinfo >"$tree/proc/thread-self/mountinfo" ||
        cannot_collect "/proc/thread-self/mountinfo cannot be read"
    mount_table=yes
fi

# What the hardware database says of each PCI function above a device: the
# library asks it for the vendor's name where udev has none.
mkdir -p "$tree/zu-capture"
: >"$tree/zu-capture/hwdb"
query=()
if command -v systemd-hwdb >/dev/null; then
    query=(systemd-hwdb query)
elif command -v udevadm >/dev/null; then
    query=(udevadm hwdb --test)
fi
if [ ${#query[@]} -gt 0 ]; then
    for alias in "${!pci_modaliases[@]}"; do
        while IFS= read -r line; do
            if [[ $line == ID_VENDOR_FROM_DATABASE=* ]]; then printf '%s\t%s\n' "$alias" "$line"; fi
        done < <("${query[@]}" "$alias" 2>/dev/null || true)
    done | sort >>"$tree/zu-capture/hwdb"
fi

{
    echo "format 1"
    echo "date $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "kernel $(uname -r)"
    echo "uid $(id -u)"
    if [ -d /run/udev/data ]; then echo "udev database yes"; else echo "udev database no"; fi
    if [ $mount_table = no ]; then echo "mount table none (no /proc/thread-self/mountinfo)"; fi
    echo "left out: device contents (file systems and partition tables are read from the devices, which needs root)"
    for path in "${unreadable[@]}"; do echo "unreadable $path"; done
} >"$tree/zu-capture/info"

top=()
for path in "$tree"/*; do top+=("${path##*/}"); done
# The archive goes to the writer, which holds the new file; tar never sees a
# name. A failed write is the writer's to tell (tar then only sees a closed
# pipe).
tar_failed=0
tar --create --gzip --file=- --numeric-owner --owner=0 --group=0 --sort=name \
    -C "$tree" -- "${top[@]}" 1>&"$writer_in" 2>"$work/tar.err" || tar_failed=1
exec {writer_in}>&-
if ! wait "$writer_pid"; then
    reason=$(sed -n '$p' "$work/write.err")
    cannot_write "${reason:-the new file could not be written}; free space there or choose another directory"
fi
if [ $tar_failed -eq 1 ]; then
    reason=$(sed -n '/: /{s/.*: //p;q}' "$work/tar.err")
    cannot_write "${reason:-tar failed}; free space there or choose another directory"
fi

if [ $force -eq 1 ]; then
    mv -T -f -- "$here/$tmp" "$here/$base" 2>"$work/mv.err" || cannot_write "$(sed -n '$s/.*: //p' "$work/mv.err")"
else
    # renameat2(RENAME_NOREPLACE): what was made there meanwhile stays.
    mv -T -n -- "$here/$tmp" "$here/$base" 2>"$work/mv.err" || cannot_write "$(sed -n '$s/.*: //p' "$work/mv.err")"
    if [ -e "$here/$tmp" ] || [ -L "$here/$tmp" ]; then
        cannot_write "it was made while the capture ran; name another file, or pass --force to replace it"
    fi
fi
tmp=
echo "drivecapture: wrote $out" >&2
if [ ${#unreadable[@]} -gt 0 ]; then
    echo "drivecapture: ${#unreadable[@]} files could not be read as $(id -un) and are left out (listed in zu-capture/info)" >&2
fi
