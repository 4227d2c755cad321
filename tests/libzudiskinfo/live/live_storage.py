#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Real components for the storage fields: loop devices, a mount, udevd.

    live_storage.py STATE setup           images, loop devices, file systems, a mount,
                                          a two-device btrfs where mkfs.btrfs is
    live_storage.py STATE udevd-start     start systemd-udevd, trigger our devices, wait for their entries
    live_storage.py STATE check udev|probe REPORT [API_REPORT]
                                          compare the fields with lsblk's
    live_storage.py STATE udevd-stop      stop the udevd started above, undo what it made
    live_storage.py STATE cleanup         unmount, detach, remove

STATE is a directory of the build tree; state.json in it records everything
this script made, so that the cleanup steps undo exactly that and nothing
else. A check exits with 77 (skipped), giving the reason, when the machine
cannot run it: not root, a tool missing, a udevd this script did not start.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from own_devices import tool, wait_for_udev_entries  # noqa: E402

SKIP = 77
UDEVD = "/lib/systemd/systemd-udevd"
TOOLS = ["losetup", "partx", "blkid", "sfdisk", "mkfs.ext4", "mkfs.ext2", "mkfs.vfat", "lsblk", "mount",
         "umount", "udevadm"]
# Where udevd makes links for block devices; removed again if it made them.
UDEV_LINK_DIRS = ["/dev/disk", "/dev/block"]
LINUX_RAID_GUID = "a19d880f-05fc-4d3b-a006-743f0f84911e"

# The MBR image: 1 primary FAT16, 2 extended holding 5 (ext2), 3 Linux RAID.
MBR_LAYOUT = """label: dos
label-id: 0x5a17c0de
start=2048, size=32768, type=6
start=36864, size=16384, type=5
start=55296, size=4096, type=fd
start=38912, size=12288, type=83
"""
EXT4_UUID = "3b0b2f8e-7c59-4d1e-9a61-0c5e2d7f4a11"
# A two-device btrfs, made when mkfs.btrfs is there: the mount table names one
# member under an anonymous number; both count as mounted. Its UUID is new for
# each run: the kernel mounts no two btrfs of one UUID, and another checkout's
# run may have its own mounted on this machine.
BTRFS_IMAGES = ("btrfs0.img", "btrfs1.img")


def log(*words):
    print("live_storage:", *words, flush=True)


def run(program, *arguments, check=True, **kwargs):
    """program, found where Debian installs it when it is not on PATH."""
    return subprocess.run([tool(program) or program, *arguments], check=check, text=True,
                          capture_output=True, **kwargs)


class State:
    def __init__(self, directory):
        self.directory = os.path.abspath(directory)
        self.path = os.path.join(self.directory, "state.json")
        try:
            with open(self.path) as f:
                self.data = json.load(f)
        except FileNotFoundError:
            self.data = {}

    def save(self):
        os.makedirs(self.directory, exist_ok=True)
        with open(self.path + ".new", "w") as f:
            json.dump(self.data, f, indent=1)
        os.replace(self.path + ".new", self.path)

    def __getitem__(self, key):
        return self.data.get(key)

    def __setitem__(self, key, value):
        self.data[key] = value
        self.save()


def skip_reason():
    if os.geteuid() != 0:
        return "not root: loop devices, mounts and udevd need root"
    missing = [t for t in TOOLS if tool(t) is None]
    if not os.access(UDEVD, os.X_OK):
        missing.append(UDEVD)
    if missing:
        return "missing " + ", ".join(missing)
    if not os.path.exists("/dev/loop-control"):
        return "no loop device support (/dev/loop-control)"
    return None


# --- loop devices -----------------------------------------------------------

def attach(state, image):
    loop = run("losetup", "--find", "--show", "--partscan", image).stdout.strip()
    state["loops"] = (state["loops"] or []) + [{"device": loop, "image": image}]
    return loop


def wait_for(path, seconds=10):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise RuntimeError(path + " did not appear")
        time.sleep(0.05)


