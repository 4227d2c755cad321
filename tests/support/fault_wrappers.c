/* SPDX-License-Identifier: MIT */
/* libc's file operations, counted and failed as the calling thread's
 * FaultScope says (fault_injection.h); the real ones are found with
 * dlsym(RTLD_NEXT), which under AddressSanitizer are its interceptors. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <unistd.h>

struct zu_fault_state {
    unsigned file_operations;
    unsigned allocations;
    unsigned throwing_allocations;
    unsigned failed;
    int target;
    unsigned nth;
    int error;
    int persistent;
    const char *path_suffix;
    unsigned long long bytes_read;
    unsigned threads;
};

/* target_nothing only counts. The file operation and allocation targets go by number (nth,
   persistent), target_path goes by the end of an opened path, and target_memory fails each
   allocation that asks. */
enum { target_nothing, target_file_operation, target_allocation, target_path, target_memory };

/* Null means nothing is counted or failed on this thread. The counters are plain integers, so one
   state must not be current on two threads at once. */
__thread struct zu_fault_state *zu_fault_current;

static int ends_with(const char *text, const char *suffix)
{
    /* The length test comes first, so that text + n - k cannot point before the text. For
       "/sys/block" and "block", n is 10 and k is 5, and the comparison starts at text + 5. */
    size_t n = strlen(text), k = strlen(suffix);
    return n >= k && strcmp(text + n - k, suffix) == 0;
}

/* 0 to go on with the real call, else the errno it fails with. `path` is
 * the path an open names, NULL for other operations. */
static int file_operation(const char *path)
{
    struct zu_fault_state *s = zu_fault_current;
    if (!s)
        return 0;
    /* Counted before the target is looked at, so a run that fails nothing still tells how many
       operations there are to fail. The first operation is number 1. */
    unsigned n = ++s->file_operations;
    int fail = 0;
    /* With nth 3, a fault that is not persistent fails operation 3 alone, and a persistent one
       fails 3, 4, 5 and so on. */
    if (s->target == target_file_operation)
        fail = s->persistent ? n >= s->nth : n == s->nth;
    else if (s->target == target_path)
        fail = path && ends_with(path, s->path_suffix);
    if (!fail)
        return 0;
    /* The error has to be non-zero, since the callers take 0 to mean that the real call goes
       ahead. */
    s->failed++;
    return s->error;
}

/* The allocator's wrappers run before AddressSanitizer has mapped its
 * shadow memory (its own start-up allocates): they are not instrumented. */
#define NOT_SANITIZED __attribute__((no_sanitize("address", "undefined")))

/* Whether this allocation fails: called by the replaced operator new and
 * by malloc, calloc and realloc below. */
int zu_fault_allocation(void);
NOT_SANITIZED int zu_fault_allocation(void)
{
    struct zu_fault_state *s = zu_fault_current;
    if (!s)
        return 0;
    /* Returns before the counter below, so under this target failed goes up and allocations does
       not. */
    if (s->target == target_memory) {
        s->failed++;
        return 1;
    }
    unsigned n = ++s->allocations;
    /* The test is for letting the allocation through. With nth 2 and persistent set, allocation 1
       passes and 2 onwards fail; without persistent, only 2 fails. */
    if (s->target != target_allocation || (s->persistent ? n < s->nth : n != s->nth))
        return 0;
    s->failed++;
    return 1;
}

static void *next_symbol(void **slot, const char *name)
{
    /* Two threads may both find the slot empty and both look the name up; they store the same
       address, so no lock is needed. A name that is not found leaves the slot null and is looked
       up again next time. */
    void *fn = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!fn) {
        fn = dlsym(RTLD_NEXT, name);
        __atomic_store_n(slot, fn, __ATOMIC_RELEASE);
    }
    return fn;
}

/* dlsym hands out a function as an object pointer; ISO C converts between
 * the two only through the bytes. */
typedef void (*any_fn)(void);
static any_fn as_function(void *symbol)
{
    any_fn fn;
    memcpy(&fn, &symbol, sizeof fn);
    return fn;
}

#define REAL(name, type) ((type)as_function(next_symbol(&real_##name, #name)))
#define FAIL_IF(path, value)                                                                                                \
    do {                                                                                                                    \
        int fault_errno = file_operation(path);                                                                             \
        if (fault_errno) {                                                                                                  \
            errno = fault_errno;                                                                                            \
            return value;                                                                                                   \
        }                                                                                                                   \
    } while (0)

