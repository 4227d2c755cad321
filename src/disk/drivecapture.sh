#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes one tarball holding what the disk library reads about this machine's
# block devices, for a report of a wrong record or a test case:
#
#   drivecapture [OUTPUT.tar.gz]
#
# Paths in the tarball are relative to the root ("sys/block/sda"), so the
# unpacked tree is read as the machine itself was. It holds:
#   - sys/block, sys/class/block and sys/dev/block, the links as sysfs has
#     them (relative);
#   - each block device's directory (disks and partitions): its attributes,
#     queue/, loop/, dm/, md/, holders/, slaves/ and the `device` link;
#   - the directories above each device up to sys/devices, with the
#     attributes its bus keeps there: SCSI vendor, model, type and VPD pages,
#     ATA IDENTIFY data and link speed, NVMe controllers (and, under native
#     multipath, the controllers of a subsystem), SD/MMC card registers, the
#     USB device's serial, PCI ids and modalias, uevent files;
#   - sys/fs/btrfs/*/devices and sys/fs/bcachefs/*/dev-*/block, the members
#     of multi-device file systems;
#   - run/udev/data/bM:m, the udev database entry of each block device;
#   - proc/self/mountinfo, the mount table as this process sees it;
#   - zu-capture/hwdb, what the hardware database says of each PCI modalias
#     found above a device, and zu-capture/info: when, on which kernel, by
#     whom, and what was left out.
#
# Any user can run it: nothing here needs root. Left out always, whoever runs
# it: the contents of the devices themselves (the file systems and partition
# tables the library probes with libblkid when udev has no entry), since
# reading a device node needs root and would capture data, not layout. A file
# the caller may not read is left out and named in zu-capture/info.
set -euo pipefail

usage="usage: ${0##*/} [OUTPUT.tar.gz]"
case ${1:-} in
-h | --help)
    echo "$usage"
    exit 0
    ;;
-*)
    echo "$usage" >&2
    exit 2
    ;;
esac
if [ $# -gt 1 ]; then
    echo "$usage" >&2
    exit 2
fi
out=${1:-zu-machine-$(uname -n)-$(date +%Y%m%d-%H%M%S).tar.gz}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/zu-capture"
unreadable=()

# Attributes taken from the directories above a device, where a bus keeps
# them. Only named ones: some sysfs files have side effects when read (a PCI
# `rom`) or are large and useless here (`config`, `resource`).
ancestor_attributes=(
    vendor model rev serial type transport modalias uevent name manfid oemid cid date
    product manufacturer idVendor idProduct firmware_rev subsysnqn cntrltype state
    vpd_pg80 vpd_pg83 vpd_pgb1 scsi_level removable
)
# The same at a block device directory itself and below it.
device_attributes=(
    dev size partition start removable ro hidden capability ext_range range uevent
    serial events wwid nsid diskseq alignment_offset
    queue/logical_block_size queue/physical_block_size queue/hw_sector_size
    queue/rotational queue/minimum_io_size queue/optimal_io_size queue/zoned
    loop/backing_file loop/offset loop/sizelimit loop/autoclear loop/partscan
    dm/name dm/uuid dm/suspended md/level md/raid_disks md/array_state md/metadata_version
)
# libata keeps a port's links and devices below the ataN directory.
ata_attributes=(
    'link*/ata_link/link*/sata_spd' 'link*/ata_link/link*/hw_sata_spd_limit'
    'link*/dev*/ata_device/dev*/id' 'link*/dev*/ata_device/dev*/class'
)

# copy_file /sys/...: taken along when the walk is done, all in one cp (a
# process a file would make the walk slow); a file the caller may not read
# is noted then.
files=()
copy_file() {
    if [ -f "$1" ] && [ ! -L "$1" ]; then files+=("$1"); fi
}

# copy_link PATH: the link itself, its target as the kernel wrote it.
copy_link() {
    local path=$1 target
    [ -L "$path" ] || return 0
    [ -L "$stage$path" ] && return 0
    target=$(readlink "$path") || return 0
    mkdir -p "$stage$(dirname "$path")"
    ln -s "$target" "$stage$path"
}

declare -A seen_dirs=()
pci_modaliases=()

# capture_chain DIR: the attributes of DIR and of every directory above it up
# to /sys/devices, each once.
capture_chain() {
    local dir=$1 name attr f link
    while [ "$dir" != /sys/devices ] && [ "$dir" != /sys ] && [ "$dir" != / ]; do
        if [ -z "${seen_dirs[$dir]:-}" ]; then
            seen_dirs[$dir]=1
            mkdir -p "$stage$dir"
            for attr in "${ancestor_attributes[@]}"; do copy_file "$dir/$attr"; done
            name=${dir##*/}
            case $name in
            ata[0-9]*)
                for attr in "${ata_attributes[@]}"; do
                    for f in "$dir"/$attr; do copy_file "$f"; done
                done
                ;;
            nvme-subsys[0-9]*)
                # The subsystem links to its controllers, which hold the
                # transport and the PCI function.
                for link in "$dir"/nvme[0-9]*; do
                    [ -L "$link" ] || continue
                    copy_link "$link"
                    capture_chain "$(readlink -f "$link")"
                done
                ;;
            esac
            if [[ $name =~ ^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\.[0-7]$ ]] && [ -r "$dir/modalias" ]; then
                pci_modaliases+=("$(cat "$dir/modalias")")
            fi
        fi
        dir=${dir%/*}
    done
}

# capture_block DIR: a block device's own directory, its partitions'.
capture_block() {
    local dir=$1 attr entry
    mkdir -p "$stage$dir"
    for attr in "${device_attributes[@]}"; do copy_file "$dir/$attr"; done
    for entry in "$dir"/holders/* "$dir"/slaves/*; do copy_link "$entry"; done
    mkdir -p "$stage$dir/holders" "$stage$dir/slaves"
    copy_link "$dir/device"
    for entry in "$dir"/*/partition; do
        if [ -f "$entry" ]; then capture_block "${entry%/partition}"; fi
    done
}

for link in /sys/class/block/*; do
    [ -L "$link" ] || continue
    copy_link "$link"
    real=$(readlink -f "$link")
    name=${link##*/}
    copy_link "/sys/block/$name"
    if [ -f "$real/partition" ]; then
        capture_chain "${real%/*}"
    else
        capture_block "$real"
        capture_chain "${real%/*}"
        if [ -L "$real/device" ]; then capture_chain "$(readlink -f "$real/device")"; fi
    fi
    if dev=$(cat "$real/dev" 2>/dev/null); then
        copy_link "/sys/dev/block/$dev"
        copy_file "/run/udev/data/b$dev"
    fi
