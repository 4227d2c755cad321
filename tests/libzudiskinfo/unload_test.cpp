// SPDX-License-Identifier: MIT
// The shipped library loaded, called and unloaded a thousand times, as a
// plugin host does: nothing it made at load or kept between calls (its C++
// run-time's emergency exception pool, the kept mount table with its
// descriptor, the pages that tell a process from its child) outlives
// dlclose(3).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fstream>
#include <string>

#include "libzudiskinfo.h"
#include "unload_cycles.h"

#if defined(__SANITIZE_ADDRESS__)
// The children below exit with threads in calls, holding what those calls
// hold: no leak, and not to be reported as one at their exit.
extern "C" int __lsan_is_turned_off();
extern "C" int __lsan_is_turned_off()
{
    return 1;
}
#endif

namespace {

// A device whose record reads no media (size 0: an unattached loop device,
// an unconfigured zram), so that a record reads no device of another
// program's; empty when there is none.
std::string device_without_media()
{
    // A compressed-RAM device first: no test gives one media.
    for (const char *name : {"zram0", "zram1", "loop0", "loop1", "loop2", "loop3"}) {
        std::ifstream size(std::string("/sys/class/block/") + name + "/size");
        std::string units;
        if (std::getline(size, units) && units == "0")
            return name;
    }
    return {};
}

TEST(Unload, NothingOutlivesDlclose)
{
    // Its libraries stay loaded throughout, so that only the library itself
    // comes and goes.
    void *udev = ::dlopen("libudev.so.1", RTLD_NOW);
    void *blkid = ::dlopen("libblkid.so.1", RTLD_NOW);
    ASSERT_TRUE(udev && blkid) << ::dlerror();
    const std::string name = device_without_media();
    int records = 0;
    // Another program may attach media to the device meanwhile: its record
    // then reads them, on a thread of the library's, whose stack and malloc
    // arena the C library keeps for the process from then on.
    bool disturbed = false;
    const auto call = [&](void *library) {
        auto get_list = reinterpret_cast<char **(*)()>(::dlsym(library, "zuv_get_disklist"));
        auto free_list = reinterpret_cast<void (*)(char **)>(::dlsym(library, "zuv_free_disklist"));
        auto get_info = reinterpret_cast<zuv_diskinfo *(*)(const char *)>(::dlsym(library, "zuv_get_diskinfo"));
        auto free_info = reinterpret_cast<void (*)(zuv_diskinfo *)>(::dlsym(library, "zuv_free_diskinfo"));
        ASSERT_TRUE(get_list && free_list && get_info && free_info);
        free_list(get_list());
        if (!name.empty()) {
            zuv_diskinfo *info = get_info(name.c_str());
            records += info != nullptr;
            disturbed = disturbed || (info && info->sectors_num != 0);
            free_info(info);
        }
    };
    zu::test::Footprint before, after;
    for (int attempt = 0; attempt < 3; ++attempt) {
        records = 0;
        disturbed = false;
        ASSERT_TRUE(zu::test::unload_cycles(ZU_LIBZUDISKINFO, 20, call)) << ::dlerror();
        before = zu::test::footprint();
        ASSERT_TRUE(zu::test::unload_cycles(ZU_LIBZUDISKINFO, 1000, call)) << ::dlerror();
        after = zu::test::footprint();
        if (!disturbed)
            break;
    }
    if (disturbed)
        GTEST_SKIP() << name << " was given media by another program throughout: nothing compared";

    if (!name.empty()) {
        EXPECT_EQ(records, 1020) << "a record of " << name << " each cycle";
    }
    // A cycle that left the pool behind grows by 72,704 bytes: 69 MiB.
    // AddressSanitizer keeps some 130 bytes of its own a cycle.
#if defined(__SANITIZE_ADDRESS__)
    constexpr std::size_t most_growth = 1024 * 1024;
#else
    constexpr std::size_t most_growth = 64 * 1024;
#endif
    EXPECT_LT(after.allocated, before.allocated + most_growth)
        << "malloc'd memory grew by " << (after.allocated - before.allocated) << " bytes in 1,000 cycles";
#if !defined(__SANITIZE_ADDRESS__) // whose allocator maps regions of its own as it goes
    EXPECT_LE(after.mappings, before.mappings) << "mappings left behind";
#endif
    EXPECT_EQ(after.descriptors, before.descriptors) << "descriptors left open";
    ::dlclose(blkid);
    ::dlclose(udev);
}

// exit(3) runs what the library runs at dlclose while other threads are
// still in calls: nothing they use may be freed under them. Each child
// exits from its main thread with eight threads calling; it must end with
// its own status, not a signal.
TEST(Unload, ExitWithThreadsInCalls)
{
    const std::string name = device_without_media();
    int crashed = 0;
    for (int child_number = 0; child_number < 20; ++child_number) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            void *library = ::dlopen(ZU_LIBZUDISKINFO, RTLD_NOW);
            if (!library)
                ::_exit(2);
            auto get_list = reinterpret_cast<char **(*)()>(::dlsym(library, "zuv_get_disklist"));
            auto free_list = reinterpret_cast<void (*)(char **)>(::dlsym(library, "zuv_free_disklist"));
            auto get_info = reinterpret_cast<zuv_diskinfo *(*)(const char *)>(::dlsym(library, "zuv_get_diskinfo"));
            auto free_info = reinterpret_cast<void (*)(zuv_diskinfo *)>(::dlsym(library, "zuv_free_diskinfo"));
            std::atomic<int> started{0};
            for (int i = 0; i < 8; ++i)
                std::thread([&] {
                    ++started;
                    for (;;) {
                        free_list(get_list());
                        free_info(get_info(name.empty() ? "zu-no-such-disk" : name.c_str()));
                    }
                }).detach();
            while (started < 8)
                std::this_thread::yield();
            ::usleep(static_cast<useconds_t>(1000 * (1 + child_number % 5)));
            std::exit(7);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        crashed += !(WIFEXITED(status) && WEXITSTATUS(status) == 7);
    }
    EXPECT_EQ(crashed, 0) << "children of 20 that did not end with their exit status";
}

} // namespace
