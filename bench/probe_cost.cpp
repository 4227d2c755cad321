// SPDX-License-Identifier: MIT
// What one probe of an image costs, as a record's probe of a device makes
// it: the image's signatures and, as a partition's record reads it, the
// entry of partition 1 (starting at sector 2048) in its table. Prints the
// wall time, the bytes read (rchar of /proc/self/io) and the peak resident
// memory of the process, with the facts found:
//
//   probe_cost IMAGE
//
// For gpt_cost.sh. Not a test: ctest runs none of this.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "zu/disksources/signature_probe.h"
#include "zu/fs/dir.h"

namespace {

unsigned long long bytes_read()
{
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        unsigned long long value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: probe_cost IMAGE\n", stderr);
        return 2;
    }
    const std::string image = argv[1];
    const std::size_t slash = image.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : image.substr(0, slash + 1);
    auto root = zu::fs::Dir::open(dir);
    if (!root) {
        std::perror(dir.c_str());
        return 1;
    }
    const std::string name = image.substr(slash + 1);
    using zu::disksources::ProbedNodes;
    const unsigned long long before = bytes_read();
    const auto start = std::chrono::steady_clock::now();
    auto disk = zu::disksources::probe_signatures(*root, name, ProbedNodes::devices_and_images);
    auto entry = zu::disksources::probe_partition_entry(*root, name, ProbedNodes::devices_and_images, {1, 2048});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const unsigned long long read = bytes_read() - before;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f s, %llu bytes read, peak RSS %ld KiB; table %s, entry %s\n", seconds, read, usage.ru_maxrss,
                disk && disk->table_uuid ? disk->table_uuid->c_str() : "unknown",
                entry ? (entry->scheme + " " + entry->number).c_str() : "unknown");
    return 0;
}
