// SPDX-License-Identifier: MIT
// The kernel's list of a disk's partitions, read from fixture trees laid out
// as /sys/block is.
#include "sysfacts/partitions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fixture_tree.h"

namespace {

using zu::sysfacts::partition_names;
using zu::test::FixtureTree;

using Names = std::vector<std::string>;

TEST(PartitionNames, InTheOrderOfTheirNumbersAndOnlyThoseTheKernelNumbers)
{
    FixtureTree tree;
    // A disk's directory holds its attributes and directories of other
    // names beside its partitions; a child named after the disk is a
    // partition only when it holds a number from 1 as the kernel writes it.
    tree.file("sda/size", "100\n")
        .file("sda/sda10/partition", "10\n")
        .file("sda/sda2/partition", "2\n")
        .file("sda/sda1/partition", "1\n")
        .file("sda/sda3/size", "8\n")
        .file("sda/sda4/partition", "0\n")
        .file("sda/sda5/partition", "five\n")
        .file("sda/queue/partition", "7\n")
        .dir("sda/holders")
        .file("nvme0n1/nvme0n1p2/partition", "2\n")
        .file("nvme0n1/nvme0n1p1/partition", "1\n")
        .dir("loop0");
    const auto block = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(block);

    const struct {
        const char *disk;
        Names partitions;
    } cases[] = {
        {"sda", {"sda1", "sda2", "sda10"}},
        {"nvme0n1", {"nvme0n1p1", "nvme0n1p2"}},
        {"loop0", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disk);
        const auto names = partition_names(*block, c.disk);
        ASSERT_TRUE(names) << names.error();
        EXPECT_EQ(*names, c.partitions);
    }
}

TEST(PartitionNames, ANameOfNoDirectoryOfTheListHasNone)
{
    FixtureTree tree;
    tree.file("sda/sda1/partition", "1\n").file("sdb/sda1/partition", "1\n");
    const auto block = zu::fs::Dir::open(tree.root() + "/sda");
    ASSERT_TRUE(block);
    // "." would be the list's own directory, ".." and a path others.
    for (const char *disk : {"", ".", "..", "../sdb", "sda1/..", "sdc"}) {
        SCOPED_TRACE(disk);
        const auto names = partition_names(*block, disk);
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error(), ENOENT);
    }
}

} // namespace
