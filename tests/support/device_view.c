/* SPDX-License-Identifier: MIT */
/*
 * Runs a command on the machine as it is, but for the disks it lists: only
 * the block devices named are in /sys/block.
 *
 *   device_view [NAME]... -- COMMAND [ARG]...
 *   device_view --closed N [-- COMMAND [ARG]...]
 *
 * For a test that runs a whole program (drivescan, drivereport, a consumer
 * of the library) on devices of its own: the program and the library run
 * unchanged, list only those devices and so take no record of, and probe
 * none of, the devices other programs attached, whatever their media does.
 * With --closed, the devices shown are the first N (in /sys/block's sorted
 * order) that have media and whose node in /dev the caller may not open: a
 * user other than root, who can attach no device, sees some of the
 * machine's, and no record of them can read their media. Without a
 * command, their names are printed, one a line, and no view is made.
 *
 * In a mount namespace of its own, /sys/block becomes a read-only tmpfs
 * holding, for each device, the link sysfs has there (../devices/.../NAME),
 * which resolves into the real sysfs as before; everything else, the mount
 * table included, is the machine's (mounts made outside still show inside).
 * A user other than root gets the namespace inside a user namespace of its
 * own, in which it keeps its user and group ids. Exit status: the
 * command's, or 125 when the view cannot be made (a NAME not in /sys/block,
 * no namespace), with a message saying why.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

enum { cannot_view = 125, most_devices = 4096 };

static int fail(const char *what, const char *name)
{
    fprintf(stderr, "device_view: %s%s%s: %s\n", what, name ? " " : "", name ? name : "", strerror(errno));
    return cannot_view;
}

static int write_file(const char *path, const char *text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t length = (ssize_t)strlen(text);
    const ssize_t written = write(fd, text, (size_t)length);
    const int error = errno;
    close(fd);
    errno = error;
    return written == length ? 0 : -1;
}

/* Whether the device has media: a size other than 0. */
static int has_media(const char *name)
{
    char path[PATH_MAX], size[32] = "";
    snprintf(path, sizeof path, "/sys/block/%s/size", name);
    FILE *f = fopen(path, "re");
    if (!f)
        return 0;
    const int read = fgets(size, sizeof size, f) != NULL;
    fclose(f);
    return read && size[0] != '0';
}

static int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The names of up to `limit` devices with media whose node the caller may
 * not open, into `names`; their count, or -1. */
static int closed_devices(long limit, char **names)
{
    DIR *dir = opendir("/sys/block");
    if (!dir)
        return -1;
    int count = 0;
    char *all[most_devices];
    for (struct dirent *entry; count < most_devices && (entry = readdir(dir));)
        if (entry->d_name[0] != '.')
            all[count++] = strdup(entry->d_name);
    closedir(dir);
    qsort(all, (size_t)count, sizeof *all, by_name);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        char node[PATH_MAX];
        snprintf(node, sizeof node, "/dev/%s", all[i] ? all[i] : "");
        if (all[i] && kept < limit && has_media(all[i]) && access(node, R_OK) != 0)
            names[kept++] = all[i];
        else
            free(all[i]);
    }
    return kept;
}

/* A mount namespace of its own; for a user other than root, inside a user
 * namespace in which the user keeps its ids. */
static int own_mount_namespace(void)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0)
        return unshare(CLONE_NEWNS);
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return -1;
    char map[64];
    if (write_file("/proc/self/setgroups", "deny") != 0)
        return -1;
    snprintf(map, sizeof map, "%u %u 1", (unsigned)uid, (unsigned)uid);
    if (write_file("/proc/self/uid_map", map) != 0)
        return -1;
    snprintf(map, sizeof map, "%u %u 1", (unsigned)gid, (unsigned)gid);
    return write_file("/proc/self/gid_map", map);
}

int main(int argc, char **argv)
{
    int separator = 1;
    while (separator < argc && strcmp(argv[separator], "--") != 0)
        ++separator;
    const int closed = separator >= 3 && strcmp(argv[1], "--closed") == 0;
    const int listing = closed && separator == 3 && argc == 3;
    if ((closed && separator != 3) || (!listing && separator + 1 >= argc)) {
        fprintf(stderr, "usage: device_view [NAME]... -- COMMAND [ARG]...\n"
                        "       device_view --closed N [-- COMMAND [ARG]...]\n");
        return cannot_view;
    }
    static char *names[most_devices];
    int count = 0;
    if (closed) {
        char *end = NULL;
        const long limit = strtol(argv[2], &end, 10);
        if (!*argv[2] || *end || limit < 0) {
            errno = EINVAL;
            return fail("not a number of devices:", argv[2]);
        }
        if ((count = closed_devices(limit, names)) < 0)
            return fail("cannot list", "/sys/block");
        if (listing) {
            for (int i = 0; i < count; ++i)
                printf("%s\n", names[i]);
            return fflush(stdout) == 0 ? 0 : fail("cannot write", "the names");
        }
    } else {
        if (separator - 1 > most_devices) {
            errno = E2BIG;
            return fail("too many devices", NULL);
        }
        for (int i = 1; i < separator; ++i)
            names[count++] = argv[i];
    }

    char(*targets)[PATH_MAX] = calloc((size_t)count + 1, PATH_MAX);
    if (!targets)
        return fail("no memory for", "the links");
    for (int i = 0; i < count; ++i) {
        char link[PATH_MAX];
        if (!*names[i] || strchr(names[i], '/') || !strcmp(names[i], ".") || !strcmp(names[i], "..")) {
            errno = EINVAL;
            return fail("not a device name:", names[i]);
        }
        snprintf(link, sizeof link, "/sys/block/%s", names[i]);
        const ssize_t length = readlink(link, targets[i], PATH_MAX - 1);
        if (length < 0)
            return fail("no link in /sys/block for", names[i]);
        targets[i][length] = '\0';
    }

    /* A slave of the machine's mounts: what is mounted outside shows here,
     * nothing mounted here shows outside. */
    if (own_mount_namespace() != 0)
        return fail("no mount namespace of its own", NULL);
    if (mount(NULL, "/", NULL, MS_REC | MS_SLAVE, NULL) != 0)
        return fail("cannot make the mounts a slave of the machine's", NULL);
    const unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (mount("zu-device-view", "/sys/block", "tmpfs", flags, "mode=0755") != 0)
        return fail("cannot mount a tmpfs on /sys/block", NULL);
    for (int i = 0; i < count; ++i) {
        char link[PATH_MAX];
        snprintf(link, sizeof link, "/sys/block/%s", names[i]);
        if (symlink(targets[i], link) != 0)
            return fail("cannot link", link);
    }
    if (mount(NULL, "/sys/block", NULL, MS_REMOUNT | MS_RDONLY | flags, NULL) != 0)
        return fail("cannot make /sys/block read-only", NULL);

    execvp(argv[separator + 1], argv + separator + 1);
    return fail("cannot run", argv[separator + 1]);
}
