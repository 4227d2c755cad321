// SPDX-License-Identifier: MIT
#include "fixture_mount_table.h"

#include "zu/disksources/kept_mount_table.h"

namespace zu::test {

// Gives tests mount tables from three sources: text held in memory, the library's kept reader, and
// a fresh read of the file. The in-memory text and the fresh read both go through
// parse_mountinfo() with the caller's `only`. set() also clears an error left by fail_with(),
// while fail_with() keeps the text and read() checks the error first. The two file readers are
// local to this file and reached through the functions at its end.
FixtureMountTable &FixtureMountTable::set(std::string mountinfo)
{
    mountinfo_ = std::move(mountinfo);
    error_ = 0;
    return *this;
}

FixtureMountTable &FixtureMountTable::fail_with(int error)
{
    error_ = error;
    return *this;
}

zu::fs::Result<zu::disksources::Mounts> FixtureMountTable::read(std::optional<dev_t> only) const
{
    if (error_ != 0)
        return zu::fs::Error{error_};
    return zu::disksources::parse_mountinfo(mountinfo_, only);
}

namespace {

class LibraryMountTable final : public zu::disksources::MountTable {
public:
    explicit LibraryMountTable(const zu::fs::Dir &root) : table_(zu::disksources::make_kept_mount_table(keeper_, root)) {}

    zu::fs::Result<zu::disksources::Mounts> read(std::optional<dev_t> only) const override { return table_->read(only); }

private:
    // Must stay declared before table_, which the constructor builds from it: members are
    // initialised in this order and destroyed in reverse, so the keeper outlives the table.
    zu::disksources::MountTableKeeper keeper_;
    std::unique_ptr<zu::disksources::MountTable> table_;
};

class UnkeptMountTable final : public zu::disksources::MountTable {
public:
    explicit UnkeptMountTable(const zu::fs::Dir &root) : root_(root) {}

    zu::fs::Result<zu::disksources::Mounts> read(std::optional<dev_t> only) const override
    {
        zu::fs::Result<zu::fs::UniqueFd> fd = root_.open_file("proc/thread-self/mountinfo");
        if (!fd)
            return fd.failure();
        zu::fs::Result<zu::fs::ReadText> table = zu::disksources::read_mountinfo_text(fd->get());
        if (!table)
            return table.failure();
        return zu::disksources::parse_mountinfo(table->view(), only);
    }

private:
    const zu::fs::Dir &root_;
};

} // namespace

std::unique_ptr<zu::disksources::MountTable> make_library_mount_table(const zu::fs::Dir &root)
{
    return std::make_unique<LibraryMountTable>(root);
}

std::unique_ptr<zu::disksources::MountTable> make_unkept_mount_table(const zu::fs::Dir &root)
{
    return std::make_unique<UnkeptMountTable>(root);
}

} // namespace zu::test
