#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a test's command on block devices of its own.

    own_devices.py --device-view DEVICE_VIEW --work DIR -- COMMAND [ARG]...

A test that runs whole programs on the disk library (drivescan, drivereport,
a program built against it) gets a record of every disk they list; on the
machine as it is, a device another program attached whose reads stall or
fail would hold it up or fail it. So COMMAND runs in a view of the machine
(tests/support/device_view.c) whose /sys/block shows only:

  - as root, loop devices attached for the run over images made in DIR: a
    disk with a DOS partition table of two partitions, and one holding an
    ext4 file system where mkfs.ext4 is installed; detached afterwards (and
    what a run that was killed left there, at the start of the next);
  - as another user, who can attach none, up to 8 of the machine's disks
    whose nodes it may not open: no record of them reads their media.

Their names are in ZU_OWN_DEVICES (blank-separated) for COMMAND. The exit
status is COMMAND's, or 77 (skipped) when no view can be had, saying why.

As a module: tool() finds a program where Debian installs it, and
udev_entries_current() tells whether a running udevd has written the entries
of the media devices hold now, so that a test waits for its own devices
rather than for every event of the machine (udevadm settle).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

SKIP = 77
# The administrator's programs (mkfs.*, sfdisk, losetup) are in /usr/sbin
# and /sbin on Debian, which a user's PATH does not name.
SYSTEM_DIRS = ("/usr/sbin", "/sbin")
CLOSED_DEVICES = 8
DOS_LAYOUT = "label: dos\nlabel-id: 0x2b0d1e5a\nstart=2048, size=8192, type=83\nstart=10240, size=4096, type=fd\n"
EXT4_UUID = "4c1f9a3e-2d7b-4e85-b6a0-93f1c2d8e7a4"


def tool(name):
    """The path of program `name`: on PATH, else where Debian installs the
    administrator's programs; None when it is in neither."""
    return shutil.which(name) or shutil.which(name, path=os.pathsep.join(SYSTEM_DIRS))


def run(*command, **kwargs):
    return subprocess.run(command, check=True, text=True, capture_output=True, **kwargs)


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return None


# --- the udev database ------------------------------------------------------

def udev_entries_current(names):
    """Whether each device in names has a udev entry, and none left from
    earlier media: the library's rule (entry_of_media), where the kernel
    numbers media (Linux 5.15), is that no by-diskseq link of the entry
    names another number than the disk's."""
    for name in names:
        sys_dir = os.path.realpath("/sys/class/block/" + name)
        dev = read(sys_dir + "/dev")
        entry = read("/run/udev/data/b%s" % dev) if dev else None
        if entry is None:
            return False
        disk_dir = os.path.dirname(sys_dir) if read(sys_dir + "/partition") else sys_dir
        diskseq = read(disk_dir + "/diskseq")
        for line in entry.splitlines():
            at = line.rfind("disk/by-diskseq/")
            if diskseq and line.startswith("S:") and at >= 0:
                if line[at + len("disk/by-diskseq/"):].split("-part")[0] != diskseq:
                    return False
    return True


def udevd_answers():
    udevadm = tool("udevadm")
    return bool(udevadm) and subprocess.run([udevadm, "control", "--ping", "--timeout=2"],
                                            capture_output=True).returncode == 0


def wait_for_udev_entries(names, seconds=30):
    """Waits, while a udevd runs, until it has written the current entries
    of names; False when they were not there in time."""
    deadline = time.monotonic() + seconds
    asked = 0.0
    while not udev_entries_current(names):
        now = time.monotonic()
        if now > deadline:
            return False
        # A udevd that stops (another test's) writes nothing more.
        if now - asked > 0.5:
            if not udevd_answers():
                return True
            asked = now
        time.sleep(0.05)
    return True


# --- loop devices of our own -------------------------------------------------