def setup(state):
    cleanup(state)  # what an interrupted earlier run may have left
    reason = skip_reason()
    state.data = {"skip": reason} if reason else {}
    state.save()
    if reason:
        log("nothing set up:", reason)
        return 0
    ext4 = os.path.join(state.directory, "ext4.img")
    mbr = os.path.join(state.directory, "mbr.img")
    for image, mib in ((ext4, 32), (mbr, 32)):
        with open(image, "wb") as f:
            f.truncate(mib << 20)
    run("mkfs.ext4", "-q", "-F", "-U", EXT4_UUID, ext4)
    # --no-tell-kernel: of an image there is nothing to tell, and sfdisk would
    # sync(2), which waits on every device of the machine, a stalled one too.
    run("sfdisk", "-q", "--no-tell-kernel", mbr, input=MBR_LAYOUT)

    disk = attach(state, ext4)
    table = attach(state, mbr)
    partitions = [f"{table}p{n}" for n in (1, 2, 3, 5)]
    try:
        wait_for(partitions[-1], 2)  # devtmpfs makes the nodes, udevd or not
    except RuntimeError:
        # A kernel without a parser for the scheme (CONFIG_MSDOS_PARTITION
        # off) still takes the partitions libblkid reads, through BLKPG.
        run("partx", "--add", table)
    for partition in partitions:
        wait_for(partition)
    run("mkfs.vfat", "-F", "16", "-i", "c0ffee16", f"{table}p1")
    run("mkfs.ext2", "-q", "-F", f"{table}p5")
    # What was written through the partitions reaches the disk before the
    # disk is read: our devices' own, never sync(1), which waits on every
    # device of the machine, a stalled one too.
    for partition in (f"{table}p1", f"{table}p5"):
        fd = os.open(partition, os.O_RDONLY)
        try:
            os.fsync(fd)
        finally:
            os.close(fd)

    # A blank in the mount point: mountinfo writes it as \040.
    mount_point = os.path.join(state.directory, "mnt point")
    os.makedirs(mount_point, exist_ok=True)
    run("mount", "-o", "ro", disk, mount_point)
    state["mount"] = mount_point
    names = [os.path.basename(disk), os.path.basename(table)] + \
            [f"{os.path.basename(table)}p{n}" for n in (1, 2, 3, 5)]
    state["names"] = names
    log("set up", " ".join(names), "with", disk, "mounted on", mount_point)
    setup_btrfs(state)
    return 0


def setup_btrfs(state):
    if tool("mkfs.btrfs") is None or not os.path.isdir("/sys/fs/btrfs"):
        log("no two-device btrfs: mkfs.btrfs or the kernel's btrfs is missing")
        return
    members = []
    for name in BTRFS_IMAGES:
        image = os.path.join(state.directory, name)
        with open(image, "wb") as f:
            f.truncate(128 << 20)  # near the least mkfs.btrfs takes for RAID1
        members.append(attach(state, image))
    # The UUID mkfs.btrfs makes, read from our own member: given one with -U,
    # it would look for that UUID on every block device of the machine
    # (libblkid's cache), a stalled one too.
    run("mkfs.btrfs", "-q", "-f", "-d", "raid1", "-m", "raid1", *members)
    fs_uuid = run("blkid", "-p", "-o", "value", "-s", "UUID", members[0]).stdout.strip()
    mount_point = os.path.join(state.directory, "btrfs")
    os.makedirs(mount_point, exist_ok=True)
    run("mount", members[0], mount_point)
    state["btrfs"] = {"names": [os.path.basename(m) for m in members], "mount": mount_point,
                      "uuid": fs_uuid}
    log("set up btrfs on", " ".join(members), "mounted on", mount_point)


