// SPDX-License-Identifier: MIT
// Every machine under tests/machines: its capture unpacked and read as a live
// machine would be (through the fixture root and the captured databases, no
// device probed), every disk and partition record compared with its expected
// file. A new directory with a capture, a `source` line and an `expected`
// file is a new case; no code is needed for it.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.h"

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

INSTANTIATE_TEST_SUITE_P(EveryMachine, Machines, ::testing::ValuesIn(zu::test::machine_names(machines_dir)),
                         [](const auto &param) { return zu::test::test_name(param.param); });

} // namespace
