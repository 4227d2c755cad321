#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A sparse disk image with a GPT whose headers claim what a test asks, the
CRCs right unless told otherwise:

    gpt_image.py IMAGE SIZE [--sector N] [--no-pmbr]
                 [--primary ENTRIES,ENTRY_SIZE] [--backup ENTRIES,ENTRY_SIZE]
                 [--bad-crc primary|backup] [--partition START,END]...

Each header claims its table of ENTRIES entries of ENTRY_SIZE bytes (the
primary's at LBA 2, the backup's just before the last LBA); a partition
(a Linux file system, LBAs START to END) is written into every table. The
table's CRC is right where the table holds at most 64 MiB, else left 0.
"""

import argparse
import struct
import uuid
import zlib

LINUX_FS = uuid.UUID("0fc63daf-8483-4772-8e79-3d69d8477de4")
DISK_GUID = uuid.UUID("3a6f0c1e-5b7d-4e2a-9c8b-1d2e3f405162")
LARGEST_CRC_TABLE = 64 * 1024 * 1024


def table_crc(entries, entry_size, count):
    """CRC-32 of the whole table: the entries written, zeros after."""
    size = count * entry_size
    if size > LARGEST_CRC_TABLE:
        return 0
    data = bytearray(size)
    for i, entry in enumerate(entries):
        data[i * entry_size : i * entry_size + len(entry)] = entry
    return zlib.crc32(bytes(data))


def header(lba, alternate, entries_lba, count, entry_size, last_lba, crc_table, bad_crc):
    fields = struct.pack(
        "<8sIIIIQQQQ16sQIII",
        b"EFI PART", 0x00010000, 92, 0, 0, lba, alternate, 34, last_lba - 34,
        DISK_GUID.bytes_le, entries_lba, count, entry_size, crc_table,
    )
    crc = zlib.crc32(fields) ^ (0xFFFFFFFF if bad_crc else 0)
    return fields[:16] + struct.pack("<I", crc) + fields[20:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("size", type=int)
    parser.add_argument("--sector", type=int, default=512)
    parser.add_argument("--no-pmbr", action="store_true")
    parser.add_argument("--primary")
    parser.add_argument("--backup")
    parser.add_argument("--bad-crc", choices=["primary", "backup"])
    parser.add_argument("--partition", action="append", default=[])
    args = parser.parse_args()

    sector = args.sector
    last_lba = args.size // sector - 1
    entries = []
    for number, span in enumerate(args.partition, 1):
        start, end = (int(x) for x in span.split(","))
        entries.append(LINUX_FS.bytes_le + uuid.UUID(int=number).bytes_le + struct.pack("<QQQ", start, end, 0))

    with open(args.image, "wb") as out:
        out.truncate(args.size)
        if not args.no_pmbr:
            mbr = bytearray(512)
            mbr[446:462] = struct.pack("<BBBBBBBBII", 0, 0, 2, 0, 0xEE, 0xFF, 0xFF, 0xFF, 1,
                                       min(last_lba, 0xFFFFFFFF))
            mbr[510:512] = b"\x55\xaa"
            out.seek(0)
            out.write(mbr)
        for which, claim, lba in (("primary", args.primary, 1), ("backup", args.backup, last_lba)):
            if not claim:
                continue
            count, entry_size = (int(x) for x in claim.split(","))
            table_sectors = -(-count * entry_size // sector)
            entries_lba = 2 if which == "primary" else max(2, last_lba - table_sectors)
            for i, entry in enumerate(entries):
                out.seek(entries_lba * sector + i * entry_size)
                out.write(entry[:entry_size])
            crc = table_crc([e[:entry_size] for e in entries], entry_size, count)
            alternate = last_lba if which == "primary" else 1
            out.seek(lba * sector)
            out.write(header(lba, alternate, entries_lba, count, entry_size, last_lba, crc,
                             args.bad_crc == which))


if __name__ == "__main__":
    main()
