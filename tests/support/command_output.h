// SPDX-License-Identifier: MIT
#pragma once

// Runs a shell command for a test; its standard output when it exited with
// status 0, else nullopt.

#include <cstdio>
#include <optional>
#include <string>

namespace zu::test {

inline std::optional<std::string> command_output(const std::string &command)
{
    FILE *pipe = ::popen(command.c_str(), "r");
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
