// SPDX-License-Identifier: MIT
// The bounded probe (bounded_probe.h) over work of the test's own: answers
// at once, media whose reads wait until the test lets them through (a
// FIFO), work that throws. Nothing here needs a device or root.

#include "zudiskinfo/bounded_probe.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "denied_calls.h"
#include "fifo_media.h"
#include "fixture_tree.h"
#include "process_threads.h"

namespace {

using zu::disksources::NodeOpener;
using zu::disksources::PartitionOnDisk;
using zu::disksources::ProbeMiss;
using zu::disksources::Signatures;
using zu::zudiskinfo::ProbeQuestion;

// The tests use these numbers to tell one disk's pending read from another's. Partition 7:1, used
// below, belongs to 7:0.
const dev_t disk = makedev(7, 0);
const dev_t other_disk = makedev(7, 16);
// For probes meant to stall, which use up the whole wait. Probes expected to answer are given
// device_wait, so a slow machine does not fail them.
constexpr auto short_wait = std::chrono::milliseconds(100);

using zu::test::eventually;
using zu::test::thread_count;

// What the work saw of the thread it ran on.
struct Seen {
    // Written on the probe's thread and read by the test after probe() has returned, hence no
    // lock.
    pid_t thread = 0;
    bool every_signal_blocked = false;
};
Seen seen;

// Shared by the whole process, so a test that checks it sets it to 0 first.
int answers_started = 0;

zu::disksources::Probed answer_at_once(const zu::fs::Dir &, const ProbeQuestion &question, NodeOpener &)
{
    ++answers_started;
    seen.thread = static_cast<pid_t>(::syscall(SYS_gettid));
    // With a null new set, pthread_sigmask changes nothing and just fills in the current mask.
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    seen.every_signal_blocked = true;
    // A signal sent to the process may be delivered to any thread that leaves it open, so one
    // unblocked here could run the caller's handler on the probe's thread. One missing signal
    // turns the flag false for good.
    for (int signal : {SIGINT, SIGTERM, SIGALRM, SIGCHLD, SIGUSR1, SIGPIPE, SIGRTMIN + 2, SIGRTMAX})
        seen.every_signal_blocked = seen.every_signal_blocked && ::sigismember(&mask, signal) == 1;
    Signatures result;
    result.fs_type = "ext4";
    // Echoes the node asked for, so the test can see that the question reached the thread intact.
    result.fs_uuid = question.devnode;
    return result;
}

// A look that finds a node whatever is there, and one that finds what the
// library's finds (a block device of the number, or here an image file).
std::optional<struct stat> anything_there(const zu::fs::Dir &, const ProbeQuestion &, zu::disksources::ProbeFailure &)
{
    // std::in_place makes an optional that holds a zeroed stat; a default-made optional would be
    // empty and say that nothing was found.
    return std::optional<struct stat>(std::in_place);
}
const zu::zudiskinfo::ProbeWork answering{anything_there, answer_at_once};
const zu::zudiskinfo::ProbeWork answering_what_the_library_looks_at{zu::zudiskinfo::signature_work.look, answer_at_once};

class BoundedProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto opened = zu::fs::Dir::open(tree_.root());
        ASSERT_TRUE(opened);
        // Shared ownership, since a stalled probe's thread can still be running after the call
        // that started it has returned.
        root_ = std::make_shared<const zu::fs::Dir>(std::move(*opened));
        ASSERT_TRUE(media_.ready());
        zu::test::fifo_probes_started = 0;
    }

    // Each call makes a new probe over the same root_ and pending_, so a disk left waiting by one
    // probe is known to the next.
    std::unique_ptr<zu::disksources::SignatureProbe> probe(const zu::zudiskinfo::ProbeWork &work,
                                                           std::chrono::milliseconds wait = short_wait)
    {
        return zu::zudiskinfo::make_bounded_probe(root_, pending_, zu::disksources::ProbedNodes::devices_and_images, work,
                                                  wait);
    }

    zu::test::FixtureTree tree_;
    // Declared after tree_, which it is built from; members are constructed in this order and
    // destroyed in reverse.
    zu::test::FifoMedia media_{tree_, "media"};
    std::shared_ptr<const zu::fs::Dir> root_;
    zu::zudiskinfo::PendingReads pending_;
};

TEST_F(BoundedProbe, AnswersFromAThreadOfItsOwnGoneWhenTheCallReturns)
{
    const std::size_t threads = thread_count();
    auto found = probe(answering, zu::zudiskinfo::device_wait)->probe("dev/sda", disk, 512, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fs_type, "ext4");
    EXPECT_EQ(found->fs_uuid, "dev/sda");
    EXPECT_NE(seen.thread, static_cast<pid_t>(::syscall(SYS_gettid)));
    EXPECT_TRUE(seen.every_signal_blocked);
    // Compared at once, without eventually(): an answered probe must have ended its thread before
    // returning.
    EXPECT_EQ(thread_count(), threads);
}

TEST_F(BoundedProbe, NoThreadForANodeThereIsNothingToReadOf)
{
    tree_.file("disk.img", "");
    answers_started = 0;
    auto looking = probe(answering_what_the_library_looks_at, zu::zudiskinfo::device_wait);
    const auto none = looking->probe("dev/sda", disk, 512, nullptr);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.miss(), ProbeMiss::no_node);
    EXPECT_EQ(none.error(), ENOENT);
    // Here a node exists but is neither a block device nor an image file, so the miss differs from
    // the absent dev/sda.
    const auto fifo = looking->probe("media", disk, 512, nullptr);
    EXPECT_FALSE(fifo);
    EXPECT_EQ(fifo.miss(), ProbeMiss::not_the_device);
    EXPECT_EQ(answers_started, 0);
    // An empty regular file passes the look, and the count going from 0 to 1 shows that the
    // refusals above really stopped before the work.
    EXPECT_TRUE(looking->probe("disk.img", disk, 512, nullptr));
    EXPECT_EQ(answers_started, 1);
}

