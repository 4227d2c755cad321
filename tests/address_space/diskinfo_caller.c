/* SPDX-License-Identifier: MIT */
/*
 * A small C caller of libzudiskinfo for the address-space sweep, as any C
 * program may call it: zuv_get_diskinfo() of names it knows, then
 * zuv_get_disklist().
 *
 *   diskinfo_caller NAME...
 *       one line per name: "NAME: " and the record's fields, or
 *       "NAME: none ERRNO"; then "list: given" or "list: none ERRNO".
 *   diskinfo_caller --threads N NAME...
 *       under its address-space limit the process cannot even make threads:
 *       it raises its soft limit to the hard one first, takes each record
 *       once, starts N threads, and then, in rounds, leaves the threads
 *       a few KiB more memory to share each round (the heap filled, the
 *       soft limit set that much above what is mapped) while all of them
 *       take every record at once. One line per name: "NAME:
 *       same S none F other D": records whose every fact is the first
 *       record's or unknown, calls without a record, other records.
 *
 * Run at the lowest limit at which it loads, the C++ run-time inside the
 * library could not make its emergency exception pool: whatever ran out of
 * memory then must be reported without any. Exit status 0, or 2 on a usage
 * or set-up error (with a message on standard error).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "libzudiskinfo.h"

static const char *text(const char *s)
{
    return s ? s : "(null)";
}

/* The record as one line of text; 0 when it does not fit. */
static int format_record(const zuv_diskinfo *r, char *out, size_t size)
{
    int n = snprintf(out, size, "%s|%s|%s|%s|%u|%u|%u|%llu|%u|%.6f|%u|%s|%d|%s|%u|%u", r->name, text(r->vendor),
                     text(r->model), text(r->serial), (unsigned)r->disk_type, (unsigned)r->inter_type, r->rpm,
                     (unsigned long long)r->sectors_num, r->sector_size, (double)r->total_size_MiB, r->partition_nums,
                     text(r->uuid), r->mounted, text(r->mount_path), (unsigned)r->format, (unsigned)r->part_type);
    return n > 0 && (size_t)n < size;
}

enum { line_size = 8192 };

static int call_each(int count, char **names)
{
    static char line[line_size];
    for (int i = 0; i < count; ++i) {
        errno = 0;
        zuv_diskinfo *info = zuv_get_diskinfo(names[i]);
        if (!info) {
            printf("%s: none %d\n", names[i], errno);
            continue;
        }
        if (!format_record(info, line, sizeof line))
            strcpy(line, "(too long)");
        zuv_free_diskinfo(info);
        printf("%s: %s\n", names[i], line);
    }
    char **list = zuv_get_disklist();
    if (list)
        printf("list: given\n");
    else
        printf("list: none %d\n", errno);
    zuv_free_disklist(list);
    return 0;
}

/* --- many threads ------------------------------------------------------ */

enum { max_names = 256, max_threads = 64, rounds = 160, step_bytes = 8192, max_ballast = 1 << 14 };

struct name_state {
    const char *name;
    zuv_diskinfo *reference; /* NULL: no record when taken first */
    unsigned long same, none, other;
};

static struct name_state states[max_names];
static int name_count;
static pthread_barrier_t round_start, round_end;
static pthread_mutex_t counts = PTHREAD_MUTEX_INITIALIZER;
static void *ballast[max_ballast];
static size_t ballast_count;

static int same_text(const char *a, const char *b)
{
    return a == b || (a && b && strcmp(a, b) == 0);
}

/* Every fact of `r` is the reference's, or (where a record may leave one
 * unknown) unknown. */
static int true_or_unknown(const zuv_diskinfo *r, const zuv_diskinfo *ref)
{
    return same_text(r->name, ref->name) && (!r->vendor || same_text(r->vendor, ref->vendor)) &&
           (!r->model || same_text(r->model, ref->model)) && (!r->serial || same_text(r->serial, ref->serial)) &&
           (r->disk_type == DISK_TYPE_NONE || r->disk_type == ref->disk_type) &&
           (r->inter_type == DISK_INTERFACE_NONE || r->inter_type == ref->inter_type) &&
           (r->rpm == 0 || r->rpm == ref->rpm) && r->sectors_num == ref->sectors_num && r->sector_size == ref->sector_size &&
           r->total_size_MiB == ref->total_size_MiB && r->partition_nums == ref->partition_nums &&
           (!r->uuid || same_text(r->uuid, ref->uuid)) && r->mounted == ref->mounted &&
           same_text(r->mount_path, ref->mount_path) && (r->format == DISK_FMT_UNKNOW || r->format == ref->format) &&
           (r->part_type == DISK_PART_UNKNOW || r->part_type == ref->part_type);
}

