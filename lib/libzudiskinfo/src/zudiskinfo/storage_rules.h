// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's uuid, mounted, mount_path, format and part_type from the
// device's facts, as libzudiskinfo(3) writes the rules out ("Where each field
// comes from").
void storage_rules(const DeviceFacts &facts, DiskRecord &record);

} // namespace zu::zudiskinfo
