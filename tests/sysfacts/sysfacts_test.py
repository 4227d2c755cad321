#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""sysfacts, the shipped binary, on the stand-in disk and system libraries
(put first with LD_LIBRARY_PATH) and a /sys/block of the test's own, bound
over the real one in a private mount namespace:

  sysfacts_test.py --sysfacts BIN --disk-standin DIR --system-standin DIR
                   --expected DIR [unittest args]

Each machine's output is compared byte for byte with its expected file in
DIR (NAME.json, NAME.prom), then read back by strict parsers, and by
promtool where it is installed, and every value compared with the bytes the
libraries gave. Then the arguments, the failures and --output.
"""

import argparse
import ctypes
import errno
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from dataclasses import dataclass, field
from pathlib import Path

import sysfacts_formats as formats

ARGS = None
QUERIES = ["architecture", "name", "kernel", "version-short", "version-verbose", "serial"]
SYSTEM_KEYS = ["architecture", "system_name", "kernel_version", "system_version", "system_version_verbose",
               "serial_number"]
STRINGS = ["vendor", "model", "serial", "uuid", "mount_path"]


@dataclass
class Device:
    """A list entry or a partition, and what the stand-in gives for it: a
    record of these script fields (bytes values; the name is the entry's
    unless given), or none, with this errno."""
    name: bytes
    record: dict = None
    errno: int = 0
    number: int = 0  # a partition's number, in the fixture's sysfs


@dataclass
class Disk(Device):
    # Its partitions as the fixture's /sys/block holds them; None: no
    # directory there at all.
    partitions: list = field(default_factory=list)


@dataclass
class Machine:
    system: dict  # stand-in query -> bytes
    disks: list
    list_errno: int = 0


def script_value(value):
    """value as the disk stand-in reads it: \\xHH for what a line cannot hold."""
    return b"".join(b"\\\\" if b == 0x5C else bytes([b]) if 0x20 <= b < 0x7F else b"\\x%02x" % b
                    for b in value)


def script_of(machine):
    lines = [b"list_errno=%d" % machine.list_errno] if machine.list_errno else []
    entries = [(b"disk", d) for d in machine.disks]
    entries += [(b"part", p) for d in machine.disks for p in (d.partitions or [])]
    for kind, device in entries:
        lines.append(kind + b"=" + script_value(device.name))
        if device.record is None:
            lines += [b"record=null", b"errno=%d" % device.errno]
        else:
            lines += [key.encode() + b"=" + script_value(value) for key, value in device.record.items()]
    return b"".join(line + b"\n" for line in lines)


def namespace():
    """The command that runs one in a mount namespace of its own, or None."""
    command = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        command.insert(1, "--map-root-user")
    try:
        ok = subprocess.run(command + ["true"], capture_output=True).returncode == 0
    except FileNotFoundError:
        ok = False
    return command if ok else None


NAMESPACE = None


class Run:
    """A machine set up for the stand-ins: their scripts, the fixture
    /sys/block, and sysfacts run on them."""

    def __init__(self, machine):
        self._tmp = tempfile.TemporaryDirectory(prefix="zu-sysfacts-")
        self.dir = Path(self._tmp.name)
        self.machine = machine
        (self.dir / "script").write_bytes(script_of(machine))
        system = self.dir / "system"
        system.mkdir()
        for query, value in machine.system.items():
            (system / f"{query}.value").write_bytes(value)
        block = os.fsencode(self.dir / "block")
        os.mkdir(block)
        for disk in machine.disks:
            if disk.partitions is None:
                continue
            os.mkdir(os.path.join(block, disk.name))
            for part in disk.partitions:
                os.mkdir(os.path.join(block, disk.name, part.name))
                with open(os.path.join(block, disk.name, part.name, b"partition"), "wb") as f:
                    f.write(b"%d\n" % part.number)
        for path in (self.dir, *self.dir.rglob("*")):
            path.chmod(0o755 if path.is_dir() else 0o644)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._tmp.cleanup()

    def run(self, *args, stdout=subprocess.PIPE, wrap=(), env=None, preexec_fn=None, cwd=None, copied=False):
        """sysfacts with ARGS; `copied` runs a copy of it and of the
        stand-ins in this run's directory, for a user who may not enter
        the build tree (a checkout in a directory of mode 0700)."""
        program, libraries = ARGS.sysfacts, f"{ARGS.disk_standin}:{ARGS.system_standin}"
        if copied:
            program, libraries = self._copies()
        run_env = dict(os.environ, **(env or {}))
        run_env["LD_LIBRARY_PATH"] = libraries
        run_env["ZU_STANDIN_SCRIPT"] = str(self.dir / "script")
        run_env["ZU_STANDIN_LOG"] = str(self.dir / "disk.log")
        run_env["ZU_STANDIN_DIR"] = str(self.dir / "system")
        inner = 'mount --bind "$1" /sys/block && shift && exec "$@"'
        return subprocess.run(
            [*NAMESPACE, "sh", "-c", inner, "-", self.dir / "block", *wrap, program, *args],
            stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.PIPE, env=run_env,
            preexec_fn=preexec_fn, cwd=cwd, timeout=120)

    def _copies(self):
        where = self.dir / "copied"
        if not where.exists():
            where.mkdir(mode=0o755)
            shutil.copy(ARGS.sysfacts, where)
            for standin in (ARGS.disk_standin, ARGS.system_standin):
                for library in Path(standin).glob("lib*.so*"):
                    shutil.copy(library, where, follow_symlinks=True)
            for path in where.iterdir():
                path.chmod(0o755)
        return where / Path(ARGS.sysfacts).name, str(where)

    def disk_calls(self):
        path = self.dir / "disk.log"
        return path.read_bytes().decode(errors="replace").splitlines() if path.exists() else []

    def system_calls(self):
        path = self.dir / "system" / "calls.log"
        return path.read_text().splitlines() if path.exists() else []

    def expected_disk_calls(self, partitions=True):
        """A walk in list order, each record released before the next is
        asked for, its partitions' (JSON only) after it, the list last."""
        log = [f"get_disklist -> {len(self.machine.disks)} names"]
        for i, disk in enumerate(self.machine.disks):
            if disk.record is None:
                log.append(f"get_diskinfo {i} -> NULL")
                continue
            log += [f"get_diskinfo {i} -> record", f"free_diskinfo {i}"]
            for part in (disk.partitions or []) if partitions else []:
                which = f"part {part.name.decode(errors='replace')}"
                log += ([f"get_diskinfo {which} -> NULL"] if part.record is None else
                        [f"get_diskinfo {which} -> record", f"free_diskinfo {which}"])
        return log + ["free_disklist"]


