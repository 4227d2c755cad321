/*
 * drivescan: the names of the machine's disks, one per line, in the order
 * the disk library lists them.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "libzudiskinfo.h"

static const char program[] = "drivescan";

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

int main(void)
{
    char **list = zuv_get_disklist();
    if (list == NULL) {
        int list_errno = errno;
        fprintf(stderr, "%s: cannot list disks: %s\n", program, strerror(list_errno));
        return 1;
    }

    for (char **name = list; *name != NULL; ++name)
        note_write(puts(*name));

    zuv_free_disklist(list);

    note_write(fflush(stdout));
    if (write_errno != 0) {
        fprintf(stderr, "%s: write error: %s\n", program, strerror(write_errno));
        return 1;
    }
    return 0;
}
