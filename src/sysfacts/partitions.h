// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "zu/fs/dir.h"
#include "zu/fs/result.h"

namespace zu::sysfacts {

// The kernel names of a disk's partitions, in the order of their numbers
// (as /proc/partitions lists them): the entries of the disk's directory
// below `block` (/sys/block) that are named after the disk and hold a
// partition number, 1 and up, in their `partition` attribute. Fails with
// the errno of a directory or an attribute that could not be read.
zu::fs::Result<std::vector<std::string>> partition_names(const zu::fs::Dir &block, std::string_view disk);

} // namespace zu::sysfacts
