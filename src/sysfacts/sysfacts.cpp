// SPDX-License-Identifier: MIT
// sysfacts: the system's identity and every disk's record in one document,
// JSON (the default) or the Prometheus text format, written to standard
// output or to a file that is whole or not there.
//
// Everything is gathered, and every record released, before the first byte
// is written; the output is then written in one piece.

#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <variant>

#include "program_output.h"
#include "sysfacts/facts.h"
#include "sysfacts/json_form.h"
#include "sysfacts/prometheus_form.h"
#include "sysfacts/whole_file.h"

namespace {

using namespace zu::sysfacts;

const char program[] = "sysfacts";
const char usage[] = "usage: sysfacts [--format=json|prometheus] [--output=FILE]\n";
const char help[] = "The system's identity and every disk's record, as one JSON object (the default)\n"
                    "or in the Prometheus text format; see sysfacts(1).\n"
                    "  --format=FORMAT  json or prometheus\n"
                    "  --output=FILE    write FILE whole: a new file in its directory, renamed over it\n"
                    "  -h, --help       print this and exit\n";

int bad_arguments(const std::string &what)
{
    std::fprintf(stderr, "%s: %s\n%s", program, what.c_str(), usage);
    return 2;
}

int write_failed(const char *output, int error)
{
    if (output)
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program, output, std::strerror(error));
    else
        std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
    return 1;
}

struct Arguments {
    bool prometheus = false;
    const char *output = nullptr;
};

// The arguments, or the exit status of a run that ends here.
std::variant<Arguments, int> parse(int argc, char **argv)
{
    static const option options[] = {
        {"format", required_argument, nullptr, 'F'},
        {"output", required_argument, nullptr, 'o'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Arguments arguments;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+:h", options, nullptr)) != -1;) {
        switch (c) {
        case 'h': {
            const std::string text = std::string(usage) + help;
            if (auto written = write_all(STDOUT_FILENO, text); !written)
                return write_failed(nullptr, written.error());
            return 0;
        }
        case 'F':
            if (std::strcmp(optarg, "json") == 0 || std::strcmp(optarg, "prometheus") == 0)
                arguments.prometheus = optarg[0] == 'p';
            else
                return bad_arguments(std::string("--format takes json or prometheus, not \"") + optarg + "\"");
            break;
        case 'o':
            if (optarg[0] == '\0')
                return bad_arguments("--output needs a file name");
            if (std::strcmp(optarg, "-") == 0)
                return bad_arguments("--output names a file; without it the facts go to standard output");
            arguments.output = optarg;
            break;
        case ':':
            return bad_arguments(std::string(argv[optind - 1]) + " needs a value");
        default:
            return bad_arguments(std::string("unknown option ") +
                                 (optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1]));
        }
    }
    if (optind < argc)
        return bad_arguments(std::string("unexpected argument \"") + argv[optind] + "\"");
    return arguments;
}

int run(const Arguments &arguments)
{
    // Where the file goes is looked up before anything is gathered, and only then.
    std::optional<WholeFile> file;
    if (arguments.output) {
        auto at = WholeFile::at(arguments.output);
        if (!at)
            return write_failed(arguments.output, at.error());
        file.emplace(std::move(*at));
    }

    const SystemFacts system = gather_system();
    const auto disks = gather_disks(!arguments.prometheus);
    if (!disks)
        return report_no_list(program);
    const std::string text = arguments.prometheus ? prometheus_text(system, *disks) : json_document(system, *disks);

    const auto written = file ? file->replace_with(text) : write_all(STDOUT_FILENO, text);
    return written ? 0 : write_failed(arguments.output, written.error());
}

} // namespace

int main(int argc, char **argv)
{
    // Past a file size limit a write then fails (EFBIG) and is reported,
    // rather than ending the program with a new file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto parsed = parse(argc, argv);
    if (const int *status = std::get_if<int>(&parsed))
        return *status;
    try {
        return run(std::get<Arguments>(parsed));
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return 1;
    }
}
