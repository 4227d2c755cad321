// SPDX-License-Identifier: MIT
// A stand-in for libzusysinfo (same SONAME and ABI) that tests put ahead of
// the real library with LD_LIBRARY_PATH, to run the shipped hostprobe on
// values of their choosing.
//
// It is scripted by the directory named in ZU_STANDIN_DIR. For a query Q
// (architecture, name, kernel, version-short, version-verbose, serial):
//   Q.value   the bytes returned (empty when the file is missing)
//   Q.printf  text printed with printf during the query
//   Q.cout    text printed with std::cout during the query, after Q.printf
// Each query appends its name and a line feed to calls.log before it does
// anything else.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "libzusysinfo.h"

namespace {

std::string script_dir()
{
    const char *dir = std::getenv("ZU_STANDIN_DIR");
    if (!dir || !*dir) {
        std::fputs("stand-in libzusysinfo: ZU_STANDIN_DIR is not set\n", stderr);
        std::abort();
    }
    return dir;
}

std::optional<std::string> script_file(const std::string &name)
{
    std::ifstream in(script_dir() + "/" + name, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string query(const std::string &name)
{
    {
        std::ofstream log(script_dir() + "/calls.log", std::ios::binary | std::ios::app);
        log << name << '\n';
    }
    if (std::optional<std::string> text = script_file(name + ".printf"))
        std::printf("%s", text->c_str());
    if (std::optional<std::string> text = script_file(name + ".cout"))
        std::cout << *text;
    return script_file(name + ".value").value_or("");
}

} // namespace

namespace ZUV_SYSTEM {

std::string getSystemArchitecture()
{
    return query("architecture");
}
std::string getSystemName()
{
    return query("name");
}
std::string getKernelVersion()
{
    return query("kernel");
}
std::string getSystemVersion(bool verbose)
{
    return query(verbose ? "version-verbose" : "version-short");
}
std::string getSystemSerialNumber()
{
    return query("serial");
}

} // namespace ZUV_SYSTEM
