// SPDX-License-Identifier: MIT
// The shared library's operator new and delete, and the unwinding that ends
// a call when memory runs out (out_of_memory.h). Every allocation of the
// library goes through them, those of the C++ run-time linked into it
// included; the version script keeps them inside.

#include "zudiskinfo/out_of_memory.h"

#include <cstddef>
#include <cstdlib>
#include <exception>
#include <new>
#include <type_traits>

namespace zu::zudiskinfo {

namespace {

static_assert(std::is_standard_layout_v<OutOfMemoryCatch>);

// The thread's innermost catch. Initial-exec: a thread's first use takes no
// memory, in a library loaded by dlopen() too, which then gets this (and
// the run-time's exception data beside it) in the threads' static TLS.
thread_local OutOfMemoryCatch *innermost __attribute__((tls_model("initial-exec"))) = nullptr;

// Tells this unwinding from a C++ exception ("GNUCC++") and other
// languages' to whatever looks.
constexpr _Unwind_Exception_Class out_of_memory_class = 0x5a55'4e4f'4d45'4d00; // "ZUNOMEM"

} // namespace

OutOfMemoryCatch::OutOfMemoryCatch() noexcept : outer_(innermost)
{
    innermost = this;
}

OutOfMemoryCatch::~OutOfMemoryCatch()
{
    innermost = outer_;
}

void OutOfMemoryCatch::finished(_Unwind_Reason_Code, _Unwind_Exception *exception) noexcept
{
    reinterpret_cast<OutOfMemoryCatch *>(exception)->unwinding_ = false;
}

void OutOfMemoryCatch::unwind()
{
    OutOfMemoryCatch *target = innermost;
    if (target && !target->unwinding_) {
        target->ran_out_ = true;
        target->unwinding_ = true;
        target->exception_ = {};
        target->exception_.exception_class = out_of_memory_class;
        target->exception_.exception_cleanup = &OutOfMemoryCatch::finished;
        _Unwind_RaiseException(&target->exception_);
        // Back only when no frame would catch it: none may go on.
        std::terminate();
    }
    throw std::bad_alloc();
}

} // namespace zu::zudiskinfo

namespace {

void *allocate(std::size_t size)
{
    if (void *p = std::malloc(size ? size : 1))
        return p;
    zu::zudiskinfo::OutOfMemoryCatch::unwind();
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
// Null, as promised, with no unwinding: the run-time's own would call the
// throwing one and catch.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return std::malloc(size ? size : 1); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
