// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zu::disksources {

// The GPT partition tables a probe lets libblkid read: what the kernel's own
// parser accepts (block/partitions/efi.c), entries of 128 bytes and a table
// of at most KMALLOC_MAX_SIZE, 4 MiB on x86-64 (32,768 entries, 256 times the
// UEFI minimum of 128). A table past that gives the disk no kernel
// partitions either; libblkid would read it whole into memory, however large
// a header claims it (4 GiB for 33,554,431 entries), and again for every
// partition's record.
inline constexpr uint32_t gpt_entry_size = 128;
inline constexpr uint64_t gpt_largest_table = 4 * 1024 * 1024;

// Whether every GPT header libblkid's prober would act on, on the device or
// image of `size` bytes behind `fd` with sectors of `sector_size` bytes (as
// libblkid takes them), claims a table within the bounds above.
//
// libblkid reads a table only behind a protective MBR (0x55AA, and an entry
// of type 0xEE, in the first 512 bytes): the primary header at LBA 1, else,
// when that is not valid, the backup at the last LBA. A header counts when it
// passes libblkid's checks of it before its table is read (its signature,
// its size, its CRC, its own LBA, its usable range, a table of entries);
// the backup's counts also behind a valid primary, whose table may fail its
// CRC and send libblkid there. False also where those sectors cannot be read
// whole: what libblkid would read is then unknown. Reads at most three
// sectors (lseek(2) and read(2), moving the file offset).
bool gpt_within_bounds(int fd, uint64_t size, uint32_t sector_size) noexcept;

} // namespace zu::disksources
