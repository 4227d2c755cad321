// SPDX-License-Identifier: MIT
#include "zu/process/per_process.h"

#include <sys/mman.h>
#include <unistd.h>

namespace zu::process {

namespace {

// sysconf() gives -1 when it cannot tell the size; 4096 then stands in, so mmap(), madvise() and
// munmap() get one and the same non-zero length.
std::size_t page_size() noexcept
{
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

} // namespace

void *map_fork_wiped_page() noexcept
{
    void *page = ::mmap(nullptr, page_size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return nullptr;
    if (::madvise(page, page_size(), MADV_WIPEONFORK) != 0) {
        // munmap() may change errno, and PerProcess gives up for good only on EINVAL, so the value
        // from madvise() is kept.
        const int error = errno;
        ::munmap(page, page_size());
        errno = error;
        return nullptr;
    }
    return page;
}

void unmap_fork_wiped_page(void *page) noexcept
{
    if (page)
        ::munmap(page, page_size());
}

} // namespace zu::process