/* The mode argument of an open that creates. */
#define OPEN_MODE(flags, last)                                                                                              \
    mode_t mode = 0;                                                                                                        \
    if ((flags)&O_CREAT || ((flags)&O_TMPFILE) == O_TMPFILE) {                                                              \
        va_list ap;                                                                                                         \
        va_start(ap, last);                                                                                                 \
        mode = va_arg(ap, mode_t);                                                                                          \
        va_end(ap);                                                                                                         \
    }

typedef int (*open_fn)(const char *, int, ...);
typedef int (*openat_fn)(int, const char *, int, ...);
typedef int (*open_2_fn)(const char *, int);
typedef int (*openat_2_fn)(int, const char *, int);

/* The slots start out null, which next_symbol() reads as not yet looked up. The three underscores
   come from joining real_ to a name such as __open_2. */
static void *real_open, *real_open64, *real___open_2, *real___open64_2;
static void *real_openat, *real_openat64, *real___openat_2, *real___openat64_2;

int open(const char *path, int flags, ...)
{
    /* The mode is read only when the flags call for one, as otherwise the caller need not have
       passed it; the real open then gets 0. O_TMPFILE is compared as a whole because it contains
       the O_DIRECTORY bit, so a plain bit test would also match an ordinary open of a directory. */
    OPEN_MODE(flags, flags);
    FAIL_IF(path, -1);
    return REAL(open, open_fn)(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    OPEN_MODE(flags, flags);
    FAIL_IF(path, -1);
    return REAL(open64, open_fn)(path, flags, mode);
}

/* glibc's fortified headers can turn an open without a mode into this call, which would pass by
   the wrapper of open(). */
int __open_2(const char *path, int flags)
{
    FAIL_IF(path, -1);
    return REAL(__open_2, open_2_fn)(path, flags);
}

int __open64_2(const char *path, int flags)
{
    FAIL_IF(path, -1);
    return REAL(__open64_2, open_2_fn)(path, flags);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    OPEN_MODE(flags, flags);
    /* The suffix is compared with the path as the caller wrote it; the directory behind dirfd
       plays no part. */
    FAIL_IF(path, -1);
    return REAL(openat, openat_fn)(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    OPEN_MODE(flags, flags);
    FAIL_IF(path, -1);
    return REAL(openat64, openat_fn)(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char *path, int flags)
{
    FAIL_IF(path, -1);
    return REAL(__openat_2, openat_2_fn)(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char *path, int flags)
{
    FAIL_IF(path, -1);
    return REAL(__openat64_2, openat_2_fn)(dirfd, path, flags);
}

/* Only openat2 is a file operation; every other number passes through with
 * the six arguments the kernel takes. */
static void *real_syscall;
long syscall(long number, ...)
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (int i = 0; i < 6; i++)
        a[i] = va_arg(ap, long);
    va_end(ap);
    /* The arguments of openat2 are dirfd, path, how and size, so the path is a[1]. */
    if (number == SYS_openat2)
        FAIL_IF((const char *)a[1], -1);
    return REAL(syscall, long (*)(long, ...))(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static void *real_read, *real_close, *real_ioctl;

/* What the scope's reads brought in, for a test of what a call reads. */
static ssize_t counted(ssize_t n)
{
    if (n > 0 && zu_fault_current)
        zu_fault_current->bytes_read += (unsigned long long)n;
    return n;
}

ssize_t read(int fd, void *buf, size_t count)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(read, ssize_t(*)(int, void *, size_t))(fd, buf, count));
}

/* What _FORTIFY_SOURCE makes of read(2) where the buffer's size is known. */
static void *real___read_chk;
ssize_t __read_chk(int fd, void *buf, size_t count, size_t size)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(__read_chk, ssize_t(*)(int, void *, size_t, size_t))(fd, buf, count, size));
}

/* pread(2), in each of the names a caller may reach it by (pread64 is the
 * same function on x86-64, __pread_chk what _FORTIFY_SOURCE makes of it). */
typedef ssize_t (*pread_fn)(int, void *, size_t, off_t);
typedef ssize_t (*pread_chk_fn)(int, void *, size_t, off_t, size_t);
static void *real_pread, *real_pread64, *real___pread_chk, *real___pread64_chk;

ssize_t pread(int fd, void *buf, size_t count, off_t offset)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(pread, pread_fn)(fd, buf, count, offset));
}

