// SPDX-License-Identifier: MIT
#pragma once

// A machine captured by drivecapture (or built in its format by
// generate.py), read as the library reads a live one: the unpacked tree is
// the root, its run/udev/data files and zu-capture/hwdb answer for the udev
// and hardware databases, its proc/thread-self/mountinfo is the mount table,
// read by the library's own reader.

#include <string>
#include <vector>

#include <memory>
#include <optional>

#include "fixture_signature_probe.h"
#include "fixture_tree.h"
#include "fixture_udev_database.h"
#include "zu/disksources/mount_table.h"
#include "zu/fs/dir.h"
#include "zudiskinfo/make_record.h"
#include "zudiskinfo/record.h"

namespace zu::test {

// The machines below `machines_dir`: its directories that hold an
// `expected` file, sorted.
std::vector<std::string> machine_names(const std::string &machines_dir);

// A machine's name as a test's name ("desktop-ahci" -> "desktop_ahci").
std::string test_name(std::string machine);

// The capture tarballs (*.tar.gz) in a machine's directory.
std::vector<std::string> captures_in(const std::string &dir);

// The udev entries below `root` (run/udev/data/bM:m, their E: lines) and the
// hardware database answers (zu-capture/hwdb: modalias, tab, KEY=VALUE).
// Throws std::runtime_error on a line that breaks either format.
FixtureUdevDatabase captured_databases(const zu::fs::Dir &root);

// The mount table of a capture below `root` (borrowed, to outlive it), read
// as the library reads a live one (make_library_mount_table()). Throws
// std::runtime_error when the capture holds no proc/thread-self/mountinfo:
// drivecapture always writes one, and without it every disk would read as
// not mounted.
std::unique_ptr<zu::disksources::MountTable> captured_mount_table(const zu::fs::Dir &root);

// One record as the expected files write it: a "[name]" line, then the
// sixteen fields one "field=value" line each, "(null)" for an absent string.
std::string format_record(const zu::zudiskinfo::DiskRecord &record);

// The disks the library lists below `root`; throws std::runtime_error when
// there is no list.
std::vector<std::string> listed_disks(const zu::fs::Dir &root);

// Every disk the library lists below `root`, every device of sys/block
// stacked on others (dm, md), and every partition of each, in natural
// order, a partition after its disk.
std::vector<std::string> record_names(const zu::fs::Dir &root);

// A "list=NAME NAME..." line with the disk list, then the records of
// record_names(), each after an empty line, described with `sources`; a
// name make_record() gives no record for is written "[name]\nno record\n".
std::string machine_records(const zu::fs::Dir &root, const zu::zudiskinfo::FactSources &sources);

// The probe of a capture: it holds no device contents, so nothing can be
// read. Keeps no log of what it is asked (as FixtureSignatureProbe does), so
// that every call makes the same allocations.
class NothingReadable final : public zu::disksources::SignatureProbe {
public:
    zu::disksources::Probed probe(std::string_view, std::optional<dev_t>, uint32_t,
                                  const zu::disksources::PartitionOnDisk *) override
    {
        return std::nullopt;
    }
};

// A capture tarball unpacked into a throw-away tree and read as a live
// machine would be: its databases as captured_databases() reads them, its
// mount table as captured_mount_table() does, no device contents (nothing
// can be probed). Throws std::runtime_error when the tarball cannot be
// unpacked or breaks the capture's format.
class UnpackedMachine {
public:
    explicit UnpackedMachine(const std::string &tarball);

    const zu::fs::Dir &root() const { return *root_; }
    zu::zudiskinfo::FactSources sources() { return {udev_, nothing_readable_, *mounts_}; }

private:
    FixtureTree tree_;
    zu::fs::Result<zu::fs::Dir> root_ = zu::fs::Error{EBADF};
    FixtureUdevDatabase udev_;
    NothingReadable nothing_readable_;
    std::unique_ptr<zu::disksources::MountTable> mounts_;
};

} // namespace zu::test
