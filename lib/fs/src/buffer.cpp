// SPDX-License-Identifier: MIT
#include "zu/fs/buffer.h"

namespace zu::fs {

char *allocate_buffer(std::size_t size) noexcept
{
    return static_cast<char *>(std::malloc(size ? size : 1));
}

} // namespace zu::fs
