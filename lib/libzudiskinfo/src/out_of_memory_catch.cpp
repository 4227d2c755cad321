// SPDX-License-Identifier: MIT
// The unwinding that ends a call, or a worker thread's task, when memory
// runs out (out_of_memory.h). In the core, so that every entry point of
// the library's own, a thread of its own too, can hold a catch.

#include "zudiskinfo/out_of_memory.h"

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
