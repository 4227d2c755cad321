// SPDX-License-Identifier: MIT
#include "disk_sequence.h"

#include "required_fact.h"

namespace zu::diskinfo {

std::optional<uint64_t> read_disk_sequence(const BlockDevice &disk)
{
    auto diskseq = disk.dir.read_u64("diskseq");
    if (diskseq.status == zu::fs::ValueRead<uint64_t>::Status::Absent)
        return std::nullopt;
    return required(diskseq);
}

bool same_media(const BlockDevice &device, const BlockDevice &disk, uint64_t diskseq)
{
    // Both read through the directories opened at the start: a device the
    // kernel removed answers ENOENT from its old directory, whatever took
    // its name since.
    auto now = disk.dir.read_u64("diskseq");
    if (now.status == zu::fs::ValueRead<uint64_t>::Status::Absent || required(now) != diskseq)
        return false;
    auto devnum = device.dir.read_devnum("dev");
    if (devnum.status == zu::fs::ValueRead<dev_t>::Status::Absent)
        return false;
    return required(devnum) == device.devnum;
}

} // namespace zu::diskinfo
