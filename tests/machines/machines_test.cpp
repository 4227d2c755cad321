// SPDX-License-Identifier: MIT
// Every machine under tests/machines: its capture unpacked and read as a live
// machine would be (through the fixture root and the captured databases, no
// device probed), every disk and partition record compared with its expected
// file. A new directory with a capture, a `source` line and an `expected`
// file is a new case; no code is needed for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_machine.h"
#include "trace_lines.h"

namespace {

const std::string machines_dir = MACHINES_DIR;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Machines : public ::testing::TestWithParam<std::string> {};

TEST_P(Machines, RecordsMatchTheExpectedFile)
{
    const std::string dir = machines_dir + "/" + GetParam();
    const std::vector<std::string> captures = zu::test::captures_in(dir);
    ASSERT_EQ(captures.size(), 1u) << dir << " holds one capture (*.tar.gz)";
    std::string source = slurp(dir + "/source");
    EXPECT_FALSE(source.empty() || source == "\n") << dir << "/source says where the layout comes from";

    zu::test::UnpackedMachine machine(dir + "/" + captures[0]);
    EXPECT_EQ(zu::test::machine_records(machine.root(), machine.sources()), slurp(dir + "/expected"));
}

// The trace of every record of the machine names, for each of its sixteen
// fields in the record's order, where its value came from or why it is
// unknown; a field whose rule said nothing (Source::unset) shows as such.
TEST_P(Machines, TraceNamesASourceOrAReasonForEveryField)
{
    static const char *const fields[] = {
        "name",        "vendor",         "model",          "serial", "disk_type", "inter_type", "rpm",    "sectors_num",
        "sector_size", "total_size_MiB", "partition_nums", "uuid",   "mounted",   "mount_path", "format", "part_type"};
    const std::string dir = machines_dir + "/" + GetParam();
    zu::test::UnpackedMachine machine(dir + "/" + zu::test::captures_in(dir).at(0));
    for (const std::string &name : zu::test::record_names(machine.root())) {
        SCOPED_TRACE(name);
        bool made = false;
        const auto lines = zu::test::trace_lines([&](const zu::zudiskinfo::RecordTrace &trace) {
            made = zu::zudiskinfo::make_record(machine.root(), name, machine.sources(), &trace).ok();
        });
        if (!made) {
            EXPECT_TRUE(lines.empty()) << "no record, no record's trace (the C boundary says why)";
            continue;
        }
        ASSERT_EQ(lines.size(), std::size(fields));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string &line = lines[i];
            const std::string prefix = "zudiskinfo: " + name + ": " + fields[i] + "=";
            EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            const std::size_t from = line.find(" from ", prefix.size());
            const std::size_t unknown = line.find(" unknown: ", prefix.size());
            EXPECT_TRUE((from != std::string::npos && line.size() > from + 6) ||
                        (unknown != std::string::npos && line.size() > unknown + 10))
                << line;
            EXPECT_EQ(line.find("no rule set it"), std::string::npos) << line;
        }
    }
}

// A capture is read through the library's path to the mount table, so one
// without the table there would read as a machine with nothing mounted: it
// is refused, whether it holds none or one at the path an older
// drivecapture wrote.
TEST(CaptureFormat, NoMountTableWhereTheLibraryReadsItIsRefused)
{
    const std::string line = "21 1 254:0 / / rw - ext4 /dev/vda rw\n";
    const struct {
        const char *what;
        void (*lay_out)(zu::test::FixtureTree &, const std::string &);
    } cases[] = {
        {"the older path", [](zu::test::FixtureTree &t, const std::string &l) { t.file("tree/proc/self/mountinfo", l); }},
        {"none", [](zu::test::FixtureTree &, const std::string &) {}},
        {"a directory", [](zu::test::FixtureTree &t, const std::string &) { t.dir("tree/proc/thread-self/mountinfo"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        zu::test::FixtureTree tree;
        tree.dir("tree/sys/block").file("tree/zu-capture/info", "format 1\n");
        c.lay_out(tree, line);
        const std::string tarball = tree.path("capture.tar.gz");
        ASSERT_EQ(std::system(("tar -czf '" + tarball + "' -C '" + tree.path("tree") + "' .").c_str()), 0);
        EXPECT_THROW(zu::test::UnpackedMachine machine(tarball), std::runtime_error);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMachine, Machines, ::testing::ValuesIn(zu::test::machine_names(machines_dir)),
                         [](const auto &param) { return zu::test::test_name(param.param); });

} // namespace