ssize_t pread64(int fd, void *buf, size_t count, off_t offset)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(pread64, pread_fn)(fd, buf, count, offset));
}

ssize_t __pread_chk(int fd, void *buf, size_t count, off_t offset, size_t size)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(__pread_chk, pread_chk_fn)(fd, buf, count, offset, size));
}

ssize_t __pread64_chk(int fd, void *buf, size_t count, off_t offset, size_t size)
{
    FAIL_IF(NULL, -1);
    return counted(REAL(__pread64_chk, pread_chk_fn)(fd, buf, count, offset, size));
}

/* The descriptor is gone even when close fails, as on Linux. */
int close(int fd)
{
    /* FAIL_IF would return before the real close and leave the descriptor open, so the answer is
       kept until the descriptor has been closed. Setting errno afterwards also keeps the real
       close from overwriting it. */
    int fault_errno = file_operation(NULL);
    int rc = REAL(close, int (*)(int))(fd);
    if (fault_errno) {
        errno = fault_errno;
        return -1;
    }
    return rc;
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    FAIL_IF(NULL, -1);
    return REAL(ioctl, int (*)(int, unsigned long, ...))(fd, request, arg);
}

/* The calls that return an int, 0 or -1, and open nothing. */
#define STAT_WRAPPER(name, params, args)                                                                                    \
    static void *real_##name;                                                                                               \
    int name params                                                                                                         \
    {                                                                                                                       \
        FAIL_IF(NULL, -1);                                                                                                  \
        return REAL(name, int(*) params) args;                                                                              \
    }

STAT_WRAPPER(fstat, (int fd, struct stat *st), (fd, st))
STAT_WRAPPER(fstat64, (int fd, struct stat64 *st), (fd, st))
STAT_WRAPPER(stat, (const char *path, struct stat *st), (path, st))
STAT_WRAPPER(stat64, (const char *path, struct stat64 *st), (path, st))
STAT_WRAPPER(lstat, (const char *path, struct stat *st), (path, st))
STAT_WRAPPER(lstat64, (const char *path, struct stat64 *st), (path, st))
STAT_WRAPPER(fstatat, (int dirfd, const char *path, struct stat *st, int flags), (dirfd, path, st, flags))
STAT_WRAPPER(fstatat64, (int dirfd, const char *path, struct stat64 *st, int flags), (dirfd, path, st, flags))
STAT_WRAPPER(statx, (int dirfd, const char *path, int flags, unsigned mask, struct statx *st),
             (dirfd, path, flags, mask, st))
STAT_WRAPPER(fstatfs, (int fd, struct statfs *st), (fd, st))
STAT_WRAPPER(fstatfs64, (int fd, struct statfs64 *st), (fd, st))
STAT_WRAPPER(statfs, (const char *path, struct statfs *st), (path, st))
STAT_WRAPPER(statfs64, (const char *path, struct statfs64 *st), (path, st))
STAT_WRAPPER(access, (const char *path, int mode), (path, mode))
STAT_WRAPPER(faccessat, (int dirfd, const char *path, int mode, int flags), (dirfd, path, mode, flags))
STAT_WRAPPER(uname, (struct utsname * names), (names))

static void *real_readlink, *real_readlinkat, *real_getdents64;

ssize_t readlink(const char *path, char *buf, size_t size)
{
    FAIL_IF(NULL, -1);
    return REAL(readlink, ssize_t(*)(const char *, char *, size_t))(path, buf, size);
}

ssize_t readlinkat(int dirfd, const char *path, char *buf, size_t size)
{
    FAIL_IF(NULL, -1);
    return REAL(readlinkat, ssize_t(*)(int, const char *, char *, size_t))(dirfd, path, buf, size);
}

/* The fortified forms of the two calls above; the extra buflen goes on to the real function, which
   does the size check. */
static void *real___readlink_chk, *real___readlinkat_chk;

ssize_t __readlink_chk(const char *path, char *buf, size_t size, size_t buflen)
{
    FAIL_IF(NULL, -1);
    return REAL(__readlink_chk, ssize_t(*)(const char *, char *, size_t, size_t))(path, buf, size, buflen);
}

