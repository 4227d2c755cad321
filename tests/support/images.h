// SPDX-License-Identifier: MIT
#pragma once

// Tiny disk images made by the real tools (mkfs.ext4, mkfs.vfat, sfdisk) in
// a fixture tree, for probing without a block device.

#include <cstdlib>
#include <string>

#include "command_output.h"
#include "fixture_tree.h"

namespace zu::test {

// Runs a shell command quietly, finding programs as command_output() does;
// true when it exits with 0.
inline bool run_quietly(const std::string &command)
{
    return std::system(with_system_tools("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

inline bool have_image_tools()
{
    return run_quietly("command -v mkfs.ext4 && command -v mkfs.vfat && command -v sfdisk");
}

// A sparse file of `mib` MiB, then `command` with {} replaced by its path.
inline bool make_image(FixtureTree &tree, const std::string &name, unsigned mib, const std::string &command)
{
    tree.file(name, "");
    const std::string path = tree.path(name);
    if (!run_quietly("truncate -s " + std::to_string(mib) + "M '" + path + "'"))
        return false;
    std::string filled = command;
    for (std::size_t at; (at = filled.find("{}")) != std::string::npos;)
        filled.replace(at, 2, "'" + path + "'");
    return run_quietly(filled);
}

constexpr const char *ext4_uuid = "6e1f7f7e-3c3b-4a3e-9d6b-2f0a4c1d5e10";

inline bool make_ext4(FixtureTree &tree, const std::string &name)
{
    return make_image(tree, name, 8, std::string("mkfs.ext4 -q -F -U ") + ext4_uuid + " {}");
}

// The tables are written with sfdisk --no-tell-kernel: of an image there is
// nothing to tell, and sfdisk would sync(2) otherwise, which waits on every
// device of the machine, another program's stalled one too.

// dos: 1 primary Linux, 2 extended holding 5 (Linux) and 6 (RAID), 3 RAID.
inline bool make_mbr(FixtureTree &tree, const std::string &name)
{
    return make_image(tree, name, 16,
                      "printf 'label: dos\\nlabel-id: 0x1234abcd\\n"
                      "start=2048, size=2048, type=83\\n"
                      "start=4096, size=16384, type=5\\n"
                      "start=20480, size=2048, type=fd\\n"
                      "start=6144, size=2048, type=83\\n"
                      "start=10240, size=2048, type=fd\\n' | sfdisk -q --no-tell-kernel {}");
}

constexpr const char *gpt_label = "8f1c7f6a-0b6e-4c7b-9c55-3b2d1e0f9a87";

// gpt: 1 Linux file system, 2 Linux RAID.
inline bool make_gpt(FixtureTree &tree, const std::string &name)
{
    return make_image(tree, name, 16,
                      std::string("printf 'label: gpt\\nlabel-id: ") + gpt_label +
                          "\\nstart=2048, size=4096, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\\n"
                          "start=6144, size=4096, type=A19D880F-05FC-4D3B-A006-743F0F84911E\\n'"
                          " | sfdisk -q --no-tell-kernel {}");
}

// The disk GUID of the tables gpt_image.py writes.
constexpr const char *claimed_gpt_label = "3a6f0c1e-5b7d-4e2a-9c8b-1d2e3f405162";

// A sparse image of `bytes` whose GPT headers claim what `options` say
// (gpt_image.py: --primary ENTRIES,SIZE, --backup, --bad-crc, --no-pmbr,
// --sector, --partition START,END), the CRCs right unless told otherwise.
inline bool make_claimed_gpt(FixtureTree &tree, const std::string &name, unsigned long long bytes,
                             const std::string &options)
{
    tree.file(name, "");
    return run_quietly("python3 '" + std::string(ZU_GPT_IMAGE_WRITER) + "' '" + tree.path(name) + "' " +
                       std::to_string(bytes) + " " + options);
}

} // namespace zu::test
