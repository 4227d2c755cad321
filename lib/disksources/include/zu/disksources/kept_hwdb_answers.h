// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/fs/dir.h"

namespace zu::disksources {

// The hardware database's answers (a vendor name for a modalias) kept
// between calls while the database is provably the one they came from: a
// lookup walks the compiled trie with glob patterns, some 360,000
// instructions for one PCI vendor, where the check is a stat of each file
// libudev may load, in any of its builds' orders (/etc/systemd/hwdb,
// /etc/udev, /usr/lib/systemd/hwdb, /lib/systemd/hwdb, /lib/udev,
// /usr/lib/udev). Any of them appearing, vanishing or changing (device,
// inode, size, modification time: `systemd-hwdb update` renames a new file
// in) drops every kept answer. Safe from many threads.
class HwdbAnswerKeeper {
public:
    // The answer to (modalias, key) below `root`, the live root: the kept
    // one, else `ask()`, kept from then on. Out of memory, it unwinds
    // (README.md, Source layout).
    template <typename Ask>
    std::optional<std::string> answer(const zu::fs::Dir &root, std::string_view modalias,
                                      std::string_view key, Ask &&ask)
    {
        const Files files = look(root);
        if (auto kept = find(files, modalias, key))
            return *kept;
        std::optional<std::string> asked = ask();
        keep(files, modalias, key, asked);
        return asked;
    }

private:
    struct File {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtime_seconds = 0;
        long long mtime_nanoseconds = 0;
    };
    using Files = std::vector<File>;
    struct Answer {
        std::string modalias, key;
        std::optional<std::string> value;
    };

    static Files look(const zu::fs::Dir &root);
    static bool same(const Files &a, const Files &b) noexcept;
    // The kept answer, when `files` are those it was kept under.
    std::optional<std::optional<std::string>> find(const Files &files, std::string_view modalias,
                                                   std::string_view key);
    void keep(const Files &files, std::string_view modalias, std::string_view key,
              const std::optional<std::string> &value);

    std::mutex lock_;
    Files files_;
    std::vector<Answer> answers_;
};

} // namespace zu::disksources
