// SPDX-License-Identifier: MIT
// What the shared library makes at load and frees at unload
// (loaded_state.h). Linked into the shared library alone.

#include "zudiskinfo/loaded_state.h"

#include <atomic>
#include <new>

// libstdc++'s own release of its emergency exception pool, made when the
// run-time is loaded and otherwise never freed; what valgrind calls at exit.
// The pool's free list still points into it after, so no exception may be
// made from the pool once it ran.
namespace __gnu_cxx {
void __freeres();
}

namespace zu::zudiskinfo {

namespace {

// Built in place at load and destroyed only by unloaded() below, never by
// the run-time's exit handlers, which run while other threads may be in a
// call.
alignas(KeptBetweenCalls) unsigned char kept_storage[sizeof(KeptBetweenCalls)];
// Made with the library rather than at a first call, so that no thread can
// be inside its initialisation when another forks.
KeptBetweenCalls *const kept_state = new (kept_storage) KeptBetweenCalls();

// Sequentially consistent, both: a call counts itself in, then looks at
// `unloading`; the unloading sets it, then counts the calls. One of the two
// sees the other, so either the call gets nothing or nothing is freed.
std::atomic<long> calls_under_way{0};
std::atomic<bool> unloading{false};

// Run by dlclose(3) (and at exit). A call under way then can only be one
// at exit, on another thread: everything stays, and the process ends.
__attribute__((destructor)) void unloaded() noexcept
{
    unloading.store(true);
    if (calls_under_way.load() != 0)
        return;
    kept_state->~KeptBetweenCalls();
    __gnu_cxx::__freeres();
}

} // namespace

CallUnderWay::CallUnderWay() noexcept
{
    calls_under_way.fetch_add(1);
    if (!unloading.load())
        kept_ = kept_state;
}

CallUnderWay::~CallUnderWay()
{
    calls_under_way.fetch_sub(1);
}

} // namespace zu::zudiskinfo
