// SPDX-License-Identifier: MIT
// Every file operation and allocation a query makes, failed in turn (once,
// and from there on): the answer is the one given without faults or ""
// (unknown), never another value, and no descriptor is left open. Memory
// left behind shows in the sanitizer build's leak check. And no query
// allocates with operator new but for the string it returns.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "fixture_tree.h"
#include "libzusysinfo.h"
#include "zusysinfo/os_release.h"
#include "zusysinfo/serial_number.h"
#include "zusysinfo/system_version.h"

namespace {

using zu::test::Fault;
using zu::test::FaultScope;

struct Query {
    const char *name;
    std::function<std::string()> call;
};

// The library's exported queries, of the live root.
const Query exported_queries[] = {
    {"getSystemArchitecture", [] { return ZUV_SYSTEM::getSystemArchitecture(); }},
    {"getSystemName", [] { return ZUV_SYSTEM::getSystemName(); }},
    {"getKernelVersion", [] { return ZUV_SYSTEM::getKernelVersion(); }},
    {"getSystemVersion short", [] { return ZUV_SYSTEM::getSystemVersion(false); }},
    {"getSystemVersion verbose", [] { return ZUV_SYSTEM::getSystemVersion(true); }},
    {"getSystemSerialNumber", [] { return ZUV_SYSTEM::getSystemSerialNumber(); }},
};

// For each query: the answer without faults, then one run per fault.
void expect_reference_or_unknown(const Query &query)
{
    SCOPED_TRACE(query.name);
    const auto [reference, file_operations, allocations] = zu::test::reference_run(query.call);
    // Each query reads a file or asks uname(2): none seen, none stood in for.
    ASSERT_GT(file_operations, 0u) << "the wrappers did not stand in for libc's";
    const std::size_t descriptors = zu::test::open_descriptors();
    for (const Fault &fault : zu::test::every_fault(file_operations, allocations)) {
        std::string answer;
        unsigned failed = 0;
        {
            FaultScope scope(fault);
            answer = query.call();
            failed = scope.failed();
        }
        SCOPED_TRACE(zu::test::describe(fault));
        EXPECT_GT(failed, 0u) << "the call took another way than the reference run";
        if (answer != reference) {
            EXPECT_EQ(answer, "") << "reference: " << reference;
        }
        EXPECT_EQ(zu::test::open_descriptors(), descriptors);
    }
}

TEST(SystemQueriesUnderFaults, GiveTheReferenceOrUnknown)
{
    // Below a fixture root the sources differ, so a source read in place of
    // one that failed would show: etc against usr/lib, product against
    // board and device tree.
    zu::test::FixtureTree tree;
    tree.file("etc/os-release", "NAME=Etc\nVERSION_ID=1\nPRETTY_NAME=\"Etc 1\"\n")
        .file("usr/lib/os-release", "NAME=Usr\nVERSION_ID=2\n")
        .file("sys/class/dmi/id/product_serial", "PROD-1\n")
        .file("sys/class/dmi/id/board_serial", "BOARD-2\n")
        .file("sys/firmware/devicetree/base/serial-number", std::string("DT-3\0", 5));
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    // As the library's exported functions make them of the live root: the
    // returned string is the only allocation that can throw.
    const auto returned = [](std::string_view value) -> std::string {
        try {
            return std::string(value);
        } catch (const std::bad_alloc &) {
            return {};
        }
    };
    const auto text_of = [](const zu::zusysinfo::Version &version) {
        return std::string(version.first) + (version.second.empty() ? "" : " " + std::string(version.second));
    };

    const Query fixture_queries[] = {
        {"fixture name",
         [&] {
             auto os = zu::zusysinfo::read_os_release(*root);
             return os ? returned(zu::zusysinfo::system_name(*os)) : std::string();
         }},
        {"fixture verbose version",
         [&] {
             auto os = zu::zusysinfo::read_os_release(*root);
             return os ? returned(text_of(zu::zusysinfo::system_version(*os, true))) : std::string();
         }},
        {"fixture serial", [&] { return returned(zu::zusysinfo::read_serial_number(*root).text); }},
    };
    for (const Query &query : exported_queries)
        expect_reference_or_unknown(query);
    for (const Query &query : fixture_queries)
        expect_reference_or_unknown(query);
}

// Reporting a failure needs no exception: the readers and parsers take
// their memory from allocate_buffer() alone, and a query allocates with
// operator new only the string it returns, when the value is longer than a
// std::string holds in itself.
TEST(SystemQueries, AllocateNothingButTheirResult)
{
    zu::test::FixtureTree tree;
    tree.file("etc/os-release", "NAME=\"A name longer than a string holds\"\nVERSION='1 (one)'\n")
        .file("sys/class/dmi/id/product_serial", "  A-SERIAL-NUMBER-LONGER-THAN-THAT  \n");
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    {
        FaultScope count;
        auto os = zu::zusysinfo::read_os_release(*root);
        ASSERT_TRUE(os);
        EXPECT_EQ(zu::zusysinfo::system_name(*os), "A name longer than a string holds");
        EXPECT_EQ(zu::zusysinfo::system_version(*os, true).second, "1 (one)");
        EXPECT_EQ(zu::zusysinfo::read_serial_number(*root).text, "A-SERIAL-NUMBER-LONGER-THAN-THAT");
        EXPECT_EQ(count.throwing_allocations(), 0u);
    }

    for (const Query &query : exported_queries) {
        FaultScope count;
        const std::string value = query.call();
        EXPECT_EQ(count.throwing_allocations(), value.size() > std::string().capacity() ? 1u : 0u)
            << query.name << ": " << value;
    }
}

} // namespace
