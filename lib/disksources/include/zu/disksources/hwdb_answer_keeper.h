// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zu/fs/dir.h"
#include "zu/process/per_process.h"

namespace zu::disksources {

// The hardware database's answers (a vendor name for a modalias) kept
// between calls while the database is provably the one they came from: a
// lookup walks the compiled trie with glob patterns, where the check is a
// stat of each file libudev may load, in any of its builds' orders
// (/etc/systemd/hwdb, /etc/udev, /usr/lib/systemd/hwdb, /lib/systemd/hwdb,
// /lib/udev, /usr/lib/udev). Any of them appearing, vanishing or changing in
// any way a stat shows (device, inode, size, modification and change time:
// `systemd-hwdb update` renames a new file in, and a file rewritten in place
// with its modification time set back still has a new change time) drops
// every kept answer. A child made by fork(2) or clone(2) starts with none
// (zu/process/per_process.h). Safe from many threads; the lock is held only while the
// kept answers are looked at or changed.
class HwdbAnswerKeeper {
public:
    // The answer to (modalias, key) below `root`, the live root: the kept
    // one, else `ask()`, kept from then on when it names something. "No
    // answer" is never kept: libudev's lookup gives it also when it could not
    // be made (no memory for the database's map or for the list of its
    // properties), so the next call asks again. Out of memory, it unwinds
    // (ARCHITECTURE.md, Running out of memory).
    template <typename Ask>
    std::optional<std::string> answer(const zu::fs::Dir &root, std::string_view modalias, std::string_view key, Ask &&ask)
    {
        State *state = states_.get();
        if (!state)
            return ask();
        const Files files = look(root);
        if (std::optional<std::string> kept = state->find(files, modalias, key))
            return kept;
        std::optional<std::string> asked = ask();
        if (asked)
            state->keep(files, modalias, key, *asked);
        return asked;
    }

private:
    struct Time {
        long long seconds = 0;
        long long nanoseconds = 0;
        bool operator==(const Time &other) const noexcept
        {
            return seconds == other.seconds && nanoseconds == other.nanoseconds;
        }
    };
    struct File {
        bool present = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        Time modified;
        Time changed;
        bool operator==(const File &other) const noexcept
        {
            return present == other.present && dev == other.dev && ino == other.ino && size == other.size &&
                   modified == other.modified && changed == other.changed;
        }
    };
    using Files = std::vector<File>;
    struct Answer {
        std::string modalias, key, value;
    };
    // One process's answers.
    struct State {
        std::mutex lock;
        Files files;
        std::vector<Answer> answers;

        // The kept answer, when `files` are those it was kept under.
        std::optional<std::string> find(const Files &now, std::string_view modalias, std::string_view key);
        void keep(const Files &now, std::string_view modalias, std::string_view key, const std::string &value);
        void left_behind() noexcept {} // holds nothing a child must undo
    };

    static Files look(const zu::fs::Dir &root);
    static bool same(const Files &a, const Files &b) noexcept;

    zu::process::PerProcess<State> states_;
};

} // namespace zu::disksources
