/* SPDX-License-Identifier: MIT */
#include <libzudiskinfo.h>

#include <stdio.h>

/* Prints the null-terminated list of names, then frees it; -1 when there is none. */
int list_disks(void)
{
    char **names = zuv_get_disklist();
    if (names == NULL)
        return -1;
    for (char **name = names; *name != NULL; ++name)
        puts(*name);
    zuv_free_disklist(names);
    return 0;
}
