// SPDX-License-Identifier: MIT
/*
 * libzudiskinfo: which disks this machine has, and what each one is.
 *
 * Plain C (C99 and later, and C++). Everything a function returns is
 * allocated by the library and released only through the matching release
 * function named in its comment; both release functions accept NULL.
 *
 * The layout of the record and the size of the enumerations are part of the
 * binary interface: on x86-64 a zuv_diskinfo is 104 bytes and every
 * enumeration is a 4-byte unsigned integer.
 */
#ifndef LIBZUDISKINFO_H
#define LIBZUDISKINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum _zuv_disk_type {
    DISK_TYPE_HDD = 0,
    DISK_TYPE_SSD = 1,
    DISK_TYPE_HHD = 2, /* hybrid drive; not the same as DISK_TYPE_HDD */
    DISK_TYPE_FLASH = 3,
    DISK_TYPE_NONE = 4
} zuv_disk_type;

typedef enum _zuv_disk_interface_type {
    DISK_INTERFACE_SATA = 0,
    DISK_INTERFACE_SATA2 = 1,
    DISK_INTERFACE_SATA3 = 2,
    DISK_INTERFACE_mSATA = 3,
    DISK_INTERFACE_SAS = 4,
    DISK_INTERFACE_M2 = 5,
    DISK_INTERFACE_NVMe = 6,
    DISK_INTERFACE_PCIE = 7,
    DISK_INTERFACE_NONE = 8
} zuv_disk_interface_type;

typedef enum _zuv_disk_format {
    DISK_FMT_UNKNOW = 0, /* a file system of another type */
    DISK_FMT_FAT16 = 1,
    DISK_FMT_FAT32 = 2,
    DISK_FMT_VFAT = 3,
    DISK_FMT_NTFS = 4,
    DISK_FMT_EXT2 = 5,
    DISK_FMT_EXT3 = 6,
    DISK_FMT_EXT4 = 7,
    DISK_FMT_NONE = 8 /* no file system */
} zuv_disk_format;

typedef enum _zuv_disk_partition_type {
    DISK_PART_DISK = 0,
    DISK_PART_MASTER = 1,
    DISK_PART_EXT = 2,
    DISK_PART_LOGIC = 3,
    DISK_PART_RAID = 4,
    DISK_PART_UNKNOW = 5
} zuv_disk_partition_type;

/* One disk's details. The record and all its strings belong to the library. */
typedef struct _zuv_diskinfo {
    /* identity */
    char *name;   /* the disk's kernel name, raw bytes; never NULL */
    char *vendor; /* NULL when unknown */
    char *model;  /* NULL when unknown */
    char *serial; /* NULL when unknown */

    /* classification */
    zuv_disk_type disk_type;
    zuv_disk_interface_type inter_type;
    uint32_t rpm; /* 0 when not rotating or not reported */

    /* size */
    uint64_t sectors_num; /* in units of sector_size */
    uint32_t sector_size; /* logical block size, bytes */
    float total_size_MiB;

    /* partitions and file system */
    uint32_t partition_nums;
    char *uuid;       /* NULL when unknown */
    int16_t mounted;  /* 1 when mounted, else 0 */
    char *mount_path; /* NULL when not mounted; the path's raw bytes (a line end, ESC...) */
    zuv_disk_format format;
    zuv_disk_partition_type part_type;
} zuv_diskinfo;

/*
 * The names of the machine's disks, ended by a NULL pointer; the terminator
 * alone when there are none. NULL, with errno set, only when the disks cannot
 * be listed at all. Release with zuv_free_disklist().
 */
char **zuv_get_disklist(void);

/* Releases a list from zuv_get_disklist() and all its names; NULL is allowed. */
void zuv_free_disklist(char **list);

/*
 * The details of one block device, or NULL when they cannot be had. `name`
 * is a kernel name of a disk or a partition ("sda", "nvme0n1", "sda1") or an
 * absolute path to a block device node or a symlink to one ("/dev/sda",
 * "/dev/disk/by-id/..."). Release with zuv_free_diskinfo().
 *
 * A record states only what could be read: a fact it can be without that
 * cannot be had is left unknown (vendor, model, serial, uuid NULL;
 * DISK_TYPE_NONE, DISK_INTERFACE_NONE, rpm 0, DISK_FMT_UNKNOW,
 * DISK_PART_UNKNOW). When a fact it cannot be without (the device number,
 * size, sector size, whether it is a partition, the partition count, the
 * mount table) cannot be read, there is no record.
 *
 * A call waits for its device's own sectors (the probe of a device without
 * a udev entry) one second at most: they are read on a thread of the
 * library's own, and past that second the facts that need them are unknown
 * (DISK_FMT_UNKNOW, uuid NULL, a partition's DISK_PART_UNKNOW), every other
 * fact read as always. While that read is still under way, later calls in
 * the process leave the same facts of that disk and its partitions unknown
 * at once; a process ends only once such a read returned.
 *
 * A record holds the facts of one attachment of media: where the kernel
 * numbers them (diskseq, Linux 5.15 and later), a record taken while the
 * media or the device number changed is taken again, a few times at most.
 *
 * On NULL, errno tells why: EINVAL for a name of no such form (NULL, "",
 * ".", "..", "/", other names holding '/', a kernel name longer than
 * NAME_MAX, a path of PATH_MAX bytes or more), ENOENT when it names no block
 * device (no such name, a path to what is not a block device, a device
 * gone while it was read), EAGAIN when its media or the mount table kept
 * changing while the record was taken (only then: a caller may ask again),
 * ENOMEM when memory ran out, EIO for any other failure (a read that
 * failed, with EAGAIN too, no file descriptor left, a value of a form the
 * kernel never writes). A record returned leaves errno as it was.
 *
 * All four functions may be called from many threads at once, and in a
 * child made by fork() or clone() whatever its parent's threads were doing.
 * A call describes the calling thread's own view (its mount namespace, its
 * root and /proc/thread-self/mountinfo). Each call opens its own root,
 * udev context and probe (on a thread of its own, ended before the call
 * returns unless its read outlived the call); two things are kept between
 * calls, each used
 * only while a check at every call proves it current for the calling
 * thread: the parsed mount table of one view with the one descriptor it is
 * watched through (O_CLOEXEC), and the hardware database's answers. A child
 * process starts with neither; dlclose() frees both, with all else the
 * library made, but for a read still under way, which keeps the library
 * loaded until the process ends. See libzudiskinfo(3), THREAD SAFETY and
 * NOTES.
 */
zuv_diskinfo *zuv_get_diskinfo(const char *name);

/* Releases a record from zuv_get_diskinfo() and its strings; NULL is allowed. */
void zuv_free_diskinfo(zuv_diskinfo *info);

#ifdef __cplusplus
}
#endif

#endif /* LIBZUDISKINFO_H */
