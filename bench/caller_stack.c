// SPDX-License-Identifier: MIT
// How much of its caller's thread stack a record takes: each NAME's record
// asked for twice, each time on a thread of its own whose stack (1 MiB,
// handed to it) is filled with a pattern first; the bytes the pattern no
// longer holds are what the thread used, less those a thread that calls
// nothing uses (its TLS and descriptor, which the thread library keeps at
// the top of the stack):
//   caller_stack NAME...
#define _GNU_SOURCE
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "libzudiskinfo.h"

enum { stack_size = 1 << 20, pattern = 0xa5 };

static void *record(void *name)
{
    if (name)
        zuv_free_diskinfo(zuv_get_diskinfo(name));
    return NULL;
}

// The bytes of its stack a thread running record(name) used; 0 when no
// thread could be run.
static size_t used_by(char *name)
{
    void *block = NULL;
    if (posix_memalign(&block, 4096, stack_size) != 0)
        return 0;
    unsigned char *stack = block;
    memset(stack, pattern, stack_size);
    pthread_attr_t attr;
    pthread_t thread;
    size_t used = 0;
    if (pthread_attr_init(&attr) == 0 && pthread_attr_setstack(&attr, stack, stack_size) == 0 &&
        pthread_create(&thread, &attr, record, name) == 0 && pthread_join(thread, NULL) == 0) {
        size_t untouched = 0;
        while (untouched < stack_size && stack[untouched] == pattern)
            ++untouched;
        used = stack_size - untouched;
    }
    free(stack);
    return used;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fputs("usage: caller_stack NAME...\n", stderr);
        return 2;
    }
    const size_t base = used_by(NULL);
    if (base == 0) {
        fputs("caller_stack: no thread could be run\n", stderr);
        return 1;
    }
    printf("a thread that calls nothing: %zu bytes\n", base);
    for (int i = 1; i < argc; ++i)
        for (int call = 1; call <= 2; ++call)
            printf("%s, call %d: %zu bytes\n", argv[i], call, used_by(argv[i]) - base);
    return 0;
}
