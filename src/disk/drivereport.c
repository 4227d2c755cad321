/*
 * drivereport: a seven-line block of details for every disk the disk library
 * lists, or an error line for a disk whose details cannot be had.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "libzudiskinfo.h"

static const char program[] = "drivereport";

/*
 * errno of the first failed write to standard output, 0 while none failed.
 * Standard output is fully buffered when it is not a terminal, so a full disk
 * may only show at the final flush; every write and the flush are checked.
 */
static int write_errno;

static void note_write(int result)
{
    if (result < 0 && write_errno == 0)
        write_errno = errno != 0 ? errno : EIO;
}

static void display_disk_info(const zuv_diskinfo *info)
{
    note_write(printf("---------------%s------------------\n", info->name));
    note_write(printf("Disk Sectors:\t%llu\n", (unsigned long long)info->sectors_num));
    note_write(printf("Disk Sector Size:\t%u\n", (unsigned)info->sector_size));
    note_write(printf("Disk Size:\t%f MiB\n", (double)info->total_size_MiB));
    note_write(printf("Disk Model:\t%s\n", info->model != NULL ? info->model : "None"));
    note_write(printf("Disk Serial:\t%s\n", info->serial != NULL ? info->serial : "None"));
    note_write(printf("Disk Partition Number:\t%u\n", (unsigned)info->partition_nums));
}

int main(void)
{
    char **list = zuv_get_disklist();
    if (list == NULL) {
        int list_errno = errno;
        fprintf(stderr, "%s: cannot list disks: %s\n", program, strerror(list_errno));
        return 1;
    }

    /* One record at a time, released before the next is asked for. */
    for (char **name = list; *name != NULL; ++name) {
        zuv_diskinfo *info = zuv_get_diskinfo(*name);
        if (info == NULL) {
            note_write(printf("[%s]Get disk info error.\n", *name));
            continue;
        }
        display_disk_info(info);
        zuv_free_diskinfo(info);
    }

    zuv_free_disklist(list);

    note_write(fflush(stdout));
    if (write_errno != 0) {
        fprintf(stderr, "%s: write error: %s\n", program, strerror(write_errno));
        return 1;
    }
    return 0;
}
