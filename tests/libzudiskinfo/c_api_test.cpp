// SPDX-License-Identifier: MIT
// The C boundary of the real library on the live system: errno on a NULL
// record, untouched on a record returned.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "libzudiskinfo.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZU_SANITIZED 1
#endif

#ifndef ZU_SANITIZED
// Every allocation fails while this is set: the library's own (the C++
// run-time inside it calls malloc), libudev's and libblkid's alike. The
// sanitizers bring an allocator of their own, which this would displace.
static std::atomic<bool> zu_fail_allocations{false};

extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);

extern "C" void *malloc(std::size_t size)
{
    if (zu_fail_allocations.load(std::memory_order_relaxed)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

extern "C" void *calloc(std::size_t count, std::size_t size)
{
    if (zu_fail_allocations.load(std::memory_order_relaxed)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, std::size_t size)
{
    if (zu_fail_allocations.load(std::memory_order_relaxed)) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_realloc(pointer, size);
}
#endif

namespace {

// errno after a call that returned NULL; fails the test on a record.
int errno_of_null(const char *name)
{
    errno = 0;
    zuv_diskinfo *info = zuv_get_diskinfo(name);
    const int error = errno;
    EXPECT_EQ(info, nullptr) << (name ? name : "(null)");
    zuv_free_diskinfo(info);
    return error;
}

TEST(CApi, NullRecordSaysWhyInErrno)
{
    for (const char *name : {"", ".", "..", "/", "../../etc/passwd", "sda/../sda", "dev/sda"})
        EXPECT_EQ(errno_of_null(name), EINVAL) << '"' << name << '"';
    EXPECT_EQ(errno_of_null(nullptr), EINVAL);
    for (const char *name : {"zu-no-such-disk", "/etc/passwd", "/dev/null", "/zu-no-such-path"})
        EXPECT_EQ(errno_of_null(name), ENOENT) << name;

    // Longer than any file name or path can be: no accepted form. A path of a
    // component too long for a file names no device.
    const std::string longest_name(NAME_MAX, 'a'), long_name(NAME_MAX + 1, 'a');
    const std::string long_path = "/" + std::string(PATH_MAX - 1, 'a');
    EXPECT_EQ(errno_of_null(long_name.c_str()), EINVAL);
    EXPECT_EQ(errno_of_null(long_path.c_str()), EINVAL);
    EXPECT_EQ(errno_of_null(longest_name.c_str()), ENOENT);
    EXPECT_EQ(errno_of_null(("/dev/" + long_name).c_str()), ENOENT);
    EXPECT_EQ(errno_of_null(long_path.substr(0, PATH_MAX - 2).c_str()), ENOENT);
}

TEST(CApi, RecordLeavesErrnoAlone)
{
    char **list = zuv_get_disklist();
    ASSERT_NE(list, nullptr);
    if (!list[0]) {
        zuv_free_disklist(list);
        GTEST_SKIP() << "no disk listed here";
    }
    errno = EXDEV; // a value no step of the call would leave behind
    zuv_diskinfo *info = zuv_get_diskinfo(list[0]);
    EXPECT_EQ(errno, EXDEV);
    ASSERT_NE(info, nullptr) << list[0];
    zuv_free_diskinfo(info);
    zuv_free_disklist(list);
}

// With no descriptor left the root cannot be opened: neither a refused name
// nor a missing device, so EIO. In a child, whose limits do not matter after.
TEST(CApi, NoDescriptorsIsEio)
{
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit none {0, 0};
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0)
            ::_exit(2);
        errno = 0;
        zuv_diskinfo *info = zuv_get_diskinfo("zu-no-such-disk");
        ::_exit(info == nullptr && errno == EIO ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not NULL with EIO, 2: could not set the limit";
}

TEST(CApi, NoMemoryIsEnomem)
{
#ifdef ZU_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator cannot be made to fail here";
#else
    char **list = zuv_get_disklist();
    ASSERT_NE(list, nullptr);
    const char *name = list[0] ? list[0] : "zu-no-such-disk";
    errno = 0;
    zu_fail_allocations = true;
    zuv_diskinfo *info = zuv_get_diskinfo(name);
    const int error = errno;
    zu_fail_allocations = false;
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(error, ENOMEM);
    zuv_free_diskinfo(info);
    zuv_free_disklist(list);
#endif
}

} // namespace
