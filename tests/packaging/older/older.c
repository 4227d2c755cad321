/* SPDX-License-Identifier: MIT */
/* libzudiskinfo.so.1 as an older release would be: the same calls under an
 * older version node. A program built against the current library must
 * refuse to start on it. */
#include <stddef.h>

char **zuv_get_disklist(void)
{
    return NULL;
}
void zuv_free_disklist(char **list)
{
    (void)list;
}
void *zuv_get_diskinfo(const char *name)
{
    (void)name;
    return NULL;
}
void zuv_free_diskinfo(void *info)
{
    (void)info;
}
