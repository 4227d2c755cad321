// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "zu/fs/buffer.h"
#include "zu/fs/result.h"

namespace zu::fs {

// The names of a directory's entries, in one block of memory from
// allocate_buffer() (buffer.h), one after the other, each after its length
// (two bytes) and NUL-ended: a listing allocates in a few steps however many
// entries it holds, and a walk over it measures nothing.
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
        std::string_view operator*() const noexcept { return std::string_view(at_ + length_bytes, length()); }
        iterator &operator++() noexcept
        {
            at_ += length_bytes + length() + 1;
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
        std::size_t length() const noexcept
        {
            uint16_t length;
            std::memcpy(&length, at_, sizeof length);
            return length;
        }

        const char *at_ = nullptr;
    };

    iterator begin() const noexcept { return iterator(data_.get()); }
    iterator end() const noexcept { return iterator(data_ ? data_.get() + used_ : nullptr); }
    std::size_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }

    // Adds a name (without NUL bytes, at most 65,535 of them, as every file
    // name is).
    Result<Done> add(std::string_view name) noexcept
    {
        const std::size_t need = used_ + length_bytes + name.size() + 1;
        if (need > capacity_) {
            if (Result<Done> grown = grow(need); !grown)
                return grown;
        }
        const auto length = static_cast<uint16_t>(name.size());
        char *at = data_.get() + used_;
        std::memcpy(at, &length, sizeof length);
        std::memcpy(at + length_bytes, name.data(), name.size());
        at[length_bytes + name.size()] = '\0';
        used_ = need;
        ++count_;
        return Done{};
    }

private:
    static constexpr std::size_t length_bytes = sizeof(uint16_t);

    Result<Done> grow(std::size_t need) noexcept;

    Buffer data_;
    std::size_t used_ = 0, capacity_ = 0, count_ = 0;
};

} // namespace zu::fs
