// SPDX-License-Identifier: MIT
#pragma once

// A machine captured by tools/capture-machine.sh (or built in its format by
// generate.py), read as the library reads a live one: the unpacked tree is
// the root, its run/udev/data files and zu-capture/hwdb answer for the udev
// and hardware databases, its proc/self/mountinfo is the mount table.

#include <string>

#include "describe.h"
#include "fixture_udev_database.h"
#include "record.h"
#include "zu/fs/dir.h"

namespace zu::test {

// The udev entries below `root` (run/udev/data/bM:m, their E: lines) and the
// hardware database answers (zu-capture/hwdb: modalias, tab, KEY=VALUE).
// Throws std::runtime_error on a line that breaks either format.
FixtureUdevDatabase captured_databases(const zu::fs::Dir &root);

// One record as the expected files write it: a "[name]" line, then the
// sixteen fields one "field=value" line each, "(null)" for an absent string.
std::string format_record(const zu::diskinfo::DiskRecord &record);

// Every disk the library lists below `root` and every partition of each, in
// natural order, a partition after its disk, described with `sources`; a
// name describe() gives no record for is written "[name]\nno record\n".
std::string machine_records(const zu::fs::Dir &root, const zu::diskinfo::FactSources &sources);

} // namespace zu::test