def cleanup(state):
    udevd_stop(state)
    btrfs = state["btrfs"]
    if btrfs:
        if os.path.ismount(btrfs["mount"]):
            run("umount", btrfs["mount"], check=False)
        # The kernel keeps a scanned member registered until told to forget it.
        if tool("btrfs"):
            for name in btrfs["names"]:
                run("btrfs", "device", "scan", "--forget", "/dev/" + name, check=False)
        if os.path.isdir(btrfs["mount"]) and not os.path.ismount(btrfs["mount"]):
            os.rmdir(btrfs["mount"])
    mount_point = state["mount"]
    if mount_point and os.path.ismount(mount_point):
        run("umount", mount_point, check=False)
    for loop in state["loops"] or []:
        # Detach only while the device still reads our image.
        back = run("losetup", "--noheadings", "--output", "BACK-FILE", loop["device"],
                   check=False).stdout.strip()
        if back == loop["image"]:
            run("losetup", "--detach", loop["device"], check=False)
    for name in ("ext4.img", "mbr.img") + BTRFS_IMAGES:
        try:
            os.unlink(os.path.join(state.directory, name))
        except FileNotFoundError:
            pass
    if mount_point and os.path.isdir(mount_point) and not os.path.ismount(mount_point):
        os.rmdir(mount_point)
    if state.data:
        state.data = {}
        state.save()
    return 0


# --- udevd ------------------------------------------------------------------

def udevd_answers():
    return run("udevadm", "control", "--ping", "--timeout=2", check=False).returncode == 0


def start_time(pid):
    """The process's start time in clock ticks, to tell it from a later one of the same id."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return None if fields[0] == "Z" else fields[19]
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def our_names(state):
    return (state["names"] or []) + (state["btrfs"] or {}).get("names", [])


def our_devices(state):
    return ["/sys/class/block/" + name for name in our_names(state)]


def udevd_start(state):
    if state["skip"] or not state["names"]:
        log("no udevd started:", state["skip"] or "nothing set up")
        return 0
    if udevd_answers():
        # Someone else's: use it, never stop it.
        state["udevd"] = {"foreign": True}
        log("a udevd is already running; using it")
    else:
        record = {"run_udev_existed": os.path.exists("/run/udev"),
                  "dev_links_existed": {d: os.path.exists(d) for d in UDEV_LINK_DIRS}}
        logfile = open(os.path.join(state.directory, "udevd.log"), "w")
        process = subprocess.Popen([UDEVD], stdin=subprocess.DEVNULL, stdout=logfile,
                                   stderr=logfile, start_new_session=True)
        record["pid"] = process.pid
        record["start_time"] = start_time(process.pid)
        state["udevd"] = record
        deadline = time.monotonic() + 15
        while not udevd_answers():
            if process.poll() is not None or time.monotonic() > deadline:
                log("udevd did not come up; its log:")
                sys.stdout.write(open(logfile.name).read())
                return 1
            time.sleep(0.1)
        log("started udevd, pid", process.pid)
    # Only our devices: the machine's other disks are not this test's
    # business, and udevadm settle would wait on the events of every one of
    # them, a stalled device's too. The trigger waits for the events it
    # made; their entries are awaited as well, with what the first events
    # made follow.
    run("udevadm", "trigger", "--action=add", "--settle", *our_devices(state))
    if not wait_for_udev_entries(our_names(state)):
        log("udevd wrote no entry of the media of", " ".join(our_names(state)), "in 30 s")
        return 1
    return 0


def remove_udev_links(path):
    """Removes the symbolic links udevd made under `path` and the directories left empty."""
    for parent, dirs, files in os.walk(path, topdown=False):
        for name in files:
            if os.path.islink(os.path.join(parent, name)):
                os.unlink(os.path.join(parent, name))
        for name in dirs:
            try:
                os.rmdir(os.path.join(parent, name))
            except OSError:
                pass
    try:
        os.rmdir(path)
    except OSError:
        pass


def udevd_stop(state):
    record = state["udevd"]
    if not record or record.get("foreign"):
        if record:
            state["udevd"] = None
        return 0
    pid = record["pid"]
    alive = start_time(pid) is not None and start_time(pid) == record["start_time"]
    if alive:
        # Let udevd drop its links and database entries for our devices first.
        run("udevadm", "trigger", "--action=remove", "--settle", *our_devices(state),
            check=False, timeout=60)
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 15
        while start_time(pid) == record["start_time"] and time.monotonic() < deadline:
            time.sleep(0.05)
        if start_time(pid) == record["start_time"]:
            os.kill(pid, signal.SIGKILL)
        log("stopped udevd, pid", pid)
    # Leave the machine as it was: no database when there was none before.
    if not record["run_udev_existed"]:
        shutil.rmtree("/run/udev", ignore_errors=True)
    for directory, existed in record["dev_links_existed"].items():
        if not existed:
            remove_udev_links(directory)
    state["udevd"] = None
    return 0


# --- the comparison ---------------------------------------------------------

def lsblk_devices(names):
    """lsblk's view of our two disks and their partitions, by name."""
    output = run("lsblk", "--json", "--output",
                 "NAME,TYPE,FSTYPE,FSVER,UUID,PTTYPE,PTUUID,PARTTYPE,MOUNTPOINT",
                 *["/dev/" + name for name in names[:2]]).stdout
    devices = {}

    def walk(nodes):
        for node in nodes:
            devices[node["name"]] = node
            walk(node.get("children", []))

    walk(json.loads(output)["blockdevices"])
    return devices


