#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Lists the disks with their size and serial number, through ctypes:

    python3 list_disks.py [LIBRARY]

The kit's libraries are in /usr/lib/zusdk/zusdk-base, which is not on the
dynamic loader's path, so a caller that loads one at run time (ctypes,
dlopen) names it by its full path; LIBRARY is another copy of
libzudiskinfo.so.1 to load, such as a build tree's.
"""

import ctypes
import errno
import os
import signal
import sys

LIBRARY = "/usr/lib/zusdk/zusdk-base/libzudiskinfo.so.1"


class DiskInfo(ctypes.Structure):
    """zuv_diskinfo of libzudiskinfo.h, field by field (104 bytes)."""
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("vendor", ctypes.c_char_p),
        ("model", ctypes.c_char_p),
        ("serial", ctypes.c_char_p),
        ("disk_type", ctypes.c_uint32),
        ("inter_type", ctypes.c_uint32),
        ("rpm", ctypes.c_uint32),
        ("sectors_num", ctypes.c_uint64),
        ("sector_size", ctypes.c_uint32),
        ("total_size_MiB", ctypes.c_float),
        ("partition_nums", ctypes.c_uint32),
        ("uuid", ctypes.c_char_p),
        ("mounted", ctypes.c_int16),
        ("mount_path", ctypes.c_char_p),
        ("format", ctypes.c_uint32),
        ("part_type", ctypes.c_uint32),
    ]


def text(value):
    """A string the library does not know is NULL (None here)."""
    return "-" if value is None else value.decode(errors="replace")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else LIBRARY
    try:
        library = ctypes.CDLL(path, use_errno=True)
    except OSError as error:
        print(f"list_disks.py: {error} (the package zusdk-system installs it)", file=sys.stderr)
        return 1
    # Pointers, not c_char_p: what the library returns is released through
    # the library, so the addresses themselves are kept.
    library.zuv_get_disklist.restype = ctypes.POINTER(ctypes.c_char_p)
    library.zuv_get_disklist.argtypes = []
    library.zuv_free_disklist.argtypes = [ctypes.POINTER(ctypes.c_char_p)]
    library.zuv_get_diskinfo.restype = ctypes.POINTER(DiskInfo)
    library.zuv_get_diskinfo.argtypes = [ctypes.c_char_p]
    library.zuv_free_diskinfo.argtypes = [ctypes.POINTER(DiskInfo)]

    names = library.zuv_get_disklist()
    if not names:
        print("list_disks.py: cannot list disks:", os.strerror(ctypes.get_errno()),
              file=sys.stderr)
        return 1
    status = 0
    try:
        print(f"{'NAME':<10} {'SIZE (MiB)':>14}  SERIAL")
        index = 0
        while names[index] is not None:
            name = names[index]
            index += 1
            record = library.zuv_get_diskinfo(name)
            if not record:
                # A disk gone since it was listed is left out; any other
                # failure is reported.
                if ctypes.get_errno() != errno.ENOENT:
                    print(f"list_disks.py: {name.decode()}:", os.strerror(ctypes.get_errno()),
                          file=sys.stderr)
                    status = 1
                continue
            try:
                disk = record.contents
                print(f"{text(disk.name):<10} {disk.total_size_MiB:14.1f}  {text(disk.serial)}")
            finally:
                library.zuv_free_diskinfo(record)
    finally:
        library.zuv_free_disklist(names)
    return status


if __name__ == "__main__":
    try:
        status = main()
        sys.stdout.flush()
    except BrokenPipeError:
        # The reader went away (list_disks.py | head): end as a filter does,
        # by SIGPIPE (status 141 in a shell) and without a traceback. The
        # records and the list are released already; standard output now
        # goes nowhere, so that the interpreter's last flush cannot fail.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
    sys.exit(status)