static size_t mapped_bytes(void)
{
    FILE *f = fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        if (fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        fclose(f);
    }
    return pages * (size_t)sysconf(_SC_PAGESIZE);
}

static void *take_records(void *unused)
{
    (void)unused;
    for (int round = 0; round < rounds; ++round) {
        pthread_barrier_wait(&round_start);
        for (int i = 0; i < name_count; ++i) {
            struct name_state *s = &states[i];
            zuv_diskinfo *info = zuv_get_diskinfo(s->name);
            const int same = info && s->reference && true_or_unknown(info, s->reference);
            zuv_free_diskinfo(info);
            pthread_mutex_lock(&counts);
            if (!info)
                s->none++;
            else if (same)
                s->same++;
            else
                s->other++;
            pthread_mutex_unlock(&counts);
        }
        zuv_free_disklist(zuv_get_disklist());
        pthread_barrier_wait(&round_end);
    }
    return NULL;
}

/* Leaves the threads `spare` bytes to map: the soft limit set to what is
 * mapped, every piece of the heap still free taken, then the limit raised
 * by `spare`. */
static void leave_spare(struct rlimit *limit, size_t spare)
{
    static const size_t sizes[] = {4096, 256, 32};
    limit->rlim_cur = mapped_bytes();
    setrlimit(RLIMIT_AS, limit);
    ballast_count = 0;
    for (size_t k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
        while (ballast_count < max_ballast) {
            void *p = malloc(sizes[k]);
            if (!p)
                break;
            ballast[ballast_count++] = p;
        }
    }
    limit->rlim_cur = mapped_bytes() + spare;
    setrlimit(RLIMIT_AS, limit);
}

static int call_from_threads(int threads, int count, char **names)
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    const rlim_t hard = limit.rlim_max;
    limit.rlim_cur = hard;
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    /* One arena, grown page by page: what a round leaves is all there is. */
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, 0);

    name_count = count;
    for (int i = 0; i < count; ++i) {
        states[i].name = names[i];
        states[i].reference = zuv_get_diskinfo(names[i]);
    }
    if (pthread_barrier_init(&round_start, NULL, (unsigned)threads + 1) != 0 ||
        pthread_barrier_init(&round_end, NULL, (unsigned)threads + 1) != 0)
        return 2;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t ids[max_threads];
    for (int t = 0; t < threads; ++t)
        if (pthread_create(&ids[t], &attr, take_records, NULL) != 0) {
            fprintf(stderr, "diskinfo_caller: cannot start thread %d\n", t);
            return 2;
        }

    for (int round = 0; round < rounds; ++round) {
        leave_spare(&limit, (size_t)round * step_bytes);
        pthread_barrier_wait(&round_start);
        pthread_barrier_wait(&round_end);
        for (size_t k = 0; k < ballast_count; ++k)
            free(ballast[k]);
        limit.rlim_cur = hard;
        setrlimit(RLIMIT_AS, &limit);
    }
    for (int t = 0; t < threads; ++t)
        pthread_join(ids[t], NULL);
    for (int i = 0; i < count; ++i) {
        printf("%s: same %lu none %lu other %lu\n", states[i].name, states[i].same, states[i].none, states[i].other);
        zuv_free_diskinfo(states[i].reference);
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "--threads") == 0) {
        const int threads = atoi(argv[2]);
        if (threads < 1 || threads > max_threads || argc - 3 > max_names) {
            fprintf(stderr, "diskinfo_caller: --threads 1..%d, at most %d names\n", max_threads, max_names);
            return 2;
        }
        return call_from_threads(threads, argc - 3, argv + 3);
    }
    return call_each(argc - 1, argv + 1);
}
