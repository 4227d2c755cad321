// SPDX-License-Identifier: MIT
#include "fixture_mount_table.h"

namespace zu::test {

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

} // namespace zu::test