def probed_devices(names):
    """lsblk's view with the signatures read by `blkid -p` (util-linux's prober).

    lsblk takes whatever libudev gives as the udev entry; with no udevd that
    is an entry without a single ID_FS_* key, and lsblk does not probe, so
    its file-system columns are empty. blkid -p reads the devices themselves.
    """
    devices = lsblk_devices(names)
    for name, device in devices.items():
        values = {}
        for line in run("blkid", "-p", "-o", "export", "/dev/" + name, check=False).stdout.splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        device.update({"fstype": values.get("TYPE"), "fsver": values.get("VERSION"),
                       "uuid": values.get("UUID"), "pttype": values.get("PTTYPE"),
                       "ptuuid": values.get("PTUUID")})
        if device["type"] == "part":
            # lsblk's PTTYPE of a partition is the table holding it.
            device.update({"pttype": values.get("PART_ENTRY_SCHEME"),
                           "parttype": values.get("PART_ENTRY_TYPE")})
    return devices


def expected_fields(device, disk_name):
    fstype, fsver = device.get("fstype"), device.get("fsver")
    formats = {"ext2": "DISK_FMT_EXT2", "ext3": "DISK_FMT_EXT3", "ext4": "DISK_FMT_EXT4",
               "ntfs": "DISK_FMT_NTFS"}
    if not fstype:
        fmt = "DISK_FMT_NONE"
    elif fstype == "vfat":
        fmt = {"FAT16": "DISK_FMT_FAT16", "FAT32": "DISK_FMT_FAT32"}.get(fsver, "DISK_FMT_VFAT")
    else:
        fmt = formats.get(fstype, "DISK_FMT_UNKNOW")

    if device["type"] != "part":
        kind = "DISK_PART_DISK"
        uuid = device.get("uuid") or device.get("ptuuid")
    else:
        uuid = device.get("uuid")
        number = int(device["name"][len(disk_name) + 1:])  # loop1p5 -> 5
        parttype = (device.get("parttype") or "").lower()
        code = int(parttype, 16) if parttype.startswith("0x") else None
        if code == 0xfd or parttype == LINUX_RAID_GUID:
            kind = "DISK_PART_RAID"
        elif code in (0x05, 0x0f, 0x85):
            kind = "DISK_PART_EXT"
        elif device.get("pttype") == "dos":
            kind = "DISK_PART_LOGIC" if number >= 5 else "DISK_PART_MASTER"
        elif device.get("pttype") == "gpt":
            kind = "DISK_PART_MASTER"
        else:
            kind = "DISK_PART_UNKNOW"
    mount = device.get("mountpoint")
    return {"uuid": uuid or None, "format": fmt, "part_type": kind,
            "mounted": bool(mount), "mount_path": mount or None}