# --- the machines ------------------------------------------------------------

DEBIAN = {
    "architecture": b"x86_64", "name": b"Debian GNU/Linux", "kernel": b"6.1.0-18-amd64",
    "version-short": b"12", "version-verbose": b"Debian GNU/Linux 12 (bookworm)", "serial": b"PF2ABCDE",
}

# A desktop: a SATA SSD with an EFI and a root partition, a mounted hard
# disk, an NVMe disk with one partition of another file system, and a disk
# gone since it was listed.
DESKTOP = Machine(DEBIAN, [
    Disk(b"sda", {"vendor": b"ATA", "model": b"Samsung SSD 860 EVO 500GB", "serial": b"S3Z9NB0K123456A",
                  "disk_type": b"1", "inter_type": b"2", "sectors": b"976773168", "sector_size": b"512",
                  "size_mib": b"476940.4", "partitions": b"2", "uuid": b"5a17c0de-0b6e-4c7b-9c55-3b2d1e0f9a87",
                  "format": b"8", "part_type": b"0"},
         partitions=[
             Device(b"sda1", {"vendor": b"ATA", "model": b"Samsung SSD 860 EVO 500GB",
                              "serial": b"S3Z9NB0K123456A", "disk_type": b"1", "inter_type": b"2",
                              "sectors": b"1048576", "sector_size": b"512", "size_mib": b"512",
                              "uuid": b"7A3B-1C2D", "mounted": b"1", "mount_path": b"/boot/efi",
                              "format": b"2", "part_type": b"1"}, number=1),
             Device(b"sda2", {"vendor": b"ATA", "model": b"Samsung SSD 860 EVO 500GB",
                              "serial": b"S3Z9NB0K123456A", "disk_type": b"1", "inter_type": b"2",
                              "sectors": b"975722496", "sector_size": b"512", "size_mib": b"476427.0",
                              "uuid": b"6e1f7f7e-3c3b-4a3e-9d6b-2f0a4c1d5e10", "mounted": b"1",
                              "mount_path": b"/", "format": b"7", "part_type": b"1"}, number=2)]),
    Disk(b"sdb", {"vendor": b"ATA", "model": b"WDC WD40EFRX-68N32N0", "serial": b"WD-WCC7K1234567",
                  "disk_type": b"0", "inter_type": b"2", "rpm": b"5400", "sectors": b"7814037168",
                  "sector_size": b"512", "size_mib": b"3815447.8", "uuid": b"3b0b2f8e-7c59-4d1e-9a61-0c5e2d7f4a11",
                  "mounted": b"1", "mount_path": b"/srv/data", "format": b"7", "part_type": b"0"}),
    Disk(b"nvme0n1", {"vendor": b"Sandisk Corp", "model": b"WD Blue SN570 1TB", "serial": b"22023F801234",
                      "disk_type": b"1", "inter_type": b"6", "sectors": b"244190646", "sector_size": b"4096",
                      "size_mib": b"953869.7", "partitions": b"1", "uuid": b"8f1c7f6a-0b6e-4c7b-9c55-3b2d1e0f9a87",
                      "format": b"8", "part_type": b"0"},
         partitions=[Device(b"nvme0n1p1", {"vendor": b"Sandisk Corp", "model": b"WD Blue SN570 1TB",
                                           "serial": b"22023F801234", "disk_type": b"1", "inter_type": b"6",
                                           "sectors": b"244190390", "sector_size": b"4096",
                                           "size_mib": b"953868.7", "format": b"0", "part_type": b"1"},
                             number=1)]),
    Disk(b"sdc", None, errno.ENOENT),
])