done
for link in /sys/fs/btrfs/*/devices/* /sys/fs/bcachefs/*/dev-*/block; do
    copy_link "$link"
done

# Attributes are read to where the kernel's read ends, whatever size stat
# gives them.
if [ ${#files[@]} -gt 0 ]; then
    printf '%s\0' "${files[@]}" | xargs -0 cp --parents -t "$stage" -- 2>/dev/null || true
    for path in "${files[@]}"; do
        # Not copied and still there: unreadable; gone meanwhile: the device
        # changed (a loop device detached), nothing to tell.
        if [ ! -e "$stage$path" ] && [ -e "$path" ]; then unreadable+=("$path"); fi
    done
fi

mkdir -p "$stage/proc/self"
cat /proc/self/mountinfo >"$stage/proc/self/mountinfo"

# What the hardware database says of each PCI function above a device: the
# library asks it for the vendor's name where udev has none.
: >"$stage/zu-capture/hwdb"
if [ ${#pci_modaliases[@]} -gt 0 ]; then
    query=
    if command -v systemd-hwdb >/dev/null; then
        query="systemd-hwdb query"
    elif command -v udevadm >/dev/null; then
        query="udevadm hwdb --test="
    fi
    if [ -n "$query" ]; then
        mapfile -t unique < <(printf '%s\n' "${pci_modaliases[@]}" | sort -u)
        for alias in "${unique[@]}"; do
            if [ "$query" = "systemd-hwdb query" ]; then
                answer=$(systemd-hwdb query "$alias" 2>/dev/null || true)
            else
                answer=$(udevadm hwdb --test="$alias" 2>/dev/null || true)
            fi
            while IFS= read -r line; do
                [ -n "$line" ] && printf '%s\t%s\n' "$alias" "$line"
            done <<<"$answer" >>"$stage/zu-capture/hwdb"
        done
    fi
fi

{
    echo "format 1"
    echo "date $(date -u +%Y-%m-%dT%H:%M:%SZ)"
    echo "kernel $(uname -r)"
    echo "uid $(id -u)"
    [ -d /run/udev/data ] && echo "udev database yes" || echo "udev database no"
    echo "left out: device contents (file systems and partition tables are read from the devices, which needs root)"
    for path in "${unreadable[@]}"; do echo "unreadable $path"; done
} >"$stage/zu-capture/info"

mapfile -t top < <(cd "$stage" && ls)
tar --create --gzip --file "$out" --numeric-owner --owner=0 --group=0 --sort=name \
    -C "$stage" "${top[@]}"
echo "drivecapture: wrote $out" >&2
if [ ${#unreadable[@]} -gt 0 ]; then
    echo "drivecapture: ${#unreadable[@]} files could not be read as $(id -un) and are left out (listed in zu-capture/info)" >&2
fi
