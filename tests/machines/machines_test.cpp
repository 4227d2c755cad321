// SPDX-License-Identifier: MIT
// Every machine under tests/machines: its capture unpacked and read as a live
// machine would be (through the fixture root and the captured databases, no
// device probed), every disk and partition record compared with its expected
// file. A new directory with a capture, a `source` line and an `expected`
// file is a new case; no code is needed for it.

#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "captured_machine.h"
#include "fixture_signature_probe.h"
#include "fixture_tree.h"
#include "zu/disksources/mount_table.h"

namespace {

const std::string machines_dir = MACHINES_DIR;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A machine is a directory holding an expected file.
std::vector<std::string> machines()
{
    std::vector<std::string> names;
    for (const auto &name : entries(machines_dir))
        if (std::ifstream(machines_dir + "/" + name + "/expected"))
            names.push_back(name);
    return names;
}

class Machines : public ::testing::TestWithParam<std::string> {};

TEST_P(Machines, RecordsMatchTheExpectedFile)
{
    const std::string dir = machines_dir + "/" + GetParam();
    std::vector<std::string> captures;
    for (const auto &name : entries(dir))
        if (ends_with(name, ".tar.gz"))
            captures.push_back(name);
    ASSERT_EQ(captures.size(), 1u) << dir << " holds one capture (*.tar.gz)";
    std::string source = slurp(dir + "/source");
    EXPECT_FALSE(source.empty() || source == "\n") << dir << "/source says where the layout comes from";

    zu::test::FixtureTree tree;
    const std::string unpack = "tar -xzf '" + dir + "/" + captures[0] + "' -C '" + tree.root() + "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;
    auto root = zu::fs::Dir::open(tree.root());
    ASSERT_TRUE(root);
    auto udev = zu::test::captured_databases(*root);
    zu::test::FixtureSignatureProbe nothing_readable; // a capture holds no device contents
    auto mounts = zu::disksources::make_proc_mount_table(*root);
    EXPECT_EQ(zu::test::machine_records(*root, {udev, nothing_readable, *mounts}),
              slurp(dir + "/expected"));
}

INSTANTIATE_TEST_SUITE_P(Captured, Machines, ::testing::ValuesIn(machines()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                             std::string name = param.param;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
