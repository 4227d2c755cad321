/* SPDX-License-Identifier: MIT */
/* Lists the disks with a few facts of each, as a table:
 *
 *     cc -o list_disks list_disks.c $(pkg-config --cflags --libs libzudiskinfo)
 */
#include <libzudiskinfo.h>

#include <errno.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

/* A record's strings are not made for a terminal: a mount path is the path
 * itself, and a directory name may hold any byte but '/', ESC and BEL and a
 * line end too, which would retitle the terminal or start a line of the
 * table. This copy, to be released with free(), writes each byte that is not
 * a printable character of the locale as \xHH, as lsblk does, and a
 * backslash before an x as \x5c, so the original can be read back. NULL
 * when memory runs out. */
static char *printable(const char *text)
{
    const size_t length = strlen(text);
    char *out = malloc(4 * length + 1);
    if (out == NULL)
        return NULL;
    char *end = out;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t at = 0; at < length;) {
        wchar_t wide;
        size_t size = mbrtowc(&wide, text + at, length - at, &state);
        int keep =
            size != (size_t)-1 && size != (size_t)-2 && iswprint((wint_t)wide) && !(text[at] == '\\' && text[at + 1] == 'x');
        if (!keep) {
            memset(&state, 0, sizeof state);
            if (size == (size_t)-1 || size == (size_t)-2)
                size = 1;
            for (size_t i = 0; i < size; ++i)
                end += sprintf(end, "\\x%02x", (unsigned char)text[at + i]);
        } else {
            memcpy(end, text + at, size);
            end += size;
        }
        at += size;
    }
    *end = '\0';
    return out;
}

/* A string the library does not know is NULL: "-". */
static char *shown(const char *value)
{
    return printable(value != NULL ? value : "-");
}

int main(void)
{
    /* Characters of the user's locale print as they are, the rest escaped. */
    setlocale(LC_CTYPE, "");

    char **names = zuv_get_disklist();
    if (names == NULL) {
        fprintf(stderr, "list_disks: cannot list disks: %s\n", strerror(errno));
        return 1;
    }

    int status = 0;
    printf("%-10s %14s %6s  %-20s %-20s %s\n", "NAME", "SIZE (MiB)", "SECTOR", "MODEL", "SERIAL", "MOUNTED ON");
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
        char *disk_name = printable(disk->name);
        char *model = shown(disk->model);
        char *serial = shown(disk->serial);
        char *mount = shown(disk->mounted ? disk->mount_path : NULL);
        if (disk_name != NULL && model != NULL && serial != NULL && mount != NULL) {
            printf("%-10s %14.1f %6u  %-20s %-20s %s\n", disk_name, (double)disk->total_size_MiB,
                   (unsigned)disk->sector_size, model, serial, mount);
        } else {
            fprintf(stderr, "list_disks: %s: %s\n", *name, strerror(ENOMEM));
            status = 1;
        }
        free(disk_name);
        free(model);
        free(serial);
        free(mount);
        zuv_free_diskinfo(disk);
    }
    zuv_free_disklist(names);

    if (fflush(stdout) != 0) {
        fprintf(stderr, "list_disks: write error: %s\n", strerror(errno));
        status = 1;
    }
    return status;
}
