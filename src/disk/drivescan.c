/* SPDX-License-Identifier: MIT */
/*
 * drivescan: the names of the machine's disks, one per line, in the order
 * the disk library lists them.
 */
#include <stdio.h>

#include "libzudiskinfo.h"
#include "program_output.h"

static const char program[] = "drivescan";

int main(void)
{
    char **list = zuv_get_disklist();
    if (list == NULL)
        return report_no_list(program);

    for (char **name = list; *name != NULL; ++name)
        note_write(puts(*name));

    zuv_free_disklist(list);
    return finish_output(program);
}
