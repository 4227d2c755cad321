/* SPDX-License-Identifier: MIT */
#include "program_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

/*
 * errno of the first failed write, 0 while none failed. Standard output is
 * fully buffered when it is not a terminal, so a full disk may show at any
 * write or only at the final flush; all of them are checked.
 */
static int write_errno;

void note_write(int result)
{
    if (result < 0 && write_errno == 0)
        write_errno = errno != 0 ? errno : EIO;
}

int finish_output(const char *program)
{
    note_write(fflush(stdout));
    if (write_errno == 0)
        return 0;
    fprintf(stderr, "%s: write error: %s\n", program, strerror(write_errno));
    return 1;
}

int report_no_list(const char *program)
{
    const int list_errno = errno;
    /* The library's ENOENT: no /sys/block, so the disks cannot be known
     * (an empty list would say there are none). */
    fprintf(stderr, "%s: cannot list disks: %s%s\n", program, strerror(list_errno),
            list_errno == ENOENT ? " (no /sys/block: is sysfs mounted on /sys?)" : "");
    return 1;
}
