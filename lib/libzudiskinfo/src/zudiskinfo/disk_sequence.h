// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "zu/fs/result.h"
#include "zudiskinfo/block_device.h"

namespace zu::zudiskinfo {

// The kernel's number of the media a disk holds now (`diskseq`, Linux 5.15
// and later): every attachment of media (a loop device's file, a card, a
// disc) gets a new one, so facts read while it stayed the same are facts of
// one attachment. nullopt when the kernel keeps none (an older kernel, a
// fixture tree without it). Fails as required() says (required_fact.h) when
// it is there but cannot be read, or is not a number.
zu::fs::Result<std::optional<uint64_t>> read_disk_sequence(const BlockDevice &disk);

// Whether `device`, of `disk` (the same object for a whole disk), is still
// what it was when `diskseq` was read: the same device number and the same
// media. False too when either directory has gone meanwhile (the kernel
// removed the device, perhaps to add another of the same name). Fails as
// read_disk_sequence() does.
zu::fs::Result<bool> same_media(const BlockDevice &device, const BlockDevice &disk, uint64_t diskseq);

} // namespace zu::zudiskinfo