# Bytes no text format holds as they are, in every string the libraries
# give; NULLs; values no enumerator has; numbers at their ends; every way a
# record can be missing, for a disk and for a partition; a size whose
# shortest decimal has no fraction (1e+05); and a disk the
# kernel's list of partitions knows nothing of.
PATH = b"/mnt/t\x1b]0;owned\x07\nnext \"quoted\" back\\slash \\x41 \xff end \xc2\x9b caf\xc3\xa9"
HOSTILE = Machine({
    "architecture": b"x86_64", "name": b"Evil\x1b]0;owned\x07 OS", "kernel": b"6.1\nsecond line",
    "version-short": b"", "version-verbose": b"caf\xe9 \"1\" \\ 2", "serial": b"SN\x00-0001\x7f",
}, [
    Disk(b"loop0", {"name": b"loop0", "serial": b"ser\"ial\\ \x1b[31m", "model": b"", "mount_path": PATH,
                    "mounted": b"1", "disk_type": b"17", "inter_type": b"99", "format": b"42",
                    "part_type": b"7", "rpm": b"4294967295", "sectors": b"18446744073709551615",
                    "sector_size": b"4294967295", "size_mib": b"1e38", "partitions": b"4294967295"}),
    Disk(b"sd\xffa", {"vendor": b"V\xe9ndor", "size_mib": b"100.7", "mounted": b"-1", "partitions": b"2"},
         partitions=[Device(b"sd\xffa1", {"mount_path": b"/mnt/\xff", "mounted": b"1", "size_mib": b"100000"},
                            number=1),
                     Device(b"sd\xffa2", None, errno.EAGAIN, number=2)]),
    Disk(b"md_\x1b[2J", {"size_mib": b"nan", "uuid": b"\"}\n{"}, partitions=None),
    Disk(b"", {"size_mib": b"-0"}, partitions=None),
    Disk(b"sdd", None, errno.EAGAIN),
    Disk(b"sde", None, errno.EINVAL),
    Disk(b"sdf", None, errno.ENOMEM),
    Disk(b"sdg", None, errno.EIO),
    Disk(b"sdh", None, errno.EACCES),
    Disk(b"sdi", None, 0),
])

