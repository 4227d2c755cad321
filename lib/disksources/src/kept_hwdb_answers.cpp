// SPDX-License-Identifier: MIT
#include "zu/disksources/kept_hwdb_answers.h"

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
            file.mtime_seconds = static_cast<long long>(st->st_mtim.tv_sec);
            file.mtime_nanoseconds = static_cast<long long>(st->st_mtim.tv_nsec);
        } else if (!zu::fs::is_absent(st.error())) {
            return {}; // cannot tell: nothing is taken from, or kept under, this look
        }
        files.push_back(file);
    }
    return files;
}

bool HwdbAnswerKeeper::same(const Files &a, const Files &b) noexcept
{
    if (a.empty() || a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].present != b[i].present || a[i].dev != b[i].dev || a[i].ino != b[i].ino ||
            a[i].size != b[i].size || a[i].mtime_seconds != b[i].mtime_seconds ||
            a[i].mtime_nanoseconds != b[i].mtime_nanoseconds)
            return false;
    return true;
}

std::optional<std::optional<std::string>> HwdbAnswerKeeper::find(const Files &files, std::string_view modalias,
                                                                 std::string_view key)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!same(files, files_))
        return std::nullopt;
    for (const Answer &answer : answers_)
        if (answer.modalias == modalias && answer.key == key)
            return answer.value;
    return std::nullopt;
}

void HwdbAnswerKeeper::keep(const Files &files, std::string_view modalias, std::string_view key,
                            const std::optional<std::string> &value)
{
    if (files.empty())
        return;
    std::lock_guard<std::mutex> hold(lock_);
    if (!same(files, files_)) {
        files_ = files;
        answers_.clear();
    }
    if (answers_.size() < most_answers)
        answers_.push_back(Answer{std::string(modalias), std::string(key), value});
}

} // namespace zu::disksources
