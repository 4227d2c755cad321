// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "zu/fs/buffer.h"

namespace zu::fs {

// What a read of a file or a link gave, in a buffer from allocate_buffer()
// (buffer.h).
class ReadText {
public:
    ReadText() noexcept = default;
    // Takes over `data` (from allocate_buffer(), may be null when `size` is 0).
    ReadText(char *data, std::size_t size, bool truncated) noexcept : data_(data), size_(size), truncated_(truncated) {}

    std::string_view view() const noexcept { return data_ ? std::string_view(data_.get(), size_) : std::string_view(); }
    operator std::string_view() const noexcept { return view(); }
    std::string str() const { return std::string(view()); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    // The file held more than the cap of the read.
    bool truncated() const noexcept { return truncated_; }

    // Keeps the first `size` bytes (no more than there are).
    void shorten(std::size_t size) noexcept
    {
        if (size < size_)
            size_ = size;
    }

private:
    Buffer data_;
    std::size_t size_ = 0;
    bool truncated_ = false;
};

} // namespace zu::fs
