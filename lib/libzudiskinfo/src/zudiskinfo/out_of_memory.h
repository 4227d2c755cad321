// SPDX-License-Identifier: MIT
#pragma once

// How the shared library runs out of memory. Its own operator new
// (out_of_memory.cpp, linked into the shared library alone) takes memory
// from malloc; when there is none, it unwinds to the innermost
// OutOfMemoryCatch of the thread (out_of_memory_catch.cpp, in the core),
// whose catch (...) then ends the call, or a worker thread's task.
//
// A std::bad_alloc would need memory of its own: the C++ run-time takes an
// exception from malloc, else from an emergency pool that it mallocs when
// the library is loaded, and a process started with little memory to spare
// has none. The exception unwound instead lives in the OutOfMemoryCatch, in
// the entry point's frame, and nothing on the way allocates: the search
// reads the loaded objects' unwind tables, the catch and the end of it only
// the thread's own data, kept where a thread's first use takes no memory.
// Standard containers therefore keep their one way to fail, unwinding, and
// reporting it needs nothing.

#include <unwind.h>

namespace zu::zudiskinfo {

// Lives in a C entry point's frame around the try block of its work.
// Nothing else but an allocation that found no memory unwinds to it; such
// an unwinding is caught only by catch (...), and passes through the
// library's standard containers as their own failures do.
class OutOfMemoryCatch {
public:
    OutOfMemoryCatch() noexcept;
    ~OutOfMemoryCatch();
    OutOfMemoryCatch(const OutOfMemoryCatch &) = delete;
    OutOfMemoryCatch &operator=(const OutOfMemoryCatch &) = delete;

    // In the catch (...): whether an allocation found no memory.
    bool ran_out() const noexcept { return ran_out_; }

    // Unwinds to the thread's innermost OutOfMemoryCatch, or, on a thread in
    // none (or when its unwinding is already under way), throws
    // std::bad_alloc.
    [[noreturn]] static void unwind();

private:
    // First, so that the unwinder's pointer to it is one to the whole.
    _Unwind_Exception exception_{};
    OutOfMemoryCatch *outer_ = nullptr;
    bool unwinding_ = false;
    bool ran_out_ = false;

    static void finished(_Unwind_Reason_Code, _Unwind_Exception *exception) noexcept;
};

} // namespace zu::zudiskinfo
