// SPDX-License-Identifier: MIT
#include "zu/disksources/hwdb_answer_keeper.h"

#include <sys/stat.h>

namespace zu::disksources {

namespace {

// Where libudev looks for hwdb.bin, the first found taken: the union of its
// builds' lists (split /usr or not), so that a check of them all holds
// whichever it takes.
constexpr const char *database_files[] = {
    "etc/systemd/hwdb/hwdb.bin", "etc/udev/hwdb.bin", "usr/lib/systemd/hwdb/hwdb.bin",
    "lib/systemd/hwdb/hwdb.bin", "lib/udev/hwdb.bin", "usr/lib/udev/hwdb.bin",
};

// A machine has a few dozen PCI functions; past this, answers are not kept.
constexpr std::size_t most_answers = 64;

} // namespace

HwdbAnswerKeeper::Files HwdbAnswerKeeper::look(const zu::fs::Dir &root)
{
    Files files;
    files.reserve(std::size(database_files));
    for (const char *path : database_files) {
        File file;
        if (zu::fs::Result<struct stat> st = root.stat(path)) {
            file.present = true;
            file.dev = st->st_dev;
            file.ino = st->st_ino;
            file.size = st->st_size;
            file.modified = {static_cast<long long>(st->st_mtim.tv_sec), static_cast<long long>(st->st_mtim.tv_nsec)};
            file.changed = {static_cast<long long>(st->st_ctim.tv_sec), static_cast<long long>(st->st_ctim.tv_nsec)};
        } else if (!zu::fs::is_absent(st.error())) {
            return {}; // cannot tell: nothing is taken from, or kept under, this look
        }
        files.push_back(file);
    }
    return files;
}

bool HwdbAnswerKeeper::same(const Files &a, const Files &b) noexcept
{
    return !a.empty() && a == b;
}

std::optional<std::string> HwdbAnswerKeeper::State::find(const Files &now, std::string_view modalias, std::string_view key)
{
    std::lock_guard<std::mutex> hold(lock);
    if (!same(now, files))
        return std::nullopt;
    for (const Answer &answer : answers)
        if (answer.modalias == modalias && answer.key == key)
            return answer.value;
    return std::nullopt;
}

void HwdbAnswerKeeper::State::keep(const Files &now, std::string_view modalias, std::string_view key,
                                   const std::string &value)
{
    if (now.empty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    if (!same(now, files)) {
        files = now;
        answers.clear();
    }
    if (answers.size() < most_answers)
        answers.push_back(Answer{std::string(modalias), std::string(key), value});
}

} // namespace zu::disksources