# What the devices made by setup() must come out as, whichever source answers:
# guards against the library and lsblk agreeing on nothing.
def known_fields(state):
    disk, table = state["names"][:2]
    return {
        disk: {"format": "DISK_FMT_EXT4", "uuid": EXT4_UUID, "part_type": "DISK_PART_DISK",
               "mounted": True, "mount_path": state["mount"]},
        table: {"format": "DISK_FMT_NONE", "uuid": "5a17c0de", "part_type": "DISK_PART_DISK",
                "mounted": False},
        table + "p1": {"format": "DISK_FMT_FAT16", "uuid": "C0FF-EE16",
                       "part_type": "DISK_PART_MASTER", "mounted": False},
        table + "p2": {"format": "DISK_FMT_NONE", "uuid": None, "part_type": "DISK_PART_EXT"},
        table + "p3": {"format": "DISK_FMT_NONE", "uuid": None, "part_type": "DISK_PART_RAID"},
        table + "p5": {"format": "DISK_FMT_EXT2", "part_type": "DISK_PART_LOGIC"},
    }


# Both members of the btrfs, whichever the mount table names: lsblk, which
# shows a mount point for the named one only, is no reference here.
def btrfs_fields(state):
    btrfs = state["btrfs"]
    if not btrfs:
        return {}
    return {name: {"format": "DISK_FMT_UNKNOW", "uuid": btrfs["uuid"], "part_type": "DISK_PART_DISK",
                   "mounted": True, "mount_path": btrfs["mount"]} for name in btrfs["names"]}


def report(program, names):
    lines = run(program, *names).stdout.splitlines()
    return {r["name"]: r for r in map(json.loads, lines)}


def check(state, mode, programs):
    if state["skip"] or not state["names"]:
        log("skipped:", state["skip"] or "setup did not run")
        return SKIP
    running = udevd_answers()
    if mode == "udev" and not running:
        record = state["udevd"] or {}
        if record.get("foreign"):
            whose = "the one another program ran when this test began has gone"
        elif record:
            alive = start_time(record["pid"]) == record["start_time"]
            whose = f"ours, pid {record['pid']}, {'does not answer' if alive else 'has exited'}"
        else:
            whose = "none was started"
        log("FAIL: no udevd is running:", whose)
        return 1
    if mode == "probe" and running:
        log("skipped: a udevd this test did not start is running, so nothing is probed")
        return SKIP
    names = state["names"]
    references = {"lsblk": lsblk_devices(names)} if mode == "udev" else \
                 {"blkid -p": probed_devices(names)}
    # The devices have not changed since lsblk read them through udev.
    if mode == "probe" and state["lsblk_with_udev"]:
        references["lsblk (with udev)"] = state["lsblk_with_udev"]
    if mode == "udev":
        state["lsblk_with_udev"] = references["lsblk"]
    known = known_fields(state)
    failures = 0
    for program in programs:
        got = report(program, names)
        for name in names:
            record = got.get(name)
            if record is None or "error" in record:
                log(f"FAIL {os.path.basename(program)} {name}: {record}")
                failures += 1
                continue
            if "udev" in record and record["udev"] != (mode == "udev"):
                log(f"FAIL {name}: udev entry {record['udev']}, expected {mode == 'udev'}")
                failures += 1
            for source, devices in references.items():
                for key, value in expected_fields(devices[name], names[1]).items():
                    if record[key] != value:
                        log(f"FAIL {name} {key}: {record[key]!r}, {source} says {value!r}")
                        failures += 1
            for key, value in known[name].items():
                if record[key] != value:
                    log(f"FAIL {name} {key}: {record[key]!r}, set up as {value!r}")
                    failures += 1
        members = btrfs_fields(state)
        got = report(program, list(members)) if members else {}
        for name, fields in members.items():
            record = got.get(name) or {}
            for key, value in fields.items():
                if record.get(key) != value:
                    log(f"FAIL btrfs member {name} {key}: {record.get(key)!r}, set up as {value!r}")
                    failures += 1
        log(f"{os.path.basename(program)} ({mode}): {len(names)} devices compared with",
            ", ".join(references) + (f"; {len(members)} btrfs members" if members else ""))
    return 1 if failures else 0


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    state = State(argv[1])
    command = argv[2]
    if command == "setup":
        return setup(state)
    if command == "udevd-start":
        return udevd_start(state)
    if command == "udevd-stop":
        return udevd_stop(state)
    if command == "cleanup":
        return cleanup(state)
    if command == "check" and len(argv) >= 5:
        return check(state, argv[3], argv[4:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
