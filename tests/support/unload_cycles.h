// SPDX-License-Identifier: MIT
#pragma once

// A plugin host's life with a library: dlopen(3), a call, dlclose(3), over
// and over. What the process holds after many cycles (memory taken from
// malloc, mappings, descriptors) is compared with what it held after a few.

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator, which malloc's own figures do not see.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace zu::test {

struct Footprint {
    std::size_t allocated = 0; // bytes in use from malloc
    std::size_t mappings = 0;  // lines of /proc/self/maps
    std::size_t descriptors = 0;
};

inline Footprint footprint()
{
    Footprint now;
#if defined(__SANITIZE_ADDRESS__)
    now.allocated = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = ::mallinfo2();
    now.allocated = info.uordblks + info.hblkhd;
#endif
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        ++now.mappings;
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        while (const struct dirent *entry = ::readdir(fds))
            now.descriptors += entry->d_name[0] != '.';
        ::closedir(fds);
        --now.descriptors; // the listing's own
    }
    return now;
}

// Loads the library at `path`, hands its handle to `call`, unloads it;
// `cycles` times. False when it could not be loaded.
inline bool unload_cycles(const std::string &path, int cycles, const std::function<void(void *)> &call)
{
    for (int i = 0; i < cycles; ++i) {
        void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return false;
        call(library);
        if (::dlclose(library) != 0)
            return false;
    }
    return true;
}

} // namespace zu::test
