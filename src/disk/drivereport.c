/* SPDX-License-Identifier: MIT */
/*
 * drivereport: a seven-line block of details for every disk the disk library
 * lists, or an error line for a disk whose details cannot be had.
 */
#include <stdio.h>

#include "libzudiskinfo.h"
#include "program_output.h"

static const char program[] = "drivereport";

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
    if (list == NULL)
        return report_no_list(program);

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
    return finish_output(program);
}
