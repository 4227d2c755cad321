// SPDX-License-Identifier: MIT
#include "zu/disksources/kept_mount_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <utility>

namespace zu::disksources {

IndexedMountTable::IndexedMountTable(zu::fs::ReadText text) : text_(std::move(text)), lines_(index_mountinfo(text_.view()))
{
    // (number, position) sorted puts each number's lines together in table
    // order: the first of each kind is then the first met.
    std::vector<std::pair<dev_t, std::size_t>> order;
    order.reserve(lines_.size());
    std::map<std::string_view, FirstLines> spanning;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        order.emplace_back(lines_[i].devnum, i);
        if (lines_[i].spans)
            spanning[type_and_source(text_.view().substr(lines_[i].begin, lines_[i].size))].offer(i, lines_[i].whole);
    }
    std::sort(order.begin(), order.end());
    for (const auto &[devnum, position] : order) {
        if (by_device_.empty() || by_device_.back().first != devnum)
            by_device_.emplace_back(devnum, FirstLines{});
        by_device_.back().second.offer(position, lines_[position].whole);
    }
    for (const auto &source : spanning)
        for (const auto &position : {source.second.first_whole(), source.second.first_sub_tree()})
            if (position)
                spanning_.push_back(*position);
    std::sort(spanning_.begin(), spanning_.end());
}

Mounts IndexedMountTable::select(std::optional<dev_t> only) const
{
    const std::string_view text = text_.view();
    if (!only)
        return parse_mountinfo(text);
    std::vector<std::size_t> positions = spanning_;
    const auto device = std::lower_bound(by_device_.begin(), by_device_.end(), *only,
                                         [](const auto &entry, dev_t number) { return entry.first < number; });
    if (device != by_device_.end() && device->first == *only)
        for (const auto &position : {device->second.first_whole(), device->second.first_sub_tree()})
            if (position)
                positions.push_back(*position);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    Mounts kept;
    kept.reserve(positions.size());
    for (std::size_t position : positions) {
        const MountLine &line = lines_[position];
        Mounts parsed = parse_mountinfo(text.substr(line.begin, line.size), only);
        // A line broken past the quick look (no kernel writes one) may hide
        // a later one of its kind: the whole table is parsed then.
        if (parsed.empty())
            return parse_mountinfo(text, only);
        kept.push_back(std::move(parsed.front()));
    }
    return kept;
}

MountTableKeeper::MountTableKeeper(const ChangeNotice &notice) : notice_(notice) {}

bool MountTableKeeper::View::operator==(const View &other) const noexcept
{
    return namespace_dev == other.namespace_dev && namespace_ino == other.namespace_ino && root_dev == other.root_dev &&
           root_ino == other.root_ino && root_mount == other.root_mount;
}

std::optional<MountTableKeeper::View> MountTableKeeper::view_of(const zu::fs::Dir &root)
{
    const zu::fs::Result<struct stat> mount_namespace = root.stat("proc/thread-self/ns/mnt");
    if (!mount_namespace)
        return std::nullopt;
    // A bind mount of a directory shows its device and inode: only the mount
    // tells a chroot(2) into a recursive bind of "/" from "/" itself.
    struct statx st {};
    if (::statx(root.fd(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &st) != 0 ||
        (st.stx_mask & (STATX_INO | STATX_MNT_ID)) != (STATX_INO | STATX_MNT_ID))
        return std::nullopt;
    View view;
    view.namespace_dev = mount_namespace->st_dev;
    view.namespace_ino = mount_namespace->st_ino;
    view.root_dev = makedev(st.stx_dev_major, st.stx_dev_minor);
    view.root_ino = static_cast<ino_t>(st.stx_ino);
    view.root_mount = st.stx_mnt_id;
    return view;
}

std::optional<MountTableKeeper::FileIdentity> MountTableKeeper::identity_of(int fd) noexcept
{
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

MountTableKeeper::Kept::Kept(const View &read_in, int descriptor, FileIdentity opened, zu::fs::ReadText text)
    : view(read_in), fd(descriptor), file(opened), table(std::move(text))
{
}

MountTableKeeper::Kept::~Kept()
{
    // Not ours any more when the caller closed it, whatever holds that
    // number now.
    if (still_open())
        ::close(fd);
}

bool MountTableKeeper::Kept::still_open() const noexcept
{
    const auto now = identity_of(fd);
    return now && now->dev == file.dev && now->ino == file.ino;
}

void MountTableKeeper::State::left_behind() noexcept
{
    // Called in a child, of its parent's state, whose fields a parent thread
    // may have been changing at the fork: a number and an identity that do
    // not belong together close nothing.
    const int copy = fd.load(std::memory_order_relaxed);
    const auto now = identity_of(copy);
    if (now && now->dev == fd_dev.load(std::memory_order_relaxed) && now->ino == fd_ino.load(std::memory_order_relaxed))
        ::close(copy);
}

std::shared_ptr<const IndexedMountTable> MountTableKeeper::kept_for(State &state, const View &view) const
{
    std::shared_ptr<const Kept> kept;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        kept = state.current;
    }
    if (!kept || !(kept->view == view) || !kept->still_open())
        return nullptr;
    std::lock_guard<std::mutex> hold(state.lock);
    if (state.current != kept)
        return nullptr; // read afresh meanwhile: the newer table is for the next call
    if (notice_.since_last(kept->fd) != TableNotice::unchanged) {
        state.current.reset(); // the notice is taken, or none can be: no later call may trust this table
        return nullptr;
    }
    return std::shared_ptr<const IndexedMountTable>(kept, &kept->table);
}

MountTableKeeper::Current MountTableKeeper::read_afresh(State *state, const zu::fs::Dir &root,
                                                        const std::optional<View> &view) const
{
    zu::fs::Result<zu::fs::UniqueFd> opened = root.open_file("proc/thread-self/mountinfo");
    if (!opened)
        return opened.failure();
    zu::fs::UniqueFd fd = std::move(*opened);
    zu::fs::Result<zu::fs::ReadText> text = read_mountinfo_text(fd.get(), notice_);
    if (!text)
        return text.failure();
    // Kept only when the view stayed as it was while the table was read:
    // another thread sharing this one's root may chroot(2) meanwhile.
    const auto file = identity_of(fd.get());
    const bool keep = state && view && file && view_of(root) == view;
    auto made = std::make_shared<Kept>(view.value_or(View{}), -1, file.value_or(FileIdentity{}), std::move(*text));
    if (keep)
        made->fd = fd.release(); // the Kept closes it from here on
    std::shared_ptr<const Kept> kept = std::move(made);
    if (keep) {
        std::shared_ptr<const Kept> replaced; // let go of after the lock: it may close its descriptor
        std::lock_guard<std::mutex> hold(state->lock);
        replaced = std::exchange(state->current, kept);
        state->fd.store(kept->fd, std::memory_order_relaxed);
        state->fd_dev.store(kept->file.dev, std::memory_order_relaxed);
        state->fd_ino.store(kept->file.ino, std::memory_order_relaxed);
    }
    return Current(std::shared_ptr<const IndexedMountTable>(kept, &kept->table));
}

MountTableKeeper::Current MountTableKeeper::current(const zu::fs::Dir &root)
{
    State *state = states_.get();
    const std::optional<View> view = view_of(root);
    if (state && view)
        if (auto kept = kept_for(*state, *view))
            return Current(std::move(kept));
    return read_afresh(state, root, view);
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
