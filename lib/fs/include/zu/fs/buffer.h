// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace zu::fs {

// Memory for what returns a Result (result.h), from malloc: null when there
// is none. Not a new, nothrow or not: libstdc++'s nothrow new calls the
// throwing one and catches. Defined alone in buffer.cpp, so that a test
// executable may link its own in its place (fault injection counts and
// fails it); whatever it returns is released with std::free.
char *allocate_buffer(std::size_t size) noexcept;

struct FreeBuffer {
    void operator()(char *p) const noexcept { std::free(p); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

} // namespace zu::fs
