// SPDX-License-Identifier: MIT
#include "zudiskinfo/disk_sequence.h"

#include "zudiskinfo/required_fact.h"

namespace zu::zudiskinfo {

zu::fs::Result<std::optional<uint64_t>> read_disk_sequence(const BlockDevice &disk)
{
    auto diskseq = disk.dir.read_u64("diskseq");
    if (!diskseq && zu::fs::is_absent(diskseq.error()))
        return std::optional<uint64_t>();
    if (!diskseq)
        return required(diskseq).failure();
    return std::optional<uint64_t>(*diskseq);
}

zu::fs::Result<bool> same_media(const BlockDevice &device, const BlockDevice &disk, uint64_t diskseq)
{
    // Both read through the directories opened at the start: a device the
    // kernel removed answers ENOENT from its old directory, whatever took
    // its name since; no `diskseq` now (nullopt) is not the same media.
    auto now = read_disk_sequence(disk);
    if (!now)
        return now.failure();
    if (*now != diskseq)
        return false;
    // A whole disk's `diskseq` read there proves its directory the one
    // opened, and a device keeps its number while it exists. A partition's
    // own directory is looked at: re-reading a table removes and adds
    // partitions without new media.
    if (&device == &disk)
        return true;
    auto devnum = device.dir.read_devnum("dev");
    if (!devnum && zu::fs::is_absent(devnum.error()))
        return false;
    if (!devnum)
        return required(devnum).failure();
    return *devnum == device.devnum;
}

} // namespace zu::zudiskinfo
