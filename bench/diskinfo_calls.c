// SPDX-License-Identifier: MIT
// Asks for one disk's record COUNT times in one process, so that the cost of
// a call after the first is the difference of two runs' counts divided by
// the difference of their COUNTs:
//   diskinfo_calls COUNT [NAME]      (NAME: the first disk listed)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libzudiskinfo.h"

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: diskinfo_calls COUNT [NAME]\n", stderr);
        return 2;
    }
    long count = strtol(argv[1], NULL, 10);
    char **list = zuv_get_disklist();
    if (!list || (argc < 3 && !list[0])) {
        fputs("diskinfo_calls: no disk listed\n", stderr);
        zuv_free_disklist(list);
        return 1;
    }
    const char *name = argc >= 3 ? argv[2] : list[0];
    for (long i = 0; i < count; ++i) {
        zuv_diskinfo *info = zuv_get_diskinfo(name);
        if (!info) {
            fprintf(stderr, "diskinfo_calls: no record for %s\n", name);
            zuv_free_disklist(list);
            return 1;
        }
        zuv_free_diskinfo(info);
    }
    zuv_free_disklist(list);
    return 0;
}
