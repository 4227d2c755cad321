#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""sysfacts on the real libraries, as root: a loop device of the test's own,
holding ext4, mounted in a private mount namespace of this process at a
path of bytes that no text format holds as they are (ESC, a line feed,
double quotes, a backslash, a byte that is not UTF-8). Both forms are read
back by strict parsers, and promtool where it is installed, and say of that
device what it is:

  sysfacts_live_test.py --sysfacts BIN --library-dir DIR --device-view VIEW [unittest args]

DIR is the build's library directory, put first so that a kit installed on
the machine is not what is tested. sysfacts takes a record of every disk it
lists, so it runs where /sys/block shows the test's own device alone (VIEW,
tests/support/device_view.c): no device of another program is read.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import sysfacts_formats as formats

ARGS = None
UUID = "6e1f7f7e-3c3b-4a3e-9d6b-2f0a4c1d5e10"
HOSTILE = b"t\x1b]0;owned\x07\nnext \"quoted\" back\\slash \xff end"
CLONE_NEWNS = 0x00020000


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, timeout=120, **kwargs)


class LiveTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root: attaches a loop device and mounts it")
        missing = [tool for tool in ("losetup", "mkfs.ext4", "mount", "umount") if not shutil.which(tool)]
        if missing:
            self.skipTest(f"not installed: {' '.join(missing)}")
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.unshare(CLONE_NEWNS) != 0 or run("mount", "--make-rprivate", "/").returncode != 0:
            self.skipTest(f"no private mount namespace here: {os.strerror(ctypes.get_errno())}")
        self.tmp = tempfile.TemporaryDirectory(prefix="zu-sysfacts-live-")
        self.addCleanup(self.tmp.cleanup)
        self.image = Path(self.tmp.name) / "ext4.img"
        with open(self.image, "wb") as f:
            f.truncate(8 << 20)
        if run("mkfs.ext4", "-q", "-F", "-U", UUID, self.image).returncode != 0:
            self.skipTest("cannot make an ext4 image (mkfs.ext4)")
        attached = run("losetup", "-f", "--show", self.image)
        if attached.returncode != 0:
            self.skipTest(f"cannot attach a loop device: {attached.stderr.decode(errors='replace')}")
        self.node = attached.stdout.decode().strip()
        self.name = self.node.rsplit("/", 1)[1]
        self.addCleanup(self.detach)
        self.path = os.fsencode(self.tmp.name) + b"/" + HOSTILE
        os.mkdir(self.path)
        # udevd, when it runs for another program, may hold the new device
        # open for a moment.
        for _ in range(100):
            mounted = run("mount", "-t", "ext4", self.node, self.path)
            if mounted.returncode == 0 or b"busy" not in mounted.stderr:
                break
            time.sleep(0.01)
        self.assertEqual(mounted.returncode, 0, mounted.stderr)
        self.addCleanup(run, "umount", "-l", self.path)

    def detach(self):
        # Only while the device still reads our image: another program may
        # have taken the number once it was free.
        back = run("losetup", "--noheadings", "--output", "BACK-FILE", self.node).stdout.decode().strip()
        if back == str(self.image):
            run("losetup", "-d", self.node)

    def sysfacts(self, *args):
        env = dict(os.environ, LD_LIBRARY_PATH=ARGS.library_dir)
        proc = run(ARGS.device_view, self.name, "--", ARGS.sysfacts, *args, env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        return proc.stdout

    def test_json(self):
        document = formats.read_json(self.sysfacts())
        disks = [d for d in document["disks"] if d["name"] == self.name]
        self.assertEqual(len(disks), 1, f"{self.name} is not listed once")
        disk = disks[0]
        self.assertNotIn("error", disk)
        self.assertEqual(formats.text_bytes(disk["mount_path"]), self.path, "the path as it is")
        self.assertEqual((disk["mounted"], disk["format"], disk["uuid"], disk["part_type"]),
                         (1, "ext4", UUID, "disk"))
        self.assertEqual(disk["sectors_num"] * disk["sector_size"], 8 << 20)
        self.assertEqual(disk["total_size_MiB"], 8.0)
        self.assertEqual(disk["partitions"], [])
        self.assertEqual(document["system"]["kernel_version"], os.uname().release)

    def test_prometheus(self):
        output = self.sysfacts("--format=prometheus")
        families = formats.read_prometheus(output)
        complaints = formats.promtool_check(output)
        if complaints is not None:
            self.assertEqual(complaints, "", "promtool check metrics")

        def of_ours(family):
            samples = [(labels, value) for labels, value in families[family]["samples"]
                       if labels["disk"] == self.name]
            self.assertEqual(len(samples), 1, family)
            return samples[0]

        labels, value = of_ours("zusdk_disk_mounted")
        self.assertEqual((formats.label_bytes(labels["mount_path"]), value), (self.path, "1"))
        labels, _ = of_ours("zusdk_disk_info")
        self.assertEqual((labels["format"], labels["uuid"]), ("ext4", UUID))
        self.assertEqual(of_ours("zusdk_disk_size_bytes")[1], str(8 << 20))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--sysfacts", required=True)
    parser.add_argument("--library-dir", required=True)
    parser.add_argument("--device-view", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
