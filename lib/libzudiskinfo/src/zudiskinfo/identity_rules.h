// SPDX-License-Identifier: MIT
#pragma once

#include "zudiskinfo/device_facts.h"
#include "zudiskinfo/record.h"

namespace zu::zudiskinfo {

// Sets the record's vendor, model and serial from the disk's facts, each
// from the best source that knows it, as libzudiskinfo(3) writes the rules
// out ("Where each field comes from").
void identity_rules(const DeviceFacts &facts, DiskRecord &record);

// Whether the hardware database's name of the disk's PCI vendor is looked
// at, for the gatherer to look it up only then: where the udev entry names
// no vendor from that database itself.
bool looks_at_hwdb_vendor(const DeviceFacts &facts) noexcept;

} // namespace zu::zudiskinfo
