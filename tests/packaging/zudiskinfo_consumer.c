/* SPDX-License-Identifier: MIT */
/* A plain C user of libzudiskinfo, built through pkg-config: prints the disk
 * names as drivescan does and checks that each record names its disk. */
#include <libzudiskinfo.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    char **names = zuv_get_disklist();
    if (names == NULL) {
        perror("zuv_get_disklist");
        return 1;
    }
    int status = 0;
    for (char **name = names; *name != NULL; ++name) {
        puts(*name);
        zuv_diskinfo *info = zuv_get_diskinfo(*name);
        if (info != NULL && strcmp(info->name, *name) != 0) {
            fprintf(stderr, "record for %s names %s\n", *name, info->name);
            status = 1;
        }
        zuv_free_diskinfo(info);
    }
    zuv_free_disklist(names);
    return status;
}
