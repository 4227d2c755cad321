// SPDX-License-Identifier: MIT
// hostprobe: the system's identity in six labelled lines.
//
// Each label goes to std::cout before its query is made, so that anything
// the library prints during the query (through std::cout or printf, which
// std::cout stays synchronised with) follows the label on its line. Each
// line is flushed at its end.
//
// A failed write does not stop the run: all six queries are still made, and
// then the first failure is reported on standard error with exit status 1.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "libzusysinfo.h"

namespace {

class Report {
public:
    template <typename Query>
    void row(const char *label, Query query)
    {
        std::cout << label;
        note_failure();
        const std::string value = query();
        std::cout.write(value.data(), static_cast<std::streamsize>(value.size()));
        std::cout << '\n' << std::flush;
        note_failure();
    }

    // The errno of the first failed write, 0 when every write went through.
    int finish()
    {
        if (error_ == 0 && (std::fflush(stdout) != 0 || std::ferror(stdout)))
            error_ = errno != 0 ? errno : EIO;
        return error_;
    }

private:
    // A failed write leaves its errno behind, and the stream in a failed
    // state that turns every later write into a no-op, so the first
    // failure is the one seen here.
    void note_failure()
    {
        if (error_ == 0 && !std::cout)
            error_ = errno != 0 ? errno : EIO;
        errno = 0;
    }

    int error_ = 0;
};

} // namespace

int main()
{
    Report report;
    report.row("Architecture: ", [] { return ZUV_SYSTEM::getSystemArchitecture(); });
    report.row("System Name: ", [] { return ZUV_SYSTEM::getSystemName(); });
    report.row("Kernel Version: ", [] { return ZUV_SYSTEM::getKernelVersion(); });
    report.row("System Version: ", [] { return ZUV_SYSTEM::getSystemVersion(false); });
    report.row("System Version (Verbose): ", [] { return ZUV_SYSTEM::getSystemVersion(true); });
    report.row("Serial Number: ", [] { return ZUV_SYSTEM::getSystemSerialNumber(); });

    if (const int error = report.finish(); error != 0) {
        std::fprintf(stderr, "hostprobe: write error: %s\n", std::strerror(error));
        return 1;
    }
    return 0;
}