ssize_t __readlinkat_chk(int dirfd, const char *path, char *buf, size_t size, size_t buflen)
{
    FAIL_IF(NULL, -1);
    return REAL(__readlinkat_chk, ssize_t(*)(int, const char *, char *, size_t, size_t))(dirfd, path, buf, size, buflen);
}

ssize_t getdents64(int fd, void *buf, size_t size)
{
    FAIL_IF(NULL, -1);
    return REAL(getdents64, ssize_t(*)(int, void *, size_t))(fd, buf, size);
}

static void *real_opendir, *real_fdopendir, *real_readdir, *real_readdir64;
static void *real_fopen, *real_fopen64, *real_fdopen;

DIR *opendir(const char *path)
{
    FAIL_IF(path, NULL);
    return REAL(opendir, DIR * (*)(const char *))(path);
}

DIR *fdopendir(int fd)
{
    FAIL_IF(NULL, NULL);
    return REAL(fdopendir, DIR * (*)(int))(fd);
}

struct dirent *readdir(DIR *dir)
{
    FAIL_IF(NULL, NULL);
    return REAL(readdir, struct dirent * (*)(DIR *))(dir);
}

struct dirent64 *readdir64(DIR *dir)
{
    FAIL_IF(NULL, NULL);
    return REAL(readdir64, struct dirent64 * (*)(DIR *))(dir);
}

FILE *fopen(const char *path, const char *mode)
{
    FAIL_IF(path, NULL);
    return REAL(fopen, FILE * (*)(const char *, const char *))(path, mode);
}

FILE *fopen64(const char *path, const char *mode)
{
    FAIL_IF(path, NULL);
    return REAL(fopen64, FILE * (*)(const char *, const char *))(path, mode);
}

FILE *fdopen(int fd, const char *mode)
{
    FAIL_IF(NULL, NULL);
    return REAL(fdopen, FILE * (*)(int, const char *))(fd, mode);
}

/* A thread started in a scope works in it: its start routine runs with the
 * scope of the thread that started it, which waits for it at the scope's end
 * (fault_injection.h). The real pthread_create is a sanitizer's where one
 * runs, which must see every thread made. */
void *zu_unfaulted_malloc(size_t size);
struct started_in_scope {
    void *(*start)(void *);
    void *arg;
    struct zu_fault_state *state;
};

static void *run_in_scope(void *started)
{
    struct started_in_scope s = *(struct started_in_scope *)started;
    free(started);
    zu_fault_current = s.state;
    void *result = s.start(s.arg);
    zu_fault_current = NULL;
    __atomic_sub_fetch(&s.state->threads, 1, __ATOMIC_RELEASE);
    return result;
}

typedef int (*pthread_create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
static void *real_pthread_create;

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    void *fn = __atomic_load_n(&real_pthread_create, __ATOMIC_ACQUIRE);
    if (!fn) {
        fn = dlsym(RTLD_DEFAULT, "__interceptor_pthread_create");
        if (!fn)
            fn = dlsym(RTLD_NEXT, "pthread_create");
        __atomic_store_n(&real_pthread_create, fn, __ATOMIC_RELEASE);
    }
    pthread_create_fn create = (pthread_create_fn)as_function(fn);
    struct zu_fault_state *s = zu_fault_current;
    if (!s)
        return create(thread, attr, start, arg);
    struct started_in_scope *started = zu_unfaulted_malloc(sizeof *started);
    if (!started)
        return EAGAIN;
    started->start = start;
    started->arg = arg;
    started->state = s;
    __atomic_add_fetch(&s->threads, 1, __ATOMIC_ACQ_REL);
    int rc = create(thread, attr, run_in_scope, started);
    if (rc != 0) {
        __atomic_sub_fetch(&s->threads, 1, __ATOMIC_RELEASE);
        free(started);
    }
    return rc;
}

/* libc's allocator, counted and failed like operator new, so that the
 * allocations libudev and libblkid make (and glibc's own for them: strdup,
 * opendir, fopen) fail in turn too. The real functions are the next ones
 * after this executable's (AddressSanitizer's under it); while dlsym finds
 * them, its own few allocations come from a small static block. */
typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);
/* real_free_fn doubles as the sign that all four are set, which is why resolve_allocator() tests
   it and stores it last. */
