// SPDX-License-Identifier: MIT
// Media that misbehaves on demand, for the tests: a FUSE file system whose
// file `media` serves the bytes of an image file, and whose file `mode` says
// how each read of `media` is answered:
//
//   pass    with the image's bytes
//   stall   after the stall time (--stall=SECONDS, 30 by default), or as soon
//           as the mode is changed, then as the mode then says
//   fail    with EIO
//
// A loop device attached over MOUNTPOINT/media is then a disk whose reads
// block or fail. Every read reaches this program (direct I/O, no page cache
// of its own), so the mode holds from the next read on.
//
//   faulty_media [--mode=MODE] [--stall=SECONDS] IMAGE MOUNTPOINT
//   echo pass > MOUNTPOINT/mode
//   fusermount3 -u MOUNTPOINT
//
// It returns once the file system is mounted and goes on in the background
// until it is unmounted.

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum mode { mode_pass, mode_stall, mode_fail };

static const char *const mode_names[] = {"pass", "stall", "fail"};

static struct {
    int image_fd;
    off_t size;
    unsigned stall_seconds;
    pthread_mutex_t lock;
    enum mode mode;
} media = {
    .image_fd = -1,
    .stall_seconds = 30,
    .lock = PTHREAD_MUTEX_INITIALIZER,
    .mode = mode_pass,
};

static int parse_mode(const char *text, size_t size, enum mode *mode)
{
    while (size > 0 && (text[size - 1] == '\n' || text[size - 1] == ' '))
        --size;
    for (int m = mode_pass; m <= mode_fail; ++m) {
        if (strlen(mode_names[m]) == size && memcmp(text, mode_names[m], size) == 0) {
            *mode = (enum mode)m;
            return 0;
        }
    }
    return -1;
}

// The mode a read of `media` is answered by: in stall mode, the mode once the
// stall time is over or the mode was changed (looked at every 10 ms).
static enum mode answering_mode(void)
{
    pthread_mutex_lock(&media.lock);
    for (unsigned waited_ms = 0; media.mode == mode_stall && waited_ms < media.stall_seconds * 1000u; waited_ms += 10) {
        pthread_mutex_unlock(&media.lock);
        usleep(10 * 1000);
        pthread_mutex_lock(&media.lock);
    }
    enum mode mode = media.mode == mode_stall ? mode_pass : media.mode;
    pthread_mutex_unlock(&media.lock);
    return mode;
}

static int media_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else if (strcmp(path, "/media") == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = media.size;
    } else if (strcmp(path, "/mode") == 0) {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
        st->st_size = 0;
    } else {
        return -ENOENT;
    }
    return 0;
}

static int media_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t offset, struct fuse_file_info *fi,
                         enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    fill(buf, "media", NULL, 0, 0);
    fill(buf, "mode", NULL, 0, 0);
    return 0;
}

static int media_open(const char *path, struct fuse_file_info *fi)
{
    if (strcmp(path, "/media") == 0) {
        if ((fi->flags & O_ACCMODE) != O_RDONLY)
            return -EACCES;
    } else if (strcmp(path, "/mode") != 0) {
        return -ENOENT;
    }
    fi->direct_io = 1;
    return 0;
}

static int media_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
    (void)size;
    (void)fi;
    return strcmp(path, "/mode") == 0 ? 0 : -EACCES;
}

static int media_read(const char *path, char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)fi;
    if (strcmp(path, "/mode") == 0) {
        pthread_mutex_lock(&media.lock);
        const char *name = mode_names[media.mode];
        pthread_mutex_unlock(&media.lock);
        const size_t length = strlen(name);
        if ((size_t)offset >= length + 1)
            return 0;
        size_t n = length + 1 - (size_t)offset;
        if (n > size)
            n = size;
        char text[16];
        snprintf(text, sizeof text, "%s\n", name);
        memcpy(buf, text + offset, n);
        return (int)n;
    }
    if (answering_mode() == mode_fail)
        return -EIO;
    ssize_t n = pread(media.image_fd, buf, size, offset);
    return n < 0 ? -errno : (int)n;
}

static int media_write(const char *path, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi)
{
    (void)offset;
    (void)fi;
    if (strcmp(path, "/mode") != 0)
        return -EACCES;
    enum mode mode;
    if (parse_mode(buf, size, &mode) != 0)
        return -EINVAL;
    pthread_mutex_lock(&media.lock);
    media.mode = mode;
    pthread_mutex_unlock(&media.lock);
    return (int)size;
}

static const struct fuse_operations operations = {
    .getattr = media_getattr,
    .readdir = media_readdir,
    .open = media_open,
    .truncate = media_truncate,
    .read = media_read,
    .write = media_write,
};

static int usage(void)
{
    fputs("usage: faulty_media [--mode=pass|stall|fail] [--stall=SECONDS] IMAGE MOUNTPOINT\n", stderr);
    return 2;
}

int main(int argc, char **argv)
{
    int arg = 1;
    for (; arg < argc && strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (strncmp(argv[arg], "--mode=", 7) == 0) {
            if (parse_mode(argv[arg] + 7, strlen(argv[arg] + 7), &media.mode) != 0)
                return usage();
        } else if (strncmp(argv[arg], "--stall=", 8) == 0) {
            char *end = NULL;
            unsigned long seconds = strtoul(argv[arg] + 8, &end, 10);
            if (end == argv[arg] + 8 || *end != '\0' || seconds > 86400)
                return usage();
            media.stall_seconds = (unsigned)seconds;
        } else {
            return usage();
        }
    }
    if (argc - arg != 2)
        return usage();

    media.image_fd = open(argv[arg], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (media.image_fd < 0 || fstat(media.image_fd, &st) != 0) {
        perror(argv[arg]);
        return 1;
    }
    media.size = st.st_size;

    // Multi-threaded, so that a stalled read holds up neither another read
    // nor a change of the mode; daemonised once mounted.
    char *fuse_argv[] = {argv[0], argv[arg + 1], "-o", "default_permissions", NULL};
    return fuse_main(4, fuse_argv, &operations, NULL);
}
