// SPDX-License-Identifier: MIT
// A plugin host closes the library while a read it gave up on still waits
// (a loop device of the test's own whose reads stall, FaultyLoopDevice):
// the library stays loaded, the read returns into it and ends, and the host
// goes on, loads it again and ends soundly. The program does not link the
// library: it loads it by path as such a host does. Root only, in a mount
// namespace of the test's own whose empty /run/udev makes the library probe
// the device.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "faulty_loop_device.h"
#include "fixture_tree.h"
#include "images.h"
#include "libzudiskinfo.h"
#include "process_threads.h"

namespace {

using zu::test::thread_count;

// The format of `name`'s record through the library loaded as `library`;
// -1 when there is none.
int format_of(void *library, const std::string &name)
{
    auto get_info = reinterpret_cast<zuv_diskinfo *(*)(const char *)>(::dlsym(library, "zuv_get_diskinfo"));
    auto free_info = reinterpret_cast<void (*)(zuv_diskinfo *)>(::dlsym(library, "zuv_free_diskinfo"));
    if (!get_info || !free_info)
        return -1;
    zuv_diskinfo *info = get_info(name.c_str());
    const int format = info ? static_cast<int>(info->format) : -1;
    free_info(info);
    return format;
}

TEST(StalledDeviceUnload, TheLibraryStaysLoadedUntilItsWaitingReadReturns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: attaches a loop device over a FUSE file";
    if (const std::string why = zu::test::without_udev_entries(); !why.empty())
        GTEST_SKIP() << why;
    zu::test::FixtureTree tree;
    if (!zu::test::have_image_tools() || !zu::test::make_ext4(tree, "ext4.img"))
        GTEST_SKIP() << "cannot make an ext4 image (mkfs.ext4)";
    zu::test::FaultyLoopDevice device(tree, "ext4.img", "stall", 120);
    if (!device.skip_reason().empty())
        GTEST_SKIP() << device.skip_reason();
    const std::size_t threads = thread_count();

    void *library = ::dlopen(ZU_LIBZUDISKINFO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    EXPECT_EQ(format_of(library, device.name()), DISK_FMT_UNKNOW);
    ASSERT_EQ(thread_count(), threads + 1) << "no read waits";
    EXPECT_EQ(::dlclose(library), 0);
    void *still = ::dlopen(ZU_LIBZUDISKINFO, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_TRUE(still) << "unloaded while its read waits";
    if (still)
        ::dlclose(still);

    device.set_mode("pass");
    EXPECT_TRUE(zu::test::eventually([&] { return thread_count() == threads; })) << "the read never ended";

    library = ::dlopen(ZU_LIBZUDISKINFO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    EXPECT_EQ(format_of(library, device.name()), DISK_FMT_EXT4);
    EXPECT_EQ(::dlclose(library), 0);
}

} // namespace
