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

// proc/self/mountinfo below a fixture root `root` (a capture's layout),
// opened and read whole with read_mountinfo_text(); ENOENT when there is
// none. With `only`, as parse_mountinfo() keeps the lines.
zu::fs::Result<zu::disksources::Mounts> read_mount_table(const zu::fs::Dir &root,
                                                         std::optional<dev_t> only = std::nullopt);

// The table in proc/self/mountinfo below `root` (borrowed, to outlive it),
// read afresh through read_mount_table() at every read().
std::unique_ptr<zu::disksources::MountTable> make_proc_mount_table(const zu::fs::Dir &root);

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