static malloc_fn real_malloc_fn;
static calloc_fn real_calloc_fn;
static realloc_fn real_realloc_fn;
static free_fn real_free_fn;

/* Aligned to 16 bytes to suit the types malloc must serve. Blocks are cut off in order and never
   given back, and static storage starts as zeros, which is what calloc needs. */
static char bootstrap[16384] __attribute__((aligned(16)));
static size_t bootstrap_used;
/* Set while this thread is inside the lookup. Being per thread, it sends only that thread's
   allocations to the static block. */
static __thread int resolving;

NOT_SANITIZED static void *bootstrap_allocate(size_t size)
{
    /* Rounding up to a multiple of 16 keeps the next block aligned: 20 becomes 32, and 32 stays
       32. */
    size = (size + 15) & ~(size_t)15;
    if (size > sizeof bootstrap - bootstrap_used)
        return NULL;
    void *p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

NOT_SANITIZED static int from_bootstrap(const void *p)
{
    /* realloc() and free() ask this first, as the real allocator must not be handed a pointer into
       the static block. Null is not in the block. */
    return (const char *)p >= bootstrap && (const char *)p < bootstrap + sizeof bootstrap;
}

NOT_SANITIZED static int resolve_allocator(void)
{
    if (__atomic_load_n(&real_free_fn, __ATOMIC_ACQUIRE))
        return 1;
    /* Reached when dlsym allocates during the lookup below. Returning 0 sends the caller to the
       static block; looking the names up again here would recurse without end. */
    if (resolving)
        return 0;
    resolving = 1;
    void *m = dlsym(RTLD_NEXT, "malloc"), *c = dlsym(RTLD_NEXT, "calloc");
    void *r = dlsym(RTLD_NEXT, "realloc"), *f = dlsym(RTLD_NEXT, "free");
    memcpy(&real_malloc_fn, &m, sizeof m);
    memcpy(&real_calloc_fn, &c, sizeof c);
    memcpy(&real_realloc_fn, &r, sizeof r);
    free_fn fn;
    memcpy(&fn, &f, sizeof f);
    /* The release store comes after the other three pointers are written, so a thread that sees
       this one through the acquire load above sees them too. */
    __atomic_store_n(&real_free_fn, fn, __ATOMIC_RELEASE);
    resolving = 0;
    return 1;
}

/* The real malloc, neither counted nor failed: what operator new takes its
 * memory from once it has counted the allocation itself. */
NOT_SANITIZED void *zu_unfaulted_malloc(size_t size)
{
    if (!resolve_allocator())
        return bootstrap_allocate(size);
    return real_malloc_fn(size);
}

NOT_SANITIZED void *malloc(size_t size)
{
    if (!resolve_allocator())
        return bootstrap_allocate(size);
    /* Asked only once the real functions are known, so what dlsym allocates during the allocator's
       lookup is neither counted nor failed. */
    if (zu_fault_allocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_malloc_fn(size);
}

NOT_SANITIZED void *calloc(size_t count, size_t size)
{
    if (!resolve_allocator())
        return bootstrap_allocate(count && size > SIZE_MAX / count ? SIZE_MAX : count * size);
    if (zu_fault_allocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_calloc_fn(count, size);
}

NOT_SANITIZED void *realloc(void *p, size_t size)
{
    if (from_bootstrap(p)) {
        /* One of dlsym's blocks, whose size is not kept: copied up to the
         * static block's end at most. */
        void *moved = malloc(size);
        /* A block at offset 16000 has 384 bytes up to the end, so growing it to 1000 copies 384.
           The copy may take in bytes of later blocks, which the caller has no reason to read. */
        const size_t left = (size_t)(bootstrap + sizeof bootstrap - (char *)p);
        if (moved)
            memcpy(moved, p, size < left ? size : left);
        return moved;
    }
    if (!resolve_allocator())
        return bootstrap_allocate(size);
    /* On a failure p is left untouched and still belongs to the caller, as with the real realloc. */
    if (zu_fault_allocation()) {
        errno = ENOMEM;
        return NULL;
    }
    return real_realloc_fn(p, size);
}

NOT_SANITIZED void free(void *p)
{
    if (!p || from_bootstrap(p))
        return;
    /* During the lookup there is no real free to call yet, so the block is left as it is. */
    if (resolve_allocator())
        real_free_fn(p);
}
