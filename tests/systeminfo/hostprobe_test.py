#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Tests of the shipped hostprobe and of the library it links.

  hostprobe_test.py --hostprobe BIN --library LIB --standin-dir DIR [unittest args]

StandinTest runs BIN with the stand-in libzusysinfo of DIR put first by
LD_LIBRARY_PATH; LiveTest runs it on this machine with the build's own LIB.
(What LIB exports and how BIN finds it is checked with the other binaries,
in tests/packaging.)
"""

import argparse
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# The queries in the order hostprobe must make them, as the stand-in logs them.
QUERIES = ["architecture", "name", "kernel", "version-short", "version-verbose", "serial"]

NORMAL = {
    "architecture.value": b"x86_64",
    "name.value": b"Stand-in OS",
    "kernel.value": b"9.9.9-test",
    "version-short.value": b"42",
    "version-verbose.value": b"Stand-in OS 42 (Test)",
    "serial.value": b"SN-0001",
}
NORMAL_OUTPUT = (
    b"Architecture: x86_64\n"
    b"System Name: Stand-in OS\n"
    b"Kernel Version: 9.9.9-test\n"
    b"System Version: 42\n"
    b"System Version (Verbose): Stand-in OS 42 (Test)\n"
    b"Serial Number: SN-0001\n"
)

PRINTING = dict(
    NORMAL,
    **{
        "name.printf": b"<printf>",
        "kernel.cout": b"<cout>",
        "serial.printf": b"[p]",
        "serial.cout": b"[c]",
    },
)
PRINTING_OUTPUT = (
    b"Architecture: x86_64\n"
    b"System Name: <printf>Stand-in OS\n"
    b"Kernel Version: <cout>9.9.9-test\n"
    b"System Version: 42\n"
    b"System Version (Verbose): Stand-in OS 42 (Test)\n"
    b"Serial Number: [p][c]SN-0001\n"
)

# name, stand-in script, command-line arguments, exact standard output
CASES = [
    ("normal run", NORMAL, [], NORMAL_OUTPUT),
    (
        "empty values",
        {},
        [],
        b"Architecture: \nSystem Name: \nKernel Version: \nSystem Version: \n"
        b"System Version (Verbose): \nSerial Number: \n",
    ),
    (
        "value holding a line feed",
        dict(NORMAL, **{"kernel.value": b"9.9.9\nsecond line"}),
        [],
        NORMAL_OUTPUT.replace(b"9.9.9-test\n", b"9.9.9\nsecond line\n"),
    ),
    (
        "value holding a NUL byte is written by its length",
        dict(NORMAL, **{"serial.value": b"SN\x00-0001"}),
        [],
        NORMAL_OUTPUT.replace(b"SN-0001", b"SN\x00-0001"),
    ),
    (
        "identical short and verbose versions",
        dict(NORMAL, **{"version-verbose.value": b"42"}),
        [],
        NORMAL_OUTPUT.replace(b"(Verbose): Stand-in OS 42 (Test)\n", b"(Verbose): 42\n"),
    ),
    ("text printed by a query follows its label", PRINTING, [], PRINTING_OUTPUT),
    ("arguments ignored", NORMAL, ["--help", "-v", "two words", ""], NORMAL_OUTPUT),
]


class Standin:
    """A scripted stand-in library run: its directory, and hostprobe run on it."""

    def __init__(self, script):
        self._tmp = tempfile.TemporaryDirectory(prefix="zu-standin-")
        self.dir = self._tmp.name
        for name, content in script.items():
            with open(os.path.join(self.dir, name), "wb") as f:
                f.write(content)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._tmp.cleanup()

    def run(self, args=(), stdout=subprocess.PIPE, wrap=(), env=None):
        run_env = dict(os.environ)
        run_env.update(env or {})
        run_env["LD_LIBRARY_PATH"] = os.pathsep.join(
            p for p in (ARGS.standin_dir, os.environ.get("LD_LIBRARY_PATH")) if p
        )
        run_env["ZU_STANDIN_DIR"] = self.dir
        return subprocess.run(
            [*wrap, ARGS.hostprobe, *args],
            stdin=subprocess.DEVNULL,
            stdout=stdout,
            stderr=subprocess.PIPE,
            env=run_env,
            timeout=120,
        )

    def calls(self):
        try:
            with open(os.path.join(self.dir, "calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []


class StandinTest(unittest.TestCase):
    def test_cases(self):
        for name, script, args, expected in CASES:
            with self.subTest(name), Standin(script) as standin:
                proc = standin.run(args)
                self.assertEqual(proc.stderr, b"")
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, expected)
                self.assertEqual(standin.calls(), QUERIES)

    def test_one_write_per_line_on_a_pipe(self):
        if not shutil.which("strace"):
            self.fail("strace is not installed (tools/setup.sh test installs it)")
        with Standin(PRINTING) as standin:
            trace = os.path.join(standin.dir, "trace")
            # LeakSanitizer cannot run under ptrace; the other cases check leaks.
            asan = os.environ.get("ASAN_OPTIONS", "")
            proc = standin.run(
                wrap=["strace", "-f", "-qq", "-e", "trace=write", "-xx", "-s", "65536", "-o", trace],
                env={"ASAN_OPTIONS": f"{asan}:detect_leaks=0" if asan else "detect_leaks=0"},
            )
            if proc.returncode != 0 and b"ptrace" in proc.stderr:
                self.skipTest("strace cannot trace here: " + proc.stderr.decode(errors="replace"))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stdout, PRINTING_OUTPUT)
            with open(trace) as f:
                text = f.read()
            writes = [
                bytes.fromhex(m.group(1).replace("\\x", ""))
                for m in re.finditer(r'^(?:\d+ +)?write\(1, "((?:\\x[0-9a-f]{2})*)", \d+\)', text, re.M)
            ]
            self.assertEqual(writes, PRINTING_OUTPUT.splitlines(keepends=True), text)

    def test_write_error_after_all_queries(self):
        with Standin(NORMAL) as standin, open("/dev/full", "wb") as full:
            proc = standin.run(stdout=full)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stderr, b"hostprobe: write error: No space left on device\n")
            self.assertEqual(standin.calls(), QUERIES)


class LiveTest(unittest.TestCase):
    def test_matches_uname_and_os_release(self):
        env = dict(os.environ)
        # The build's own library, even where a kit is installed in the
        # directory that hostprobe searches first.
        env["LD_LIBRARY_PATH"] = os.path.dirname(ARGS.library)
        proc = subprocess.run(
            [ARGS.hostprobe], stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=120
        )
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, b"")
        lines = proc.stdout.decode().split("\n")
        labels = [
            "Architecture: ",
            "System Name: ",
            "Kernel Version: ",
            "System Version: ",
            "System Version (Verbose): ",
            "Serial Number: ",
        ]
        self.assertEqual(len(lines), 7, proc.stdout)
        self.assertEqual(lines[6], "")
        values = []
        for label, line in zip(labels, lines):
            self.assertTrue(line.startswith(label), line)
            values.append(line[len(label):])
        arch, name, kernel, short, verbose, _serial = values

        def uname(flag):
            return subprocess.run(["uname", flag], capture_output=True, text=True, check=True).stdout.strip()

        self.assertEqual(arch, uname("-m"))
        self.assertEqual(kernel, uname("-r"))

        info = platform.freedesktop_os_release()
        self.assertEqual(name, info.get("NAME") or "Linux")
        keys = ["VERSION_ID", "IMAGE_VERSION", "BUILD_ID", "VERSION", "VERSION_CODENAME"]
        self.assertEqual(short, next((info[k] for k in keys if info.get(k)), ""))
        # Python fills in PRETTY_NAME="Linux" when the file has none.
        pretty = info.get("PRETTY_NAME")
        if pretty and pretty != "Linux":
            self.assertEqual(verbose, pretty)
        else:
            version = info.get("VERSION") or info.get("VERSION_ID")
            self.assertEqual(verbose, name + (" " + version if version else ""))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--hostprobe", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--standin-dir", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