TEST_F(BoundedProbe, PastItsWaitADiskIsUnknownUntilItsReadReturns)
{
    const std::size_t threads = thread_count();
    auto stalled = probe(zu::test::fifo_work);
    const auto first = stalled->probe(media_.node(), disk, 512, nullptr);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.miss(), ProbeMiss::outlived_wait);
    EXPECT_EQ(zu::test::fifo_probes_started, 1);
    EXPECT_TRUE(pending_.waiting(disk));

    // Neither the disk nor a partition of it is read again meanwhile.
    const auto again = stalled->probe(media_.node(), disk, 512, nullptr);
    EXPECT_FALSE(again);
    EXPECT_EQ(again.miss(), ProbeMiss::still_waiting);
    PartitionOnDisk on_disk;
    on_disk.disk_devnode = media_.node();
    on_disk.disk_devnum = disk;
    // 7:1 has no pending read of its own; on_disk names 7:0 as its disk, and that read is what
    // holds it back.
    EXPECT_FALSE(stalled->probe(media_.node(), makedev(7, 1), 512, &on_disk));
    EXPECT_EQ(zu::test::fifo_probes_started, 1);
    // Another disk is.
    EXPECT_TRUE(probe(answering, zu::zudiskinfo::device_wait)->probe("dev/loop16", other_disk, 512, nullptr));

    // The one read waited for returns; the next finds its descriptor
    // reading nothing, and the thread ends without waiting again.
    ASSERT_TRUE(media_.let_through(1));
    EXPECT_TRUE(eventually([&] { return !pending_.waiting(disk) && thread_count() == threads; }));

    // Let through before the probe starts, because this thread is then blocked inside probe() and
    // could not release anything.
    ASSERT_TRUE(media_.let_through(zu::test::FifoMedia::reads));
    auto found = probe(zu::test::fifo_work, zu::zudiskinfo::device_wait)->probe(media_.node(), disk, 512, nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fs_type, "fifo");
}

TEST_F(BoundedProbe, AChildStartsWithNoneOfItsParentsReads)
{
    auto stalled = probe(zu::test::fifo_work);
    ASSERT_FALSE(stalled->probe(media_.node(), disk, 512, nullptr));
    ASSERT_TRUE(pending_.waiting(disk));
    // fork copies pending_ but not the thread doing the read, so an entry carried into the child
    // would never be cleared there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its own probe of the disk waits its own bound (its thread reads
        // the FIFO too, and finds nothing), not its parent's read.
        int failures = pending_.waiting(disk) ? 1 : 0;
        // Each check adds its own bit, so the exit status can name several failures: 6 means both
        // 2 and 4.
        failures += stalled->probe(media_.node(), disk, 512, nullptr) ? 2 : 0;
        failures += pending_.waiting(disk) ? 0 : 4;
        failures += probe(answering, zu::zudiskinfo::device_wait)->probe("dev/sdb", other_disk, 512, nullptr) ? 0 : 8;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the parent's read in the child; 2: a stalled answer; "
                                         "4: the child's own read not counted; 8: no record of another disk";
    // The child has been reaped by now, so its thread can no longer take from the FIFO the one
    // read meant for the parent's.
    ASSERT_TRUE(media_.let_through(1));
    EXPECT_TRUE(eventually([&] { return !pending_.waiting(disk); }));
}

TEST_F(BoundedProbe, WithoutAThreadTheMediaIsUnknown)
{
    // A seccomp filter cannot be removed once installed, so it goes into a child and the later
    // tests can still make threads.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a seccomp profile that denies making threads does.
        if (!zu::test::deny_calls({__NR_clone, __NR_clone3}))
            ::_exit(2);
        const auto answer = probe(answering, zu::zudiskinfo::device_wait)->probe("dev/sda", disk, 512, nullptr);
        ::_exit(answer ? 1 : answer.miss() == ProbeMiss::no_thread && answer.error() != 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no seccomp filter could be installed";
    // Status 3 also covers a no_thread miss that carries no errno.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an answer; 3: another reason than no thread";
}

zu::disksources::Probed run_out_of_memory(const zu::fs::Dir &, const ProbeQuestion &, NodeOpener &)
{
    throw std::bad_alloc();
}

zu::disksources::Probed fail_otherwise(const zu::fs::Dir &, const ProbeQuestion &, NodeOpener &)
{
    throw std::runtime_error("neither memory nor a read");
}

TEST_F(BoundedProbe, MemoryRunningOutOnItsThreadEndsTheCall)
{
    // An exception escaping a thread's function ends the process through std::terminate, so
    // bad_alloc has to be caught there and thrown again in the caller.
    EXPECT_THROW(
        probe({anything_there, run_out_of_memory}, zu::zudiskinfo::device_wait)->probe("dev/sda", disk, 512, nullptr),
        std::bad_alloc);
    // Any other exception becomes a plain miss and does not reach the caller.
    EXPECT_FALSE(probe({anything_there, fail_otherwise}, zu::zudiskinfo::device_wait)->probe("dev/sda", disk, 512, nullptr));
}

} // namespace
