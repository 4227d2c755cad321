// SPDX-License-Identifier: MIT
// drivescan and drivereport, the shipped binaries, run against the stand-in
// libzudiskinfo (same SONAME, put first with LD_LIBRARY_PATH): exact output,
// exit status, and the calls and releases the stand-in logged.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture_tree.h"

// Starts each program as a child process with a scripted library and compares what it leaves
// behind with expectations written out by hand or derived from the same data. A vector of Disk
// becomes script text in script_for, run_program passes that text to the child through a file
// named in its environment and gathers an Outcome, and expected_calls works out the log the same
// disks must produce. The tests cover a table of disk lists, a standard output that refuses
// writes, and a list call that fails. Every run builds its own FixtureTree, so scripts and logs
// are not shared between runs.
extern char **environ;

namespace {

// One list entry of a script: the name the list holds, whether its record is
// missing, and the record's fields as script lines.
struct Disk {
    std::string list_name;
    bool fails = false;
    // Whole script lines, each ending in a newline: script_for appends them as they are, and a
    // missing newline would join the next disk= to the last value.
    std::string fields = {};
};

struct Outcome {
    // `out` stays empty when the caller sent standard output elsewhere, and `log` is empty when
    // the child made no library call.
    std::string out, err, log;
    int status = -1; // exit status, or 128 + signal
};

// A file that cannot be opened reads as an empty string, so a log that was never created compares
// equal to "".
std::string read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string script_for(const std::vector<Disk> &disks)
{
    std::string script;
    for (const Disk &disk : disks) {
        script += "disk=" + disk.list_name + "\n";
        if (disk.fails)
            script += "record=null\n";
        // Fields are written for a failing disk too: the table uses this to give a missing record
        // a name that must not appear in the output.
        script += disk.fields;
    }
    return script;
}

// Runs `program` on `script`; standard output goes to `stdout_path`, or to a
// file of the run that is read back when it is empty.
Outcome run_program(const std::string &program, const std::string &script, const std::vector<std::string> &args = {},
                    const std::string &stdout_path = "")
{
    zu::test::FixtureTree tree;
    tree.file("script", script);
    const std::string out_path = stdout_path.empty() ? tree.path("out") : stdout_path;

    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        // rfind with position 0 matches only at the start, so this drops inherited settings of the
        // variables added below. Left in, they would stand first in the environment, where getenv
        // commonly finds them before the new ones.
        if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0 && entry.rfind("ZU_STANDIN_", 0) != 0)
            env_strings.push_back(entry);
    }
    env_strings.push_back("LD_LIBRARY_PATH=" STANDIN_DIR);
    env_strings.push_back("ZU_STANDIN_SCRIPT=" + tree.path("script"));
    env_strings.push_back("ZU_STANDIN_LOG=" + tree.path("log"));

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    // These hold pointers into the strings above, so neither string vector may change from here
    // until the spawn has returned.
    std::vector<char *> argv, envp;
    for (std::string &s : argv_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string &s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is at end of file from the start, so a child that reads it cannot wait on the
    // terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, tree.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // The program is taken as a path, with no search of PATH. A failure comes back as the return
    // value, not in errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    Outcome result;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program;
        // The status is still -1 here, so the caller's status checks fail as well.
        return result;
    }
    int status = 0;
    // The files are read only after the child has ended, when its output and log are complete.
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A path given by the caller is not read back: /dev/full yields zero bytes without end, so
    // reading it would never finish.
    if (stdout_path.empty())
        result.out = read_all(out_path);
    result.err = read_all(tree.path("err"));
    result.log = read_all(tree.path("log"));
    return result;
}

// The calls a correct walk makes: the list once; for drivereport, each entry's
// record asked for in list order and released before the next request; the
// list released last. drivescan asks for no details.
std::string expected_calls(const std::vector<Disk> &disks, bool asks_details)
{
    // For two disks, the second failing, with details asked for: "get_disklist -> 2 names",
    // "get_diskinfo 0 -> record", "free_diskinfo 0", "get_diskinfo 1 -> NULL", "free_disklist".
    std::string log = "get_disklist -> " + std::to_string(disks.size()) + " names\n";
    for (std::size_t i = 0; asks_details && i < disks.size(); ++i) {
        const std::string index = std::to_string(i);
        if (disks[i].fails)
            log += "get_diskinfo " + index + " -> NULL\n";
        else
            log += "get_diskinfo " + index + " -> record\nfree_diskinfo " + index + "\n";
    }
    return log + "free_disklist\n";
}

struct Case {
    const char *title;
    std::vector<Disk> disks;
    std::vector<std::string> args;
    std::string scan_out;
    std::string report_out;
};

