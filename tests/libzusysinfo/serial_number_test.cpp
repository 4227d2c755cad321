// SPDX-License-Identifier: MIT
#include "zusysinfo/serial_number.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "command_output.h"
#include "fault_injection.h"
#include "fixture_tree.h"

namespace {

using zu::zusysinfo::serial_from_source;

// Checks how a machine's serial number is chosen: serial_from_source on raw strings, then
// read_serial_number on fixture trees with the DMI product, DMI board and device tree files. The
// sources are tried in that order, and one that is absent, unusable or a placeholder gives way to
// the next, while an injected open failure ends the search with an empty text. The last test needs
// root and runs a probe program as uid 65534, to see a root-only file from another user's side.
constexpr const char *product_serial = "sys/class/dmi/id/product_serial";
constexpr const char *board_serial = "sys/class/dmi/id/board_serial";
constexpr const char *devicetree_serial = "sys/firmware/devicetree/base/serial-number";

TEST(SerialFromSource, PlaceholdersAreRejected)
{
    const char *placeholders[] = {
        "To be filled by O.E.M.",
        "TO BE FILLED BY O.E.M.",
        "To Be Filled By OEM",
        "Default string",
        "DEFAULT STRING",
        "System Serial Number",
        "Chassis Serial Number",
        "Base Board Serial Number",
        "Type2 - Board Serial Number",
        "Not Specified",
        "not specified",
        "Not Applicable",
        "Not Available",
        "None",
        "NONE",
        "N/A",
        "n/a",
        "Unknown",
        "INVALID",
        "Empty",
        "OEM",
        "O.E.M.",
        "0",
        "0123456789",
        "123456789",
        "1234567890",
        "00000000",
        "XXXXXXXXXXXX",
        "ffffffff",
        "........",
    };
    for (const char *p : placeholders) {
        EXPECT_EQ(serial_from_source(p), "") << p;
        // The padded form must be refused too, so trimming has to come before the comparison: "  0
        // " counts as "0".
        EXPECT_EQ(serial_from_source(std::string("  ") + p + "  \n"), "") << p << " padded";
    }
}

TEST(SerialFromSource, TrimsAndKeepsRealSerials)
{
    struct Case {
        // A std::string with an explicit length where needed, because some cases hold NULs that
        // would end a C string.
        std::string raw;
        const char *serial;
    };
    // NULs at either end are trimmed like blanks, so the 9 bytes around SER-77 leave just that,
    // but a NUL, control character or invalid byte inside refuses the whole value. "01" and "Not
    // Specified Yet" are kept: a placeholder must match the whole text, not its beginning.
    const Case cases[] = {
        {"PF2ZXK9Q", "PF2ZXK9Q"},
        {"PF2ZXK9Q\n", "PF2ZXK9Q"},
        {"   VMware-56 4d 2a 6b    \n", "VMware-56 4d 2a 6b"},
        {std::string("\0SER-77\0\0", 9), "SER-77"},
        {"\t0A\r\n", "0A"},
        {"01", "01"},
        {"Not Specified Yet", "Not Specified Yet"},
        {"", ""},
        {"  \n", ""},
        {std::string("\0\0", 2), ""},
        {"AB\x01"
         "CD",
         ""},
        {std::string("AB\0CD", 5), ""},
        {"AB\xFF"
         "CD",
         ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(serial_from_source(c.raw), c.serial) << "raw: " << c.raw;
}

// For the three sources nullopt means that the file is not created, which is different from a file
// holding blanks or a placeholder. serial is the expected text, empty when there is none.
struct ChainCase {
    const char *name;
    std::optional<std::string> product;
    std::optional<std::string> board;
    std::optional<std::string> devicetree;
    const char *serial;
    zu::test::Fault fault = {};
};

zu::test::Fault failing_open(const char *path, int error)
{
    return {zu::test::Fault::Path, 0, error, false, path};
}

// The device tree values end in a NUL, counted in their length, which must not reach the result.
// The oversized product file has 2002 bytes and is treated as holding no serial, so the board
// still answers; an open failing with EMFILE or EIO does not let it.
const ChainCase chain_cases[] = {
    {"product first", "PROD-1\n", "BOARD-2\n", std::string("DT-3\0", 5), "PROD-1"},
    {"board when product is a placeholder", "To be filled by O.E.M.\n", "BOARD-2\n", std::nullopt, "BOARD-2"},
    {"board when product is blank", "        \n", "BOARD-2\n", std::nullopt, "BOARD-2"},
    {"device tree when DMI has none", std::nullopt, std::nullopt, std::string("DT-3\0", 5), "DT-3"},
    {"device tree past two placeholders", "Default string\n", "0\n", std::string("DT-3\0", 5), "DT-3"},
    {"every source a placeholder", "None\n", "N/A\n", std::string("0000\0", 5), ""},
    {"no source", std::nullopt, std::nullopt, std::nullopt, ""},
    {"an oversized file is no serial", std::string(2000, 'A') + "B\n", "BOARD-2\n", std::nullopt, "BOARD-2"},
    // A source that fails may hold the serial: the next one would name
    // another part of the machine.
    {"product failing with EMFILE is unknown, not the board's", "PROD-1\n", "BOARD-2\n", std::nullopt, "",
     failing_open(product_serial, EMFILE)},
    {"product failing with EIO", "PROD-1\n", "BOARD-2\n", std::nullopt, "", failing_open(product_serial, EIO)},
    {"board failing after a placeholder product, device tree not read", "None\n", "BOARD-2\n", std::string("DT-3\0", 5), "",
     failing_open(board_serial, ENOMEM)},
    {"absent product, board failing with ENFILE", std::nullopt, "BOARD-2\n", std::string("DT-3\0", 5), "",
     failing_open(board_serial, ENFILE)},
};

TEST(ReadSerialNumber, Chain)
{
    for (const ChainCase &c : chain_cases) {
        SCOPED_TRACE(c.name);
        zu::test::FixtureTree tree;
        // The directory exists even when neither DMI file does, so those cases meet a missing file
        // rather than a missing path.
        tree.dir("sys/class/dmi/id");
        if (c.product)
            tree.file(product_serial, *c.product, 0400);
        if (c.board)
            tree.file(board_serial, *c.board, 0444);
        if (c.devicetree)
            tree.file(devicetree_serial, *c.devicetree, 0444);
        auto root = zu::fs::Dir::open(tree.root());
        ASSERT_TRUE(root);
        // Starts after the files are written and the root is open, leaving only the lookup exposed
        // to the fault.
        zu::test::FaultScope faults(c.fault);
        EXPECT_EQ(zu::zusysinfo::read_serial_number(*root).text, c.serial);
        if (c.fault.on != zu::test::Fault::Nothing) {
            EXPECT_GT(faults.failed(), 0u) << "the fault was never injected";
        }
    }
}

TEST(ReadSerialNumber, UnreadableSourceIsPassedOver)
{
    zu::test::FixtureTree tree;
    // A directory in place of the product file is something that can never hold a serial, so the
    // board is asked, unlike after an injected failure.
    tree.dir(product_serial).file(board_serial, "BOARD-2\n");
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    EXPECT_EQ(zu::zusysinfo::read_serial_number(*root).text, "BOARD-2");
}

// Runs serial_probe on `root` as uid/gid 65534 with no supplementary
// groups; the probe's output line, or nullopt when it did not run cleanly.
std::optional<std::string> serial_as_nobody(const std::string &probe, const std::string &root)
{
    // The single quotes keep blanks in the paths from splitting them; a path that itself has a
    // single quote would break the command.
    const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups '" + probe + "' '" + root + "'";
    std::optional<std::string> text = zu::test::command_output(command);
    // An empty serial still arrives as a bare line feed, which becomes "" below. Output without
    // that line feed counts as a failed run, so the two cannot be confused.
    if (!text || text->empty() || text->back() != '\n')
        return std::nullopt;
    text->pop_back();
    return text;
}

// product_serial is mode 0400 and owned by root, as the kernel makes it: a
// user without the right to read it gets the next source, never an error.
TEST(ReadSerialNumber, ProductSerialIsRootsOnly)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a root-only product_serial and switch to uid 65534";

    // Directories created below the tree roots must be open to uid 65534. Under a umask such as
    // 077 it could not reach the board file, and the fallback would seem broken.
    const mode_t old_umask = ::umask(022);
    // The probe is copied out of the build tree, whose directories uid
    // 65534 may not be allowed to enter.
    zu::test::FixtureTree bin;
    ::chmod(bin.root().c_str(), 0755);
    const std::string probe = bin.path("serial_probe");
    std::filesystem::copy_file(ZU_SERIAL_PROBE, probe);
    ::chmod(probe.c_str(), 0755);

    struct Case {
        const char *name;
        std::optional<std::string> board;
        const char *as_root;
        const char *as_nobody;
    };
    const Case cases[] = {
        {"board serial for others", "BOARD-2\n", "PROD-1", "BOARD-2"},
        {"nothing for others", std::nullopt, "PROD-1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        zu::test::FixtureTree tree;
        ::chmod(tree.root().c_str(), 0755);
        // The test runs as root here, so root owns the file and mode 0400 shuts out uid 65534.
        tree.file(product_serial, "PROD-1\n", 0400);
        if (c.board)
            tree.file(board_serial, *c.board, 0444);

        auto root = zu::fs::Dir::open(tree.root());
        ASSERT_TRUE(root);
        EXPECT_EQ(zu::zusysinfo::read_serial_number(*root).text, c.as_root);
        // The same tree is read again by the probe. Comparing optionals keeps a probe that did not
        // run from passing as the empty serial expected in the second case.
        EXPECT_EQ(serial_as_nobody(probe, tree.root()), std::optional<std::string>(c.as_nobody));
    }
    ::umask(old_umask);
}

} // namespace
