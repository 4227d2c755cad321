// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"

namespace zu::test {

// A mount table holding the mountinfo text a test put in, parsed as the
// kernel's is; or, once told so, a table whose read fails with an errno.
// Empty until given anything.
class FixtureMountTable final : public zu::disksources::MountTable {
public:
    FixtureMountTable &set(std::string mountinfo);
    FixtureMountTable &fail_with(int error);

    zu::fs::Result<zu::disksources::Mounts> read(std::optional<dev_t> only) const override;

private:
    std::string mountinfo_;
    int error_ = 0;
};

// The mount table below `root` (borrowed, to outlive it) read as the shared
// library reads it: proc/thread-self/mountinfo through the kept reader of
// its C boundary (kept_mount_table.h), with a keeper of its own. Below a
// fixture root or an unpacked capture, which has no proc/thread-self/ns/mnt
// to tell a view by, nothing is kept: the file is read afresh at every
// read(), ENOENT when there is none.
std::unique_ptr<zu::disksources::MountTable> make_library_mount_table(const zu::fs::Dir &root);

// The same file read afresh at every read(), through the reader the kept
// one reads a table it cannot keep with (read_mountinfo_text()), and
// nothing kept: for a fault loop on the live root, whose faults must not
// fall on the closing of a descriptor kept from an earlier call, and for the
// benchmark, whose figures are of the rest of a call.
std::unique_ptr<zu::disksources::MountTable> make_unkept_mount_table(const zu::fs::Dir &root);

// A change notice that answers as `answer` does (true: changed), for a test
// that changes a fixture table between two readings of it; an `answer`
// giving a TableNotice says so itself.
template <typename Answer>
class Notice final : public zu::disksources::ChangeNotice {
public:
    explicit Notice(Answer answer) : answer_(std::move(answer)) {}
    zu::disksources::TableNotice since_last(int fd) const override
    {
        if constexpr (std::is_same_v<decltype(answer_(fd)), bool>)
            return answer_(fd) ? zu::disksources::TableNotice::changed : zu::disksources::TableNotice::unchanged;
        else
            return answer_(fd);
    }

private:
    Answer answer_;
};

} // namespace zu::test