EMPTY = Machine(DEBIAN, [])

MACHINES = {"desktop": DESKTOP, "hostile": HOSTILE, "empty": EMPTY}


def float32(text):
    """The float the stand-in stores for a size (strtof), as the Python
    float that holds it exactly; None for NaN, which JSON cannot hold."""
    value = struct.unpack("f", struct.pack("f", float(text)))[0]
    return None if value != value else value


class StandinTest(unittest.TestCase):
    def setUp(self):
        if NAMESPACE is None:
            self.skipTest("no mount namespace here (unshare --mount, as root or in a user namespace), "
                          "so no /sys/block of the test's own")

    def test_golden_output_read_back(self):
        for name, machine in MACHINES.items():
            for form, suffix in ((["--format=json"], "json"), ([], "json"), (["--format=prometheus"], "prom")):
                with self.subTest(name, form=form), Run(machine) as run:
                    proc = run.run(*form)
                    self.assertEqual(proc.stderr, b"")
                    self.assertEqual(proc.returncode, 0)
                    expected = Path(ARGS.expected) / f"{name}.{suffix}"
                    self.assertEqual(proc.stdout, expected.read_bytes(), f"{expected} differs")
                    self.assertEqual(run.disk_calls(), run.expected_disk_calls(partitions=suffix == "json"))
                    self.assertEqual(run.system_calls(), QUERIES)
                    if suffix == "json":
                        self.check_json(machine, proc.stdout)
                    else:
                        self.check_prometheus(machine, proc.stdout)

    def check_json(self, machine, output):
        document = formats.read_json(output)
        self.assertEqual(list(document), ["system", "disks"])
        self.assertEqual(list(document["system"]), SYSTEM_KEYS)
        for key, query in zip(SYSTEM_KEYS, QUERIES):
            self.assertEqual(formats.text_bytes(document["system"][key]), machine.system.get(query, b""), key)
        self.assertEqual(len(document["disks"]), len(machine.disks))
        for disk, got in zip(machine.disks, document["disks"]):
            self.check_device(disk, got)
            if disk.record is not None:
                if disk.partitions is None:
                    self.assertIsNone(got["partitions"])
                else:
                    self.assertEqual(len(got["partitions"]), len(disk.partitions))
                    for part, got_part in zip(disk.partitions, got["partitions"]):
                        self.check_device(part, got_part)
                        self.assertNotIn("partitions", got_part)

    def check_device(self, device, got):
        """A disk or partition object against what the stand-in gave."""
        if device.record is None:
            self.assertEqual(list(got), ["name", "error", "error_message"])
            self.assertEqual(formats.text_bytes(got["name"]), device.name)
            self.assertEqual(got["error"], errno.errorcode.get(device.errno, "unknown"))
            return
        record = device.record
        self.assertEqual(formats.text_bytes(got["name"]), record.get("name", device.name))
        for key in STRINGS:
            self.assertEqual(formats.text_bytes(got[key]), record.get(key), key)
        for key, number in (("sectors_num", "sectors"), ("sector_size", "sector_size"), ("rpm", "rpm"),
                            ("partition_nums", "partitions"), ("mounted", "mounted")):
            self.assertEqual(got[key], int(record.get(number, b"0")), key)
        size = got["total_size_MiB"]
        self.assertEqual(size, float32(record.get("size_mib", b"0")))
        if size is not None:
            self.assertIsInstance(size, float)
            self.assertEqual(struct.pack("f", size), struct.pack("f", float(record.get("size_mib", b"0"))),
                             "read as a float, the size is the record's")

    def check_prometheus(self, machine, output):
        families = formats.read_prometheus(output)
        complaints = formats.promtool_check(output)
        if complaints is not None:
            self.assertEqual(complaints, "", "promtool check metrics")
        (system, value), = families["zusdk_system_info"]["samples"]
        self.assertEqual(value, "1")
        self.assertEqual(list(system), SYSTEM_KEYS)
        for key, query in zip(SYSTEM_KEYS, QUERIES):
            self.assertEqual(formats.label_bytes(system[key]), machine.system.get(query, b""), key)

        described = [d for d in machine.disks if d.record is not None]
        for family in ("zusdk_disk_info", "zusdk_disk_size_bytes", "zusdk_disk_sector_size_bytes",
                       "zusdk_disk_partitions", "zusdk_disk_rotation_rate_rpm", "zusdk_disk_mounted"):
            samples = families[family]["samples"]
            self.assertEqual([formats.label_bytes(labels["disk"]) for labels, _ in samples],
                             [d.name for d in described], family)
        for disk, (labels, value) in zip(described, families["zusdk_disk_info"]["samples"]):
            self.assertEqual(value, "1")
            self.assertEqual(list(labels), ["disk", "vendor", "model", "serial", "disk_type", "interface",
                                            "format", "part_type", "uuid"])
            for key in ("vendor", "model", "serial", "uuid"):
                self.assertEqual(formats.label_bytes(labels[key]), disk.record.get(key, b""), key)
        for disk, (labels, value) in zip(described, families["zusdk_disk_size_bytes"]["samples"]):
            self.assertEqual(int(value), int(disk.record.get("sectors", b"0"))
                             * int(disk.record.get("sector_size", b"0")))
        for disk, (labels, value) in zip(described, families["zusdk_disk_mounted"]["samples"]):
            self.assertEqual(formats.label_bytes(labels["mount_path"]), disk.record.get("mount_path", b""))
            self.assertEqual(int(value), int(disk.record.get("mounted", b"0")))
        failed = [d for d in machine.disks if d.record is None]
        self.assertEqual([(formats.label_bytes(labels["disk"]), labels["error"], value)
                          for labels, value in families["zusdk_disk_record_error"]["samples"]],
                         [(d.name, errno.errorcode.get(d.errno, "unknown"), "1") for d in failed])

    def test_arguments(self):
        usage = b"usage: sysfacts [--format=json|prometheus] [--output=FILE]\n"
        cases = [
            # arguments, status, standard error (after "sysfacts: ", then the usage line)
            (["--format=xml"], 2, b'--format takes json or prometheus, not "xml"\n'),
            (["--format"], 2, b"--format needs a value\n"),
            (["--output="], 2, b"--output needs a file name\n"),
            (["--output=-"], 2, b"--output names a file; without it the facts go to standard output\n"),
            (["--bogus"], 2, b"unknown option --bogus\n"),
            (["-x"], 2, b"unknown option -x\n"),
            (["disks"], 2, b'unexpected argument "disks"\n'),
            (["--format=json", "--", "x"], 2, b'unexpected argument "x"\n'),
        ]
        for args, status, err in cases:
            with self.subTest(args), Run(DESKTOP) as run:
                proc = run.run(*args)
                self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (status, b"", b"sysfacts: " + err + usage))
                self.assertEqual((run.disk_calls(), run.system_calls()), ([], []), "nothing is asked for")
        for args in (["--help"], ["-h"], ["--format=json", "--help", "--bogus"]):
            with self.subTest(args), Run(DESKTOP) as run:
                proc = run.run(*args)
                self.assertEqual((proc.returncode, proc.stderr), (0, b""))
                self.assertTrue(proc.stdout.startswith(usage), proc.stdout)
                self.assertEqual(run.disk_calls(), [])
        # The last --format given counts.
        with Run(EMPTY) as run:
            proc = run.run("--format=json", "--format=prometheus")
            self.assertEqual(proc.stdout, (Path(ARGS.expected) / "empty.prom").read_bytes())

    def test_failures(self):
        # No list: said as the other programs say it, nothing written.
        for list_errno, reason in ((errno.EACCES, b"Permission denied"),
                                   (errno.ENOENT, b"No such file or directory (no /sys/block: is sysfs "
                                                  b"mounted on /sys?)")):
            with self.subTest(list_errno=list_errno), Run(Machine(DEBIAN, [], list_errno)) as run:
                proc = run.run()
                self.assertEqual((proc.returncode, proc.stdout), (1, b""))
                self.assertEqual(proc.stderr, b"sysfacts: cannot list disks: " + reason + b"\n")
                self.assertEqual(run.disk_calls(), ["get_disklist -> NULL"])
        # A full device: every record is still released first.
        for form in ([], ["--format=prometheus"]):
            with self.subTest(form=form), Run(DESKTOP) as run, open("/dev/full", "wb") as full:
                proc = run.run(*form, stdout=full)
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stderr, b"sysfacts: write error: No space left on device\n")
                self.assertEqual(run.disk_calls(), run.expected_disk_calls(partitions=not form))

    def test_output_file(self):
        with Run(DESKTOP) as run:
            out = run.dir / "out"
            out.mkdir()
            expected = (Path(ARGS.expected) / "desktop.prom").read_bytes()
            (run.dir / "victim").write_bytes(b"keep")
            cases = [
                # what is at the name before, what sysfacts is given
                ("nothing", None, "facts.prom"),
                ("an older file", lambda p: p.write_bytes(b"old"), "facts.prom"),
                ("a link, replaced and not followed", lambda p: p.symlink_to(run.dir / "victim"), "facts.prom"),
                ("a dangling link", lambda p: p.symlink_to(run.dir / "not-there"), "facts.prom"),
            ]
            for title, make, name in cases:
                with self.subTest(title):
                    target = out / name
                    if target.is_symlink() or target.exists():
                        target.unlink()
                    if make:
                        make(target)
                    # Made 0644 whatever the umask, for the collector's user.
                    proc = run.run("--format=prometheus", f"--output={target}", preexec_fn=lambda: os.umask(0o077))
                    self.assertEqual((proc.returncode, proc.stdout, proc.stderr), (0, b"", b""))
                    self.assertFalse(target.is_symlink())
                    self.assertEqual(target.read_bytes(), expected)
                    self.assertEqual(target.stat().st_mode & 0o7777, 0o644)
                    self.assertEqual(sorted(p.name for p in out.iterdir()), [name], "nothing else is left")
            self.assertEqual((run.dir / "victim").read_bytes(), b"keep")
            self.assertFalse((run.dir / "not-there").exists())
            # A name without a directory is one in the current directory.
            proc = run.run("--output=here.json", cwd=out)
            self.assertEqual((proc.returncode, proc.stderr), (0, b""))
            self.assertEqual((out / "here.json").read_bytes(), (Path(ARGS.expected) / "desktop.json").read_bytes())
            self.assertEqual(sorted(p.name for p in out.iterdir()), ["facts.prom", "here.json"])

    def test_output_that_cannot_be_written_leaves_nothing(self):
        with Run(DESKTOP) as run:
            out = run.dir / "out"
            out.mkdir()
            (out / "dir.prom").mkdir()
            cases = [
                # --output, standard error after "cannot write NAME: ", what the library was asked
                (out / "missing" / "facts.prom", b"No such file or directory", False),
                (f"{out}/", b"Is a directory", False),
                (f"{out}/..", b"Is a directory", False),
                (out / "dir.prom", b"Is a directory", True),
            ]
            for output, reason, asked in cases:
                with self.subTest(str(output)):
                    proc = run.run(f"--output={output}")
                    self.assertEqual(proc.returncode, 1)
                    self.assertEqual(proc.stderr, b"sysfacts: cannot write " + os.fsencode(output) + b": " + reason
                                     + b"\n")
                    self.assertEqual(run.disk_calls() != [], asked, "the directory is looked up first")
                    self.assertEqual(sorted(p.name for p in out.iterdir()), ["dir.prom"])
                    (run.dir / "disk.log").unlink(missing_ok=True)
            # A file size limit cuts the write short: reported, nothing left.
            limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
            proc = run.run(f"--output={out}/facts.json", preexec_fn=limit)
            self.assertEqual(proc.returncode, 1)
            self.assertEqual(proc.stderr, b"sysfacts: cannot write " + os.fsencode(out) + b"/facts.json: "
                             b"File too large\n")
            self.assertEqual(sorted(p.name for p in out.iterdir()), ["dir.prom"])
            if os.geteuid() == 0 and shutil.which("setpriv"):
                # A directory the caller may not write to.
                proc = run.run(f"--output={out}/facts.json", copied=True,
                               wrap=["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"])
                self.assertEqual(proc.returncode, 1)
                self.assertTrue(proc.stderr.endswith(b": Permission denied\n"), proc.stderr)
                self.assertEqual(sorted(p.name for p in out.iterdir()), ["dir.prom"])

    def test_output_under_a_directory_swapped_for_a_link(self):
        """The output's directory and a link to another one swap places 20
        times a second. Each run writes one whole file in the directory it
        looked up, and leaves nothing else in either. The flush and the
        rename after it are held up (strace) so that swaps fall between the
        file's making and its renaming."""
        exchange = ctypes.CDLL(None, use_errno=True).renameat2
        AT_FDCWD, RENAME_EXCHANGE = -100, 2
        with Run(DESKTOP) as run:
            out, swap, elsewhere = run.dir / "out", run.dir / "swap", run.dir / "elsewhere"
            out.mkdir()
            elsewhere.mkdir()
            swap.symlink_to(elsewhere)
            stop = threading.Event()
            failed = []

            def swapper():
                while not stop.is_set():
                    if exchange(AT_FDCWD, bytes(out), AT_FDCWD, bytes(swap), RENAME_EXCHANGE) != 0:
                        failed.append(os.strerror(ctypes.get_errno()))
                        return
                    stop.wait(0.05)

            wrap, env = [], {}
            if shutil.which("strace"):
                wrap = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,rename,renameat,renameat2",
                        "-e", "inject=fsync,rename,renameat,renameat2:delay_enter=120000"]
                # LeakSanitizer cannot run under ptrace.
                asan = os.environ.get("ASAN_OPTIONS", "")
                env = {"ASAN_OPTIONS": f"{asan}:detect_leaks=0" if asan else "detect_leaks=0"}
            runs = [f"facts-{i}.prom" for i in range(10)]
            thread = threading.Thread(target=swapper)
            thread.start()
            try:
                for name in runs:
                    proc = run.run("--format=prometheus", f"--output={out}/{name}", wrap=wrap, env=env)
                    self.assertEqual((proc.returncode, proc.stderr), (0, b""), name)
            finally:
                stop.set()
                thread.join()
            self.assertEqual(failed, [])
            directory = swap if out.is_symlink() else out
            left = [*directory.iterdir(), *elsewhere.iterdir()]
            self.assertEqual(sorted(p.name for p in left), runs, "each written once, and nothing else")
            for path in left:
                self.assertEqual(path.read_bytes(), (Path(ARGS.expected) / "desktop.prom").read_bytes())


def main():
    global ARGS, NAMESPACE
    parser = argparse.ArgumentParser()
    for option in ("--sysfacts", "--disk-standin", "--system-standin", "--expected"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    NAMESPACE = namespace()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
