// SPDX-License-Identifier: MIT
// Records a second of one disk, asked for over and over by WORKERS threads
// of one process, or by WORKERS processes of one thread each:
//   diskinfo_rate threads|processes WORKERS SECONDS NAME
// Prints "WORKERS records-per-second"; each worker counts the records it
// got until the time is up, and the counts are summed.
#define _GNU_SOURCE
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "libzudiskinfo.h"

static const char *name;
static double seconds;
static atomic_int started;
static int workers;

static double now(void)
{
    struct timeval t;
    gettimeofday(&t, NULL);
    return (double)t.tv_sec + (double)t.tv_usec / 1e6;
}

// Records until the time is up; -1 when one could not be had.
static long count_records(void)
{
    long records = 0;
    const double until = now() + seconds;
    while (now() < until) {
        zuv_diskinfo *info = zuv_get_diskinfo(name);
        if (!info)
            return -1;
        zuv_free_diskinfo(info);
        ++records;
    }
    return records;
}

static void *thread_main(void *slot)
{
    atomic_fetch_add(&started, 1);
    while (atomic_load(&started) < workers) {
    }
    *(long *)slot = count_records();
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 5 || (strcmp(argv[1], "threads") != 0 && strcmp(argv[1], "processes") != 0)) {
        fputs("usage: diskinfo_rate threads|processes WORKERS SECONDS NAME\n", stderr);
        return 2;
    }
    workers = atoi(argv[2]);
    seconds = atof(argv[3]);
    name = argv[4];
    if (workers < 1 || seconds <= 0)
        return 2;
    // Shared with the processes: each writes its own count.
    long *counts = mmap(NULL, sizeof(long) * (size_t)workers, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (counts == MAP_FAILED)
        return 1;
    // One call first, so that what is kept is made before the timing.
    zuv_free_diskinfo(zuv_get_diskinfo(name));
    if (strcmp(argv[1], "threads") == 0) {
        pthread_t *threads = calloc((size_t)workers, sizeof *threads);
        if (!threads)
            return 1;
        for (int i = 0; i < workers; ++i)
            if (pthread_create(&threads[i], NULL, thread_main, &counts[i]) != 0)
                return 1;
        for (int i = 0; i < workers; ++i)
            pthread_join(threads[i], NULL);
        free(threads);
    } else {
        for (int i = 0; i < workers; ++i) {
            const pid_t child = fork();
            if (child < 0)
                return 1;
            if (child == 0) {
                counts[i] = count_records();
                _exit(0);
            }
        }
        while (wait(NULL) > 0) {
        }
    }
    long total = 0;
    for (int i = 0; i < workers; ++i) {
        if (counts[i] < 0) {
            fprintf(stderr, "diskinfo_rate: no record for %s\n", name);
            return 1;
        }
        total += counts[i];
    }
    printf("%d %.0f\n", workers, (double)total / seconds);
    return 0;
}
