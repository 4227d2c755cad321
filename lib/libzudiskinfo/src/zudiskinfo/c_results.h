// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "libzudiskinfo.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// What the C calls hand out, a record and the list of disks, in plain
// malloc'd memory that the release calls free. nullptr when memory runs out
// (nothing is leaked).
zuv_diskinfo *make_c_record(const DiskRecord &record) noexcept;
void free_c_record(zuv_diskinfo *info) noexcept;

char **make_c_list(const std::vector<std::string> &names) noexcept;
void free_c_list(char **list) noexcept;

} // namespace zu::zudiskinfo
