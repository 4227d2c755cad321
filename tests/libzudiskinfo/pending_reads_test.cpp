// SPDX-License-Identifier: MIT
#include "zudiskinfo/pending_reads.h"

#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(PendingReads, ADiskIsWaitedOnUntilItsLastReadReturns)
{
    zu::zudiskinfo::PendingReads pending;
    const dev_t disk = makedev(8, 0), other = makedev(8, 16);
    EXPECT_FALSE(pending.waiting(disk));
    // The same disk is added twice, as for two reads under way: each add needs its own remove, so
    // the first remove below leaves the disk waited on.
    ASSERT_TRUE(pending.add(disk));
    ASSERT_TRUE(pending.add(disk));
    ASSERT_TRUE(pending.add(other));
    pending.remove(disk);
    EXPECT_TRUE(pending.waiting(disk));
    pending.remove(disk);
    EXPECT_FALSE(pending.waiting(disk));
    EXPECT_TRUE(pending.waiting(other));
    // A number the kernel never gives cannot be kept, and is never waited on.
    EXPECT_FALSE(pending.add(makedev(4096, 0)));
    EXPECT_FALSE(pending.waiting(makedev(4096, 0)));
}

// A fork copies the parent's memory but only the thread that called it, so a read the parent waits
// on has nobody in the child to end it. The child must start with no entry for the disk.
TEST(PendingReads, AChildHasNoneOfItsParents)
{
    zu::zudiskinfo::PendingReads pending;
    const dev_t disk = makedev(8, 0);
    ASSERT_TRUE(pending.add(disk));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool inherited = pending.waiting(disk);
        // The child's own reads are still kept: forgetting the parent's entries must not leave the
        // object unusable.
        const bool kept = pending.add(disk) && pending.waiting(disk);
        ::_exit(!inherited && kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // What the child dropped and added stays in the child; the parent still waits on its read.
    EXPECT_TRUE(pending.waiting(disk));
}

} // namespace
