#pragma once

#include <optional>
#include <string_view>

#include "zu/diskinfo/record.h"
#include "zu/fs/dir.h"

namespace zu::diskinfo {

// The record of one block device below `root`, named by kernel name or by an
// absolute path to its node (see open_block_device). nullopt when the name is
// not a block device or its sysfs directory vanished.
std::optional<DiskRecord> describe(const zu::fs::Dir &root, std::string_view name);

} // namespace zu::diskinfo
