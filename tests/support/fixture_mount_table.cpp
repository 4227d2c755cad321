// SPDX-License-Identifier: MIT
#include "fixture_mount_table.h"

namespace zu::test {

// Gives tests mount tables from text they set or from a file below a fixture root, with
// parse_mountinfo() reading both. The two setters return the object so that calls can be chained,
// and the later call decides whether read() parses or fails.
FixtureMountTable &FixtureMountTable::set(std::string mountinfo)
{
    mountinfo_ = std::move(mountinfo);
    error_ = 0;
    return *this;
}

FixtureMountTable &FixtureMountTable::fail_with(int error)
{
    // The text is kept, so fail_with(0) brings it back.
    error_ = error;
    return *this;
}

zu::fs::Result<zu::disksources::Mounts> FixtureMountTable::read(std::optional<dev_t> only) const
{
    if (error_ != 0)
        return zu::fs::Error{error_};
    return zu::disksources::parse_mountinfo(mountinfo_, only);
}

zu::fs::Result<zu::disksources::Mounts> read_mount_table(const zu::fs::Dir &root, std::optional<dev_t> only)
{
    // The path has no leading slash, as it is looked up from root and not from the machine's own
    // /proc.
    zu::fs::Result<zu::fs::UniqueFd> fd = root.open_file("proc/self/mountinfo");
    if (!fd)
        return fd.failure();
    zu::fs::Result<zu::fs::ReadText> table = zu::disksources::read_mountinfo_text(fd->get());
    if (!table)
        return table.failure();
    return zu::disksources::parse_mountinfo(table->view(), only);
}

namespace {

class ProcMountTable final : public zu::disksources::MountTable {
public:
    explicit ProcMountTable(const zu::fs::Dir &root) : root_(root) {}

    zu::fs::Result<zu::disksources::Mounts> read(std::optional<dev_t> only) const override
    {
        return read_mount_table(root_, only);
    }

private:
    const zu::fs::Dir &root_;
};

} // namespace

std::unique_ptr<zu::disksources::MountTable> make_proc_mount_table(const zu::fs::Dir &root)
{
    return std::make_unique<ProcMountTable>(root);
}

} // namespace zu::test
