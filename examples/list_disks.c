/* SPDX-License-Identifier: MIT */
/* Lists the disks with a few facts of each, as a table:
 *
 *     cc -o list_disks list_disks.c $(pkg-config --cflags --libs libzudiskinfo)
 */
#include <libzudiskinfo.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

/* A string the library does not know is NULL. */
static const char *or_unknown(const char *value)
{
    return value != NULL ? value : "-";
}

int main(void)
{
    char **names = zuv_get_disklist();
    if (names == NULL) {
        fprintf(stderr, "list_disks: cannot list disks: %s\n", strerror(errno));
        return 1;
    }

    int status = 0;
    printf("%-10s %14s %6s  %-20s %-20s %s\n", "NAME", "SIZE (MiB)", "SECTOR", "MODEL",
           "SERIAL", "MOUNTED ON");
    for (char **name = names; *name != NULL; ++name) {
        zuv_diskinfo *disk = zuv_get_diskinfo(*name);
        if (disk == NULL) {
            /* ENOENT: the disk went away since it was listed (a loop device
             * detached, a USB stick pulled), which is no failure. */
            if (errno != ENOENT) {
                fprintf(stderr, "list_disks: %s: %s\n", *name, strerror(errno));
                status = 1;
            }
            continue;
        }
        printf("%-10s %14.1f %6u  %-20s %-20s %s\n", disk->name, (double)disk->total_size_MiB,
               (unsigned)disk->sector_size, or_unknown(disk->model), or_unknown(disk->serial),
               disk->mounted ? or_unknown(disk->mount_path) : "-");
        zuv_free_diskinfo(disk);
    }
    zuv_free_disklist(names);

    if (fflush(stdout) != 0) {
        fprintf(stderr, "list_disks: write error: %s\n", strerror(errno));
        status = 1;
    }
    return status;
}
