// SPDX-License-Identifier: MIT
// The C record and disk list as a caller gets them: each field of the record
// where the header puts it (every string distinct, so that one copied into
// another's place shows), an unknown string NULL and an empty one "", and,
// with each allocation failed in turn, NULL with nothing left behind (the
// sanitizer build's leak check).

#include "zudiskinfo/c_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fault_injection.h"

namespace {

using zu::test::Fault;
using zu::test::FaultScope;
using zu::zudiskinfo::DiskRecord;

DiskRecord every_field_set()
{
    DiskRecord r;
    r.name = "sda";
    r.vendor = "ATA";
    r.model = "Samsung SSD 870";
    r.serial = "S5Y1NX0R";
    r.disk_type = DISK_TYPE_SSD;
    r.inter_type = DISK_INTERFACE_SATA3;
    r.rpm = 7200;
    r.sectors_num = 1953525168;
    r.sector_size = 4096;
    r.total_size_MiB = 953869.7f;
    r.partition_nums = 3;
    r.uuid = "8f3a2c1e-5b7d-4e90-a1c2-3d4e5f607182";
    r.mounted = true;
    r.mount_path = "/srv/data";
    r.format = DISK_FMT_EXT4;
    r.part_type = DISK_PART_MASTER;
    return r;
}

TEST(CRecord, EachFieldWhereTheHeaderPutsIt)
{
    const DiskRecord r = every_field_set();
    zuv_diskinfo *info = zu::zudiskinfo::make_c_record(r);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "sda");
    EXPECT_STREQ(info->vendor, "ATA");
    EXPECT_STREQ(info->model, "Samsung SSD 870");
    EXPECT_STREQ(info->serial, "S5Y1NX0R");
    EXPECT_EQ(info->disk_type, DISK_TYPE_SSD);
    EXPECT_EQ(info->inter_type, DISK_INTERFACE_SATA3);
    EXPECT_EQ(info->rpm, 7200u);
    EXPECT_EQ(info->sectors_num, 1953525168u);
    EXPECT_EQ(info->sector_size, 4096u);
    EXPECT_EQ(info->total_size_MiB, 953869.7f);
    EXPECT_EQ(info->partition_nums, 3u);
    EXPECT_STREQ(info->uuid, "8f3a2c1e-5b7d-4e90-a1c2-3d4e5f607182");
    EXPECT_EQ(info->mounted, 1);
    EXPECT_STREQ(info->mount_path, "/srv/data");
    EXPECT_EQ(info->format, DISK_FMT_EXT4);
    EXPECT_EQ(info->part_type, DISK_PART_MASTER);
    zu::zudiskinfo::free_c_record(info);
}

// Unknown is NULL; a value the device reports as empty is "", not unknown.
TEST(CRecord, UnknownIsNullAndEmptyIsEmpty)
{
    DiskRecord r;
    r.name = "zram0";
    r.serial = "";
    zuv_diskinfo *info = zu::zudiskinfo::make_c_record(r);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->vendor, nullptr);
    EXPECT_EQ(info->model, nullptr);
    ASSERT_NE(info->serial, nullptr);
    EXPECT_STREQ(info->serial, "");
    EXPECT_EQ(info->uuid, nullptr);
    EXPECT_EQ(info->mount_path, nullptr);
    EXPECT_EQ(info->mounted, 0);
    zu::zudiskinfo::free_c_record(info);
}

TEST(CList, NamesInOrderThenTheTerminator)
{
    for (const std::vector<std::string> &names :
         {std::vector<std::string>{"sda", "sdb", "nvme0n1"}, std::vector<std::string>{}}) {
        char **list = zu::zudiskinfo::make_c_list(names);
        ASSERT_NE(list, nullptr);
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_STREQ(list[i], names[i].c_str());
        EXPECT_EQ(list[names.size()], nullptr);
        zu::zudiskinfo::free_c_list(list);
    }
}

// Allocation n failed, for every n a whole result takes: NULL, with what was
// made before it freed.
TEST(CResults, NoMemoryAtAnyAllocationIsNull)
{
    const DiskRecord r = every_field_set();
    const std::vector<std::string> names{"sda", "sdb", "nvme0n1"};
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "record" : "list");
        unsigned n = 1;
        for (;; ++n) {
            void *made;
            unsigned failed;
            Fault fault;
            fault.on = Fault::Allocation;
            fault.nth = n;
            {
                FaultScope scope(fault);
                made = which == 0 ? static_cast<void *>(zu::zudiskinfo::make_c_record(r))
                                  : static_cast<void *>(zu::zudiskinfo::make_c_list(names));
                failed = scope.failed();
            }
            if (!failed) {
                EXPECT_NE(made, nullptr);
                which == 0 ? zu::zudiskinfo::free_c_record(static_cast<zuv_diskinfo *>(made))
                           : zu::zudiskinfo::free_c_list(static_cast<char **>(made));
                break;
            }
            EXPECT_EQ(made, nullptr) << "allocation " << n << " failed";
        }
        EXPECT_GT(n, 1u) << "no allocation was failed";
    }
}

} // namespace
