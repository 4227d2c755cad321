// SPDX-License-Identifier: MIT
#pragma once

// Runs a shell command for a test; its standard output when it exited with
// status 0, else nullopt. The command finds the administrator's programs
// (mkfs.*, sfdisk, losetup) where Debian installs them, /usr/sbin and /sbin,
// which a user's PATH does not name.

#include <cstdio>
#include <optional>
#include <string>

namespace zu::test {

// `command` with /usr/sbin and /sbin after the caller's PATH.
inline std::string with_system_tools(const std::string &command)
{
    return "PATH=\"${PATH:+$PATH:}/usr/sbin:/sbin\"; " + command;
}

inline std::optional<std::string> command_output(const std::string &command)
{
    FILE *pipe = ::popen(with_system_tools(command).c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    if (::pclose(pipe) != 0)
        return std::nullopt;
    return out;
}

} // namespace zu::test
