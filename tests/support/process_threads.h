// SPDX-License-Identifier: MIT
#pragma once

// The threads of the test's own process, to tell whether a read the library
// gave up waiting for still holds one, and a wait for something to come
// true that fails, rather than hangs, past a bound far above the library's.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <thread>

namespace zu::test {

inline std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Whether `holds` came true within `bound`, looked at every 10 ms.
inline bool eventually(const std::function<bool()> &holds,
                       std::chrono::steady_clock::duration bound = std::chrono::seconds(60))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace zu::test
