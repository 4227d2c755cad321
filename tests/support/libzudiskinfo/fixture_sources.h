// SPDX-License-Identifier: MIT
#pragma once

// The three fixture sources together, as make_record() takes them.

#include "fixture_mount_table.h"
#include "fixture_signature_probe.h"
#include "fixture_udev_database.h"
#include "zudiskinfo/make_record.h"

namespace zu::test {

struct FixtureSources {
    FixtureUdevDatabase udev;
    FixtureSignatureProbe signatures;
    FixtureMountTable mounts;

    zu::zudiskinfo::FactSources sources() { return {udev, signatures, mounts}; }
};

} // namespace zu::test
