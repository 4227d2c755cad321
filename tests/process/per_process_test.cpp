// SPDX-License-Identifier: MIT
// One State a process: a child made by fork(2) makes its own and hands its
// copy of the parent's to left_behind(), once.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zu/process/per_process.h"

namespace {

struct State {
    int left_behind_calls = 0;
    void left_behind() noexcept { ++left_behind_calls; }
};

TEST(PerProcess, AChildMakesItsOwnAndLeavesItsParentsBehindOnce)
{
    zu::process::PerProcess<State> states;
    State *parents = states.get();
    if (!parents)
        GTEST_SKIP() << "the kernel wipes no page on fork (MADV_WIPEONFORK, Linux 4.14)";
    EXPECT_EQ(states.get(), parents);

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Each failed check is a bit of the exit status.
        State *own = states.get();
        int failed = 0;
        if (!own || own == parents)
            failed |= 1;
        if (parents->left_behind_calls != 1)
            failed |= 2;
        if (states.get() != own || parents->left_behind_calls != 1)
            failed |= 4;
        if (own && own->left_behind_calls != 0)
            failed |= 8;
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no State of its own, 2: the parent's not left behind once, "
                                         "4: not kept, 8: its own left behind";
    EXPECT_EQ(parents->left_behind_calls, 0);
    EXPECT_EQ(states.get(), parents);
}

} // namespace
