// SPDX-License-Identifier: MIT
// The floor a record's cost is measured against: the least a C program does
// to read the sysfs facts of one whole disk that a record is made of, COUNT
// times in one process, so that the cost of a reading after the first is the
// difference of two runs' counts divided by the difference of their COUNTs:
//   record_floor COUNT NAME
// Each time: where the disk sits (its sys/class/block link), then through its
// directory `dev`, `partition` (none for a whole disk), `diskseq`,
// queue/logical_block_size and `size`, each opened, read and closed, and its
// entries (the partitions among them), read to the end of the directory.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

// The number in the attribute `name` of the directory `dir`; -1 when it
// cannot be read.
static long long read_number(int dir, const char *name)
{
    char text[64];
    int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    return strtoll(text, NULL, 10);
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fputs("usage: record_floor COUNT NAME\n", stderr);
        return 2;
    }
    const long count = strtol(argv[1], NULL, 10);
    const char *name = argv[2];
    const size_t name_size = strlen(name);
    char path[4096], target[4096];
    snprintf(path, sizeof path, "/sys/class/block/%s", name);
    static char entries[32768];
    long long sum = 0;
    for (long i = 0; i < count; ++i) {
        if (readlink(path, target, sizeof target) < 0)
            return 1;
        int dir = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return 1;
        char dev[64];
        int fd = openat(dir, "dev", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || read(fd, dev, sizeof dev) <= 0)
            return 1;
        close(fd);
        if (read_number(dir, "partition") > 0)
            return 1; // a partition: not what this reads
        sum += read_number(dir, "diskseq") + read_number(dir, "queue/logical_block_size") + read_number(dir, "size");
        int list = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (list < 0)
            return 1;
        long n;
        while ((n = syscall(SYS_getdents64, list, entries, sizeof entries)) > 0) {
            for (long at = 0; at < n;) {
                const char *entry = entries + at + 19; // d_name in struct linux_dirent64
                if (strncmp(entry, name, name_size) == 0 && entry[name_size] != '\0') {
                    char partition[300];
                    snprintf(partition, sizeof partition, "%s/partition", entry);
                    sum += read_number(dir, partition) > 0;
                }
                at += *(unsigned short *)(entries + at + 16); // d_reclen
            }
        }
        close(list);
        close(dir);
    }
    return sum < 0;
}
