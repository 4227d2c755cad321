// SPDX-License-Identifier: MIT
// The words of ZUDISKINFO_DEBUG: what each asks for, and what is said of a
// word the library does not know; the variable read once, and a child forked
// while a thread reads it.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "trace_lines.h"
#include "zudiskinfo/debug_variable.h"

namespace {

// The reading of the variable a test holds up: the first secure_getenv() of
// it waits, once held_reading is set, until release_reading is.
std::atomic<bool> hold_reading{false}, held_reading{false}, release_reading{false};

} // namespace

// Every secure_getenv() of the process comes here first (the program's own
// definition is found before the C library's); all but the held one are
// answered by the C library's.
extern "C" char *secure_getenv(const char *name)
{
    using Real = char *(*)(const char *);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "secure_getenv"));
    if (std::string_view(name) == "ZUDISKINFO_DEBUG" && hold_reading.exchange(false)) {
        held_reading = true;
        while (!release_reading)
            std::this_thread::yield();
    }
    return real(name);
}

namespace {

// A thread of a process that forks may be reading the variable for the
// process's first record: the child, in which that thread does not run,
// reads it for itself rather than waiting on a reading that never ends.
TEST(DebugVariable, AChildForkedWhileAThreadReadsItReadsItItself)
{
    hold_reading = true;
    std::thread first([] { (void)zu::zudiskinfo::debug_words(); });
    while (!held_reading)
        std::this_thread::yield();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(10); // a child that waits is ended by SIGALRM
        (void)zu::zudiskinfo::debug_words();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    release_reading = true;
    first.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status)
                ? "the child waited for its parent's reading: ended by signal " + std::to_string(WTERMSIG(status))
                : "the child exited with " + std::to_string(WEXITSTATUS(status)));
}

TEST(DebugVariable, WordsAskForTheTraceAndAnUnknownOneIsNamed)
{
    const std::string ignored = "\" is no word it knows, ignored (ZUDISKINFO_DEBUG=help lists them)";
    const struct {
        const char *value;
        bool records;
        std::vector<std::string> said;
    } cases[] = {
        {"", false, {}},
        {"record", true, {}},
        {"all", true, {}},
        {",,all,", true, {}},
        {"ALL", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"ALL" + ignored}},
        {"fields,record", true, {"zudiskinfo: ZUDISKINFO_DEBUG: \"fields" + ignored}},
        {"0xffff", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"0xffff" + ignored}},
        {"x\x1b]0;t\x07", false, {"zudiskinfo: ZUDISKINFO_DEBUG: \"x?]0;t?" + ignored}},
        {"help",
         false,
         {"zudiskinfo: ZUDISKINFO_DEBUG takes words separated by commas: record (each record's fields and where each "
          "came from), all, help"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        bool records = false;
        const auto lines =
            zu::test::fd_lines([&](int fd) { records = zu::zudiskinfo::parse_debug_words(c.value, fd).records; });
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(lines, c.said);
    }
}

} // namespace