const Disk sata{"sda", false,
                "sectors=976773168\nsector_size=512\nsize_mib=476940.4\n"
                "model=Samsung SSD 860 EVO 500GB\nserial=S3Z9NB0K123456A\npartitions=3\n"};
const Disk nvme{"nvme0n1", false,
                "sectors=244190646\nsector_size=4096\nsize_mib=953869.7\n"
                "model=WD Blue SN570 1TB\nserial=22023F801234\npartitions=0\n"};
// The size is stored as a float, whose steps are 1/32 at this magnitude: 476940.4 becomes 476940 +
// 13/32 = 476940.40625, printed with six decimals.
const char sata_block[] = "---------------sda------------------\n"
                          "Disk Sectors:\t976773168\n"
                          "Disk Sector Size:\t512\n"
                          "Disk Size:\t476940.406250 MiB\n"
                          "Disk Model:\tSamsung SSD 860 EVO 500GB\n"
                          "Disk Serial:\tS3Z9NB0K123456A\n"
                          "Disk Partition Number:\t3\n";
// Above 524288 the float steps are 1/16, so 953869.7 becomes 953869 + 11/16 = 953869.6875.
const char nvme_block[] = "---------------nvme0n1------------------\n"
                          "Disk Sectors:\t244190646\n"
                          "Disk Sector Size:\t4096\n"
                          "Disk Size:\t953869.687500 MiB\n"
                          "Disk Model:\tWD Blue SN570 1TB\n"
                          "Disk Serial:\t22023F801234\n"
                          "Disk Partition Number:\t0\n";

const std::vector<Case> &cases()
{
    // A model or serial without a line in the fields is NULL and prints as "None", while "model="
    // gives an empty string and prints nothing after the tab. Text such as "50%s %d" must come out
    // unchanged, which fails if a program uses it as a format. A record with an empty name makes
    // the two runs of dashes in the heading meet.
    static const std::vector<Case> table{
        {"normal blocks", {sata, nvme}, {}, "sda\nnvme0n1\n", std::string(sata_block) + nvme_block},
        {"a missing record between good ones",
         {sata, {"sdb", true}, nvme},
         {},
         "sda\nsdb\nnvme0n1\n",
         std::string(sata_block) + "[sdb]Get disk info error.\n" + nvme_block},
        {"every record missing",
         {{"sda", true}, {"vda", true}},
         {},
         "sda\nvda\n",
         "[sda]Get disk info error.\n[vda]Get disk info error.\n"},
        {"empty list", {}, {}, "", ""},
        {"model and serial NULL, empty, or holding format text",
         {{"vda", false, "sectors=2048\nsector_size=512\nsize_mib=1\npartitions=1\n"},
          {"vdb", false, "model=\nserial=\n"},
          {"vdc", false, "model=50%s %d\nserial=  WD-WX11A  \n"}},
         {},
         "vda\nvdb\nvdc\n",
         "---------------vda------------------\n"
         "Disk Sectors:\t2048\nDisk Sector Size:\t512\nDisk Size:\t1.000000 MiB\n"
         "Disk Model:\tNone\nDisk Serial:\tNone\nDisk Partition Number:\t1\n"
         "---------------vdb------------------\n"
         "Disk Sectors:\t0\nDisk Sector Size:\t0\nDisk Size:\t0.000000 MiB\n"
         "Disk Model:\t\nDisk Serial:\t\nDisk Partition Number:\t0\n"
         "---------------vdc------------------\n"
         "Disk Sectors:\t0\nDisk Sector Size:\t0\nDisk Size:\t0.000000 MiB\n"
         "Disk Model:\t50%s %d\nDisk Serial:\t  WD-WX11A  \nDisk Partition Number:\t0\n"},
        {"size 0 and the float nearest 100.7, sector counts above 2^32",
         {{"sdb", false, "size_mib=0\nsectors=7814037168\nsector_size=512\n"},
          {"sdc", false,
           "size_mib=100.7\nsectors=18446744073709551615\nsector_size=4294967295\n"
           "partitions=4294967295\n"}},
         {},
         "sdb\nsdc\n",
         "---------------sdb------------------\n"
         "Disk Sectors:\t7814037168\nDisk Sector Size:\t512\nDisk Size:\t0.000000 MiB\n"
         "Disk Model:\tNone\nDisk Serial:\tNone\nDisk Partition Number:\t0\n"
         "---------------sdc------------------\n"
         "Disk Sectors:\t18446744073709551615\nDisk Sector Size:\t4294967295\n"
         "Disk Size:\t100.699997 MiB\n"
         "Disk Model:\tNone\nDisk Serial:\tNone\nDisk Partition Number:\t4294967295\n"},
        {"record name differing from the list name",
         {{"sda", false, "name=disk-by-record\n"}, {"sdb", true, "name=never-shown\n"}},
         {},
         "sda\nsdb\n",
         "---------------disk-by-record------------------\n"
         "Disk Sectors:\t0\nDisk Sector Size:\t0\nDisk Size:\t0.000000 MiB\n"
         "Disk Model:\tNone\nDisk Serial:\tNone\nDisk Partition Number:\t0\n"
         "[sdb]Get disk info error.\n"},
        {"empty and repeated names",
         {{"", true}, {"sda", true}, {"sda", true}, {"", false}},
         {},
         "\nsda\nsda\n\n",
         "[]Get disk info error.\n[sda]Get disk info error.\n[sda]Get disk info error.\n"
         "---------------------------------\n"
         "Disk Sectors:\t0\nDisk Sector Size:\t0\nDisk Size:\t0.000000 MiB\n"
         "Disk Model:\tNone\nDisk Serial:\tNone\nDisk Partition Number:\t0\n"},
        {"arguments ignored",
         {sata, {"sdb", true}},
         {"--help", "sdb", "-v", ""},
         "sda\nsdb\n",
         std::string(sata_block) + "[sdb]Get disk info error.\n"},
    };
    return table;
}

