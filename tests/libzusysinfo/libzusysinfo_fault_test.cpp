// SPDX-License-Identifier: MIT
// Every file operation and allocation a query makes, failed in turn (once,
// and from there on): the answer is the one given without faults or ""
// (unknown), never another value, and no descriptor is left open. Memory
// left behind shows in the sanitizer build's leak check.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fault_injection.h"
#include "fixture_tree.h"
#include "libzusysinfo.h"
#include "os_release.h"
#include "serial_number.h"
#include "system_version.h"

namespace {

using zu::test::Fault;
using zu::test::FaultScope;

struct Query {
    const char *name;
    std::function<std::string()> call;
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
    // As the library's exported functions make them of the live root.
    const auto from_os_release = [&](auto value) {
        return [&root, value]() -> std::string {
            try {
                auto os = zu::sysinfo::read_os_release(*root);
                return os ? value(*os) : std::string();
            } catch (const std::bad_alloc &) {
                return {};
            }
        };
    };

    const Query queries[] = {
        {"getSystemArchitecture", [] { return ZUV_SYSTEM::getSystemArchitecture(); }},
        {"getSystemName", [] { return ZUV_SYSTEM::getSystemName(); }},
        {"getKernelVersion", [] { return ZUV_SYSTEM::getKernelVersion(); }},
        {"getSystemVersion short", [] { return ZUV_SYSTEM::getSystemVersion(false); }},
        {"getSystemVersion verbose", [] { return ZUV_SYSTEM::getSystemVersion(true); }},
        {"getSystemSerialNumber", [] { return ZUV_SYSTEM::getSystemSerialNumber(); }},
        {"fixture name", from_os_release([](const auto &os) { return zu::sysinfo::system_name(os); })},
        {"fixture verbose version",
         from_os_release([](const auto &os) { return zu::sysinfo::system_version(os, true); })},
        {"fixture serial",
         [&root]() -> std::string {
             try {
                 return zu::sysinfo::read_serial_number(*root);
             } catch (const std::bad_alloc &) {
                 return {};
             }
         }},
    };
    for (const Query &query : queries)
        expect_reference_or_unknown(query);
}

} // namespace
