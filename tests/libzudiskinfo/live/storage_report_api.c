/* SPDX-License-Identifier: MIT */
/*
 * Prints, for each name given, the storage fields of the record that the
 * public interface returns, in storage_report's JSON lines (without its
 * "udev" key, which the interface does not tell).
 */
#include <stdio.h>

#include "libzudiskinfo.h"

/* A null pointer becomes the bare word null and an empty string becomes "", so a reader of the
   JSON can tell an absent uuid or mount path from an empty one. */
static void print_string(const char *text)
{
    /* Unsigned, because with a signed char a byte of 0x80 or more is negative, would pass the test
       for control characters and be escaped with sign-extended digits. As it is, UTF-8 bytes go
       out unchanged. */
    const unsigned char *c;
    if (!text) {
        fputs("null", stdout);
        return;
    }
    putchar('"');
    for (c = (const unsigned char *)text; *c; ++c) {
        if (*c == '"' || *c == '\\')
            printf("\\%c", *c);
        else if (*c < 0x20)
            printf("\\u%04x", *c);
        else
            putchar(*c);
    }
    putchar('"');
}

static const char *format_name(zuv_disk_format format)
{
    static const char *const names[] = {"DISK_FMT_UNKNOW", "DISK_FMT_FAT16", "DISK_FMT_FAT32",
                                        "DISK_FMT_VFAT",   "DISK_FMT_NTFS",  "DISK_FMT_EXT2",
                                        "DISK_FMT_EXT3",   "DISK_FMT_EXT4",  "DISK_FMT_NONE"};
    /* The value is the index, so the names must stay in the order of the enum. The cast turns a
       negative value into a huge one, so one comparison covers both ends: 8 gives DISK_FMT_NONE, 9
       or -1 gives "?". */
    return (unsigned)format < sizeof names / sizeof *names ? names[format] : "?";
}

static const char *part_name(zuv_disk_partition_type type)
{
    static const char *const names[] = {"DISK_PART_DISK",  "DISK_PART_MASTER", "DISK_PART_EXT",
                                        "DISK_PART_LOGIC", "DISK_PART_RAID",   "DISK_PART_UNKNOW"};
    return (unsigned)type < sizeof names / sizeof *names ? names[type] : "?";
}

int main(int argc, char **argv)
{
    int i;
    for (i = 1; i < argc; ++i) {
        zuv_diskinfo *info = zuv_get_diskinfo(argv[i]);
        fputs("{\"name\":", stdout);
        print_string(argv[i]);
        /* The object is already open with its name printed, so this branch only has to close it.
           The exit status stays 0. */
        if (!info) {
            puts(",\"error\":\"no record\"}");
            continue;
        }
        fputs(",\"uuid\":", stdout);
        print_string(info->uuid);
        printf(",\"format\":\"%s\",\"part_type\":\"%s\",\"mounted\":%s,\"mount_path\":", format_name(info->format),
               part_name(info->part_type), info->mounted ? "true" : "false");
        print_string(info->mount_path);
        puts("}");
        zuv_free_diskinfo(info);
    }
    return 0;
}