TEST(DiskPrograms, TableOfCases)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.title);
        const std::string script = script_for(c.disks);

        Outcome scan = run_program(DRIVESCAN, script, c.args);
        EXPECT_EQ(scan.out, c.scan_out);
        EXPECT_EQ(scan.err, "");
        EXPECT_EQ(scan.status, 0);
        // With false the expected log holds the list call and its release alone, so any record
        // drivescan asked for would show as an extra line.
        EXPECT_EQ(scan.log, expected_calls(c.disks, false));

        Outcome report = run_program(DRIVEREPORT, script, c.args);
        EXPECT_EQ(report.out, c.report_out);
        EXPECT_EQ(report.err, "");
        EXPECT_EQ(report.status, 0);
        EXPECT_EQ(report.log, expected_calls(c.disks, true));
    }
}

// A full device fails every write, but a short output only fails at the final
// flush, a long one already in the walk; either way the walk and every release
// complete and the failure is reported.
TEST(DiskPrograms, WriteErrorIsReportedAfterTheWholeWalk)
{
    std::vector<Disk> many;
    // Entries 3, 10, 17 and so on have no record, 43 of the 300; the rest are copies of sata, all
    // named sda. drivereport then writes about 50 KB, more than a usual stdio buffer holds, so its
    // writes begin to fail before the walk ends.
    for (int i = 0; i < 300; ++i)
        many.push_back(i % 7 == 3 ? Disk{"sd" + std::to_string(i), true} : sata);
    const std::vector<Disk> few{sata, {"sdb", true}, nvme};

    for (const std::vector<Disk> &disks : {few, many}) {
        SCOPED_TRACE(disks.size());
        const std::string script = script_for(disks);

        Outcome scan = run_program(DRIVESCAN, script, {}, "/dev/full");
        EXPECT_EQ(scan.err, "drivescan: write error: No space left on device\n");
        EXPECT_EQ(scan.status, 1);
        // The log goes to a file of its own, so it still shows the complete walk although nothing
        // reached standard output.
        EXPECT_EQ(scan.log, expected_calls(disks, false));

        Outcome report = run_program(DRIVEREPORT, script, {}, "/dev/full");
        EXPECT_EQ(report.err, "drivereport: write error: No space left on device\n");
        EXPECT_EQ(report.status, 1);
        EXPECT_EQ(report.log, expected_calls(disks, true));
    }
}

// ENOENT is the library's "no /sys/block": said so, since the bare reason
// tells a user nothing of what is missing.
TEST(DiskPrograms, NoListIsReportedNotWalked)
{
    // The script takes errno as a number: on Linux 13 is EACCES and 2 is ENOENT, and only the
    // second gets the hint about sysfs.
    const struct {
        const char *script, *reason;
    } failures[] = {
        {"list_errno=13\n", "Permission denied"},
        {"list_errno=2\n", "No such file or directory (no /sys/block: is sysfs mounted on /sys?)"},
    };
    for (const char *program : {DRIVESCAN, DRIVEREPORT}) {
        for (const auto &failure : failures) {
            SCOPED_TRACE(std::string(program) + " " + failure.script);
            // The messages begin with the bare program name. For a path without a slash rfind
            // gives npos, and npos + 1 wraps to 0, which keeps the whole string.
            const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
            Outcome r = run_program(program, failure.script);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, name + ": cannot list disks: " + failure.reason + "\n");
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.log, "get_disklist -> NULL\n");
        }
    }
}

} // namespace
