// SPDX-License-Identifier: MIT
// The shared library's operator new and delete (out_of_memory.h). Every
// allocation of the library goes through them, those of the C++ run-time
// linked into it included; the version script keeps them inside. Linked
// into the shared library alone: the tests replace operator new with their
// own.

#include "zudiskinfo/out_of_memory.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

void *allocate(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    zu::zudiskinfo::OutOfMemoryCatch::unwind();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
// Null, as promised, with no unwinding: the run-time's own would call the
// throwing one and catch.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept
{
    return std::malloc(size ? size : 1);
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
