// SPDX-License-Identifier: MIT
#include "zu/disksources/kept_mount_table.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace zu::disksources {

namespace {

// Orders (number, position) entries by number against a number asked for.
struct ByNumber {
    bool operator()(const std::pair<dev_t, std::size_t> &entry, dev_t number) const noexcept
    {
        return entry.first < number;
    }
    bool operator()(dev_t number, const std::pair<dev_t, std::size_t> &entry) const noexcept
    {
        return number < entry.first;
    }
};

} // namespace

IndexedMountTable::IndexedMountTable(zu::fs::ReadText text)
    : text_(std::move(text)), lines_(index_mountinfo(text_.view()))
{
    by_device_.reserve(lines_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        by_device_.emplace_back(lines_[i].devnum, i);
        if (lines_[i].spans)
            spanning_.push_back(i);
    }
    std::sort(by_device_.begin(), by_device_.end());
}

Mounts IndexedMountTable::select(std::optional<dev_t> only) const
{
    const std::string_view text = text_.view();
    if (!only)
        return parse_mountinfo(text);
    // The device's lines and the spanning ones, in table order, each once.
    const auto device = std::equal_range(by_device_.begin(), by_device_.end(), *only, ByNumber{});
    std::vector<std::size_t> positions;
    positions.reserve(static_cast<std::size_t>(device.second - device.first) + spanning_.size());
    for (auto entry = device.first; entry != device.second; ++entry)
        positions.push_back(entry->second);
    positions.insert(positions.end(), spanning_.begin(), spanning_.end());
    std::inplace_merge(positions.begin(), positions.begin() + (device.second - device.first), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    Mounts kept;
    for (std::size_t position : positions) {
        const MountLine &line = lines_[position];
        for (MountEntry &entry : parse_mountinfo(text.substr(line.begin, line.size), only))
            kept.push_back(std::move(entry));
    }
    return kept;
}

MountTableKeeper::MountTableKeeper(const ChangeNotice &notice) : notice_(notice) {}

std::optional<MountTableKeeper::Identity> MountTableKeeper::identity(const zu::fs::Dir &root,
                                                                     std::string_view rel)
{
    zu::fs::Result<struct stat> st = root.stat(rel);
    if (!st)
        return std::nullopt;
    return Identity{st->st_dev, st->st_ino};
}

void MountTableKeeper::drop() noexcept
{
    fd_.reset();
    table_.reset();
}

MountTableKeeper::Current MountTableKeeper::current(const zu::fs::Dir &root)
{
    std::lock_guard<std::mutex> hold(lock_);
    const pid_t pid = ::getpid();
    if (pid != pid_) {
        drop(); // closes this process's copy; the parent's stays as it was
        pid_ = pid;
    }
    const auto mount_namespace = identity(root, "proc/self/ns/mnt");
    const auto root_dir = identity(root, "");
    if (!mount_namespace || !root_dir || !(*mount_namespace == namespace_) || !(*root_dir == root_))
        drop();
    if (table_ && !notice_.changed(fd_.get()))
        return table_;

    table_.reset();
    if (!fd_) {
        zu::fs::Result<zu::fs::UniqueFd> opened = root.open_file("proc/self/mountinfo");
        if (!opened)
            return opened.failure();
        fd_ = std::move(*opened);
    }
    zu::fs::Result<zu::fs::ReadText> text = read_mountinfo_text(fd_.get(), notice_);
    if (!text) {
        drop();
        return text.failure();
    }
    auto table = std::make_shared<const IndexedMountTable>(std::move(*text));
    if (mount_namespace && root_dir) {
        namespace_ = *mount_namespace;
        root_ = *root_dir;
        table_ = table;
    } else {
        fd_.reset();
    }
    return Current(std::move(table));
}

namespace {

class KeptMountTable final : public MountTable {
public:
    KeptMountTable(MountTableKeeper &keeper, const zu::fs::Dir &root) : keeper_(keeper), root_(root) {}

    zu::fs::Result<Mounts> read(std::optional<dev_t> only) const override
    {
        MountTableKeeper::Current current = keeper_.current(root_);
        if (!current)
            return current.failure();
        return (*current)->select(only);
    }

private:
    MountTableKeeper &keeper_;
    const zu::fs::Dir &root_;
};

} // namespace

std::unique_ptr<MountTable> make_kept_mount_table(MountTableKeeper &keeper, const zu::fs::Dir &root)
{
    return std::make_unique<KeptMountTable>(keeper, root);
}

} // namespace zu::disksources
