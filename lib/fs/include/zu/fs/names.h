// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "zu/fs/buffer.h"

namespace zu::fs {

// The names of a directory's entries, in one block of memory (each name
// NUL-ended, one after the other) from allocate_buffer() (buffer.h): a
// listing allocates in a few steps however many entries it holds, and a
// process out of memory gets ENOMEM rather than an exception.
class Names {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string_view *;
        using reference = std::string_view;

        iterator() noexcept = default;
        explicit iterator(const char *at) noexcept : at_(at) {}
        std::string_view operator*() const noexcept { return at_; }
        iterator &operator++() noexcept
        {
            at_ += std::strlen(at_) + 1;
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator &other) const noexcept { return at_ == other.at_; }
        bool operator!=(const iterator &other) const noexcept { return at_ != other.at_; }

    private:
        const char *at_ = nullptr;
    };

    iterator begin() const noexcept { return iterator(data_.get()); }
    iterator end() const noexcept { return iterator(data_ ? data_.get() + used_ : nullptr); }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    // Adds a name (without NUL bytes); false when memory ran out.
    bool add(std::string_view name) noexcept;

private:
    Buffer data_;
    std::size_t used_ = 0, capacity_ = 0, count_ = 0;
};

} // namespace zu::fs
