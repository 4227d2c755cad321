// SPDX-License-Identifier: MIT
// The global operator new, replaced in the test executable so that a
// FaultScope can make an allocation fail; and the readers' buffer
// allocation of zu::fs (buffer.h), linked here in place of the library's.
// Each counts as one allocation: the malloc under it is not counted again.

#include <cstdlib>
#include <new>

#include "fault_injection.h"
#include "zu/fs/buffer.h"

extern "C" int zu_fault_allocation(void);
extern "C" void *zu_unfaulted_malloc(std::size_t size);

namespace {

void *allocate(std::size_t size)
{
    if (zu_fault_current)
        zu_fault_current->throwing_allocations++;
    if (zu_fault_allocation())
        throw std::bad_alloc();
    if (void *p = zu_unfaulted_malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *allocate_nothrow(std::size_t size) noexcept
{
    if (zu_fault_allocation())
        return nullptr;
    return zu_unfaulted_malloc(size ? size : 1);
}

} // namespace

namespace zu::fs {
char *allocate_buffer(std::size_t size) noexcept
{
    return static_cast<char *>(allocate_nothrow(size));
}
} // namespace zu::fs

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return allocate_nothrow(size);
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete[](void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept
{
    std::free(p);
}
