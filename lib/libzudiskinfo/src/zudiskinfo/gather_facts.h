// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "zu/disksources/mount_table.h"
#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zu/fs/dir.h"
#include "zu/fs/result.h"
#include "zudiskinfo/device_facts.h"

namespace zu::zudiskinfo {

// Where the facts that sysfs does not hold are taken from; borrowed for the
// call.
struct FactSources {
    zu::disksources::UdevDatabase &udev;
    zu::disksources::SignatureProbe &signatures;
    const zu::disksources::MountTable &mounts;
};

// The facts of the block device `name` below `root`, read in one pass, each
// read only where a rule will look at it; or the failure, as make_record()
// (make_record.h) says, and kept_changing when the disk's media (its
// `diskseq`) or the device number changed while they were read.
zu::fs::Result<DeviceFacts> gather_facts(const zu::fs::Dir &root, std::string_view name, const FactSources &sources);

// A disk's udev entry (its identity keys) as DeviceFacts::udev holds it.
UdevIdentity udev_identity(const zu::disksources::Properties &entry);

// A device's udev entry (its file-system and partition keys), or what the
// probe read from it, as DeviceFacts::signatures holds it.
Signatures udev_signatures(const zu::disksources::Properties &entry);
Signatures probed_signatures(Signatures found);

} // namespace zu::zudiskinfo
