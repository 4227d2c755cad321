// SPDX-License-Identifier: MIT
#pragma once

// Fault injection for tests: while a FaultScope lives, the file operations
// (open, openat, openat2 through syscall(2), read, stat and its kin, close,
// readlink, directory reads, uname, ioctl) and the allocations (operator
// new, malloc, calloc, realloc) made by its thread are counted, and one of
// them, or every one from it on, is made to fail: a file operation with a
// chosen errno, an allocation with std::bad_alloc or a null pointer and
// ENOMEM. Or every allocation of the thread fails (Fault::Memory). The
// wrappers stand in for libc's in the whole executable, so the calls
// libudev and libblkid make are counted too; calls glibc makes inside itself
// (fopen's own open) are not seen. A thread the scope's thread starts works
// in the scope too, from its start routine on (the library reads a device
// on a thread of its own), and the scope ends only once every such thread
// returned from it. Other threads, and this one outside a scope, pass
// straight through.
//
// Link the zu_fault_injection object library into the test executable.

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern "C" {
struct zu_fault_state {
    unsigned file_operations; // counted so far
    unsigned allocations;
    unsigned throwing_allocations; // of them, by operator new
    unsigned failed;               // operations made to fail
    int target;                    // one of zu::test::Fault::On
    unsigned nth;                  // 1-based, among the target's kind
    int error;
    int persistent;
    const char *path_suffix;
    unsigned long long bytes_read; // by read(2) in the scope
    unsigned threads;              // started in the scope and not yet returned, atomically
};
extern __thread zu_fault_state *zu_fault_current;
}

namespace zu::test {

struct Fault {
    enum On {
        Nothing = 0,
        FileOperation = 1, // the nth file operation
        Allocation = 2,    // the nth operator new
        Path = 3,          // every open of a path ending in `path_suffix`
        Memory = 4,        // every allocation, operator new and malloc's kin alike
    };
    On on = Nothing;
    unsigned nth = 0;
    int error = 0;           // errno of a failed file operation
    bool persistent = false; // the nth and every later one of its kind
    std::string path_suffix;
};

class FaultScope {
public:
    explicit FaultScope(const Fault &fault = {}) : fault_(fault)
    {
        state_.target = fault_.on;
        state_.nth = fault_.nth;
        state_.error = fault_.error;
        state_.persistent = fault_.persistent;
        state_.path_suffix = fault_.path_suffix.c_str();
        previous_ = zu_fault_current;
        zu_fault_current = &state_;
    }
    FaultScope(const FaultScope &) = delete;
    FaultScope &operator=(const FaultScope &) = delete;
    ~FaultScope()
    {
        while (__atomic_load_n(&state_.threads, __ATOMIC_ACQUIRE) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        zu_fault_current = previous_;
    }

    unsigned file_operations() const { return state_.file_operations; }
    unsigned allocations() const { return state_.allocations; }
    // Of them, those made by operator new, which fails by throwing.
    unsigned throwing_allocations() const { return state_.throwing_allocations; }
    unsigned failed() const { return state_.failed; }
    // What read(2) brought in while the scope lived (pread(2) is not seen).
    unsigned long long bytes_read() const { return state_.bytes_read; }

private:
    Fault fault_;
    zu_fault_state state_{};
    zu_fault_state *previous_ = nullptr;
};

// What a call gave without faults, and how many file operations and
// allocations it made: the faults to try on it are every_fault() of those.
template <typename Result>
struct ReferenceRun {
    Result result;
    unsigned file_operations = 0;
    unsigned allocations = 0;
};

// The call is made once before the run that is counted: what a first call
// leaves for later ones on the same objects (a Dir tells its file system at
// its first open below it) is then in place, and every faulted run takes the
// counted run's way.
template <typename Call>
auto reference_run(Call &&call)
{
    call();
    FaultScope count;
    auto result = call();
    return ReferenceRun<decltype(result)>{std::move(result), count.file_operations(), count.allocations()};
}

// "open #3 EMFILE, every one after", for a test's trace.
inline std::string describe(const Fault &fault)
{
    std::string text;
    switch (fault.on) {
    case Fault::Nothing:
        return "no fault";
    case Fault::FileOperation:
        text = "file operation #" + std::to_string(fault.nth) + " " + std::strerror(fault.error);
        break;
    case Fault::Allocation:
        text = "allocation #" + std::to_string(fault.nth);
        break;
    case Fault::Path:
        return "every open of *" + fault.path_suffix + ": " + std::strerror(fault.error);
    case Fault::Memory:
        return "every allocation";
    }
    return fault.persistent ? text + " and every one after" : text;
}

// Each of a call's file operations failed with EMFILE, EIO and ENOMEM, and
// each of its allocations, once and from there on: the faults to try on a
// call that made that many of each without faults.
inline std::vector<Fault> every_fault(unsigned file_operations, unsigned allocations)
{
    std::vector<Fault> faults;
    for (bool persistent : {false, true}) {
        for (int error : {EMFILE, EIO, ENOMEM})
            for (unsigned n = 1; n <= file_operations; ++n)
                faults.push_back({Fault::FileOperation, n, error, persistent, {}});
        for (unsigned n = 1; n <= allocations; ++n)
            faults.push_back({Fault::Allocation, n, 0, persistent, {}});
    }
    return faults;
}

// The descriptors this process holds, to tell that a call left none open.
inline std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace zu::test