class OwnDevices:
    """Loop devices over images in `work`, attached on entry, detached on exit
    while they still read our images."""

    def __init__(self, work):
        self.work = os.path.abspath(work)
        self.state = os.path.join(self.work, "attached.json")
        self.attached = []  # [{"device": "/dev/loop7", "image": ...}]
        self.names = []

    def __enter__(self):
        os.makedirs(self.work, exist_ok=True)
        self.detach_left_over()
        disk = self.image("dos.img", 16)
        # Nothing to tell the kernel of an image: sfdisk would sync(2), which
        # waits on every device of the machine.
        run(tool("sfdisk"), "-q", "--no-tell-kernel", disk, input=DOS_LAYOUT)
        self.attach(disk, partitions=2)
        mkfs = tool("mkfs.ext4")
        if mkfs:
            fs = self.image("ext4.img", 8)
            run(mkfs, "-q", "-F", "-U", EXT4_UUID, fs)
            self.attach(fs)
        # A udevd of the machine processes the new devices: its entries are
        # awaited, so that records do not change under the test.
        wait_for_udev_entries(self.names)
        return self

    def __exit__(self, *exc):
        self.detach(self.attached)
        self.attached = []
        self.save()

    def image(self, name, mib):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.truncate(mib << 20)
        return path

    def attach(self, image, partitions=0):
        device = run(tool("losetup"), "--find", "--show", "--partscan", image).stdout.strip()
        self.attached.append({"device": device, "image": image})
        self.save()
        name = os.path.basename(device)
        # The kernel reads the table at once; one without the parser for the
        # scheme is told the partitions by partx.
        last = "/sys/block/%s/%sp%d" % (name, name, partitions)
        deadline = time.monotonic() + 2
        while partitions and not os.path.exists(last) and time.monotonic() < deadline:
            time.sleep(0.02)
        if partitions and not os.path.exists(last):
            run(tool("partx"), "--add", device)
        self.names.append(name)

    def save(self):
        with open(self.state + ".new", "w") as f:
            json.dump(self.attached, f)
        os.replace(self.state + ".new", self.state)

    def detach_left_over(self):
        try:
            with open(self.state) as f:
                self.detach(json.load(f))
        except (OSError, ValueError):
            pass

    @staticmethod
    def detach(attached):
        losetup = tool("losetup")
        for loop in attached:
            # Only while the device still reads our image: another program
            # may have taken the number once it was free.
            back = subprocess.run([losetup, "--noheadings", "--output", "BACK-FILE", loop["device"]],
                                  capture_output=True, text=True).stdout.strip()
            if back == loop["image"]:
                subprocess.run([losetup, "--detach", loop["device"]], capture_output=True)


def skip_reason():
    """Why root cannot attach devices here, or None."""
    missing = [name for name in ("losetup", "sfdisk") if not tool(name)]
    if missing:
        return "missing " + ", ".join(missing)
    if not os.path.exists("/dev/loop-control"):
        return "no loop device support (/dev/loop-control)"
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--device-view", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    if os.geteuid() != 0:
        listed = subprocess.run([args.device_view, "--closed", str(CLOSED_DEVICES)],
                                capture_output=True, text=True)
        names = listed.stdout.split()
        view = [args.device_view, "--closed", str(CLOSED_DEVICES), "--"]
        probe = subprocess.run(view + ["true"], capture_output=True, text=True)
        if listed.returncode != 0 or probe.returncode != 0:
            print("skipped: no view of the machine's disks for this user:",
                  (listed.stderr + probe.stderr).strip())
            return SKIP
        env = dict(os.environ, ZU_OWN_DEVICES=" ".join(names))
        return subprocess.run(view + args.command, env=env).returncode

    if reason := skip_reason():
        print("skipped: no devices of its own:", reason)
        return SKIP
    with OwnDevices(args.work) as devices:
        print("own devices:", " ".join(devices.names), flush=True)
        env = dict(os.environ, ZU_OWN_DEVICES=" ".join(devices.names))
        return subprocess.run([args.device_view, *devices.names, "--", *args.command],
                              env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
