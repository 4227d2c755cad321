// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's disk_type, inter_type and rpm from the disk's facts, as
// libzudiskinfo(3) writes the rules out ("Where each field comes from").
void classification_rules(const DeviceFacts &facts, DiskRecord &record);

} // namespace zu::zudiskinfo
