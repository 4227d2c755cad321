#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The programs, and a small C caller of the disk library, under a tight
address space (RLIMIT_AS).

  address_space_sweep.py [--skip REASON] [--step KIB] [--caller CALLER] PROGRAM...

For each program, the limit below which it cannot even be loaded and the one
from which it runs whole are found first (coarse steps); then every limit in
between, and a little past, is tried in steps of KIB (default 1). Each run must
end by itself: status 0, or 1 with the program's own message on standard
error, or the dynamic loader's refusal (status 127). A run that ends by a
signal (an abort from an exception that could not be allocated) fails the
test.

CALLER (tests/address_space/diskinfo_caller.c) is swept the same way with the
names of the disks, and its records must be true: every fact the one of a
run without a limit, or unknown. The programs list the disks first, which
fails for want of memory before anything else can; the caller asks for
records by name, as any C program may, so that the lowest limits, at which
the C++ run-time inside the library had no memory for its emergency
exception pool, reach the rest of the library too. At the lowest limit at
which it loads, it is then run with many threads taking records at once
while memory runs out (its --threads mode): none may end the process, and
no record may be false.

The test runs it on block devices of its own (tests/support/own_devices.py),
the only ones the programs then list: its work is the same however many
devices the machine has, and none of them is read. Where the machine's disks
are shown (to a user other than root), other programs may change them
meanwhile: only what stayed the same during a run is compared (a disk of the
same diskseq, size, partitions, udev entry and mounts before and after it).
Never timed: each run is bounded only so that a hang cannot stall the suite.
Exit status 77 (skipped) with --skip.
"""

import argparse
import json
import os
import resource
import subprocess
import sys

# What the dynamic loader says when it cannot map a library or set up the
# first thread, with status 127, before any of the program's code runs.
LOADER_REFUSALS = (b"error while loading shared libraries", b"cannot allocate TLS data structures")
COARSE_KIB = 256
PAST_WHOLE_KIB = 128
HIGHEST_KIB = 256 * 1024
RUN_TIMEOUT_SECONDS = 60
THREADS = 8


def run(command, limit_kib=None, raise_to_unlimited=False):
    """(status, stdout, stderr) of one run with RLIMIT_AS at limit_kib (none
    when None); the hard limit is the same, or unlimited when the program may
    raise its soft limit itself."""
    def limit():
        soft = limit_kib * 1024
        resource.setrlimit(resource.RLIMIT_AS, (soft, resource.RLIM_INFINITY if raise_to_unlimited else soft))

    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=limit if limit_kib else None, timeout=RUN_TIMEOUT_SECONDS)
    return done.returncode, done.stdout, done.stderr


def refused_by_loader(status, err):
    return status == 127 and any(refusal in err for refusal in LOADER_REFUSALS)


# --- what stayed the same ---------------------------------------------------

def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def disk_states(names):
    """What a record of each disk depends on, by name; None for one not there."""
    mounts = read("/proc/self/mountinfo") or b""
    try:
        btrfs = ["/sys/fs/btrfs/%s/devices/" % fs for fs in os.listdir("/sys/fs/btrfs")]
    except OSError:
        btrfs = []
    return {name: disk_state(name, mounts, btrfs) for name in names}


def disk_state(name, mounts, btrfs):
    block = "/sys/block/" + name
    if not os.path.isdir(block):
        return None
    devices = [block]
    try:
        devices += sorted(os.path.join(block, entry) for entry in os.listdir(block)
                          if os.path.exists(os.path.join(block, entry, "partition")))
    except OSError:
        pass
    # A member of a btrfs over many devices may be mounted through another
    # member: for one, any btrfs mount or unmount counts as a change.
    member = any(os.path.lexists(devices + name) for devices in btrfs)
    state = [read(block + "/diskseq"), member and mounts.count(b" - btrfs ")]
    for device in devices:
        dev = (read(device + "/dev") or b"").strip()
        # A mount line names the device by number, or, for a file system
        # mounted under a number of its own (btrfs), by its node.
        node = b" /dev/" + os.path.basename(device).encode() + b" "
        state += [device, dev, read(device + "/size"), read(b"/run/udev/data/b" + dev),
                  mounts.count(b" " + dev + b" "), mounts.count(node)]
    return tuple(state)


class Units:
    """A program's output cut into what each disk's part of it is ("" for
    what belongs to no disk), so that runs compare only disks that stayed the
    same."""

    def __init__(self, program, out):
        kind = os.path.basename(program)
        self.units = {}
        lines = out.decode("utf-8", "replace").splitlines()
        if kind == "drivescan":
            self.units = {line: line for line in lines}
        elif kind == "drivereport":
            name = None
            for line in lines:
                if line.startswith("[") and line.endswith("]Get disk info error."):
                    name = None
                    self.units[line[1:-len("]Get disk info error.")]] = line
                elif line.startswith("---------------") and line.endswith("------------------"):
                    name = line[15:-18]
                    self.units[name] = line
                elif name is not None:
                    self.units[name] += "\n" + line
        elif kind == "sysfacts":
            # Its JSON: the system facts, then each disk's object, whose
            # vendor may come from the hardware database, which is mapped
            # whole, and so is left unknown for want of memory long after
            # the rest can be had (as the caller's records may).
            try:
                document = json.loads(out)
            except ValueError:
                document = {}
            self.units[""] = json.dumps(document.get("system"))
            for disk in document.get("disks", []):
                disk.pop("vendor", None)
                for partition in disk.get("partitions") or []:
                    partition.pop("vendor", None)
                self.units[json.dumps(disk.get("name")).strip('"')] = json.dumps(disk)
        elif kind == "diskinfo_caller":
            for line in lines:
                key, _, value = line.partition(": ")
                self.units[key if key != "list" else ""] = value
        else:
            self.units[""] = "\n".join(lines)

    def disks(self):
        return {key for key in self.units if key}


def stable(names, before, after, reference):
    """The names whose state was the reference's before and after a run."""
    return {name for name in names
            if name in before and before[name] == after.get(name) == reference.get(name)}


class Reference:
    """A run without a limit, taken again whenever a disk it describes has
    changed since. A disk that changed while it was taken is not compared."""

    def __init__(self, program, command):
        self.program, self.command = program, command
        self.states = {}
        self.take()

    def take(self):
        # A disk not known before is taken as changed: it counts from the
        # next reference on.
        before = disk_states(self.states)
        _, out, _ = run(self.command)
        self.units = Units(self.program, out)
        after = disk_states(self.units.disks())
        self.states = {name: state if before.get(name, False) == state else ("changed",)
                       for name, state in after.items()}

    def states_now(self):
        now = disk_states(self.states)
        if now != self.states:
            self.take()
            now = disk_states(self.states)
        return now


def true_or_unknown(record, reference):
    """A caller's record line against the one of an unlimited run: each fact
    the same or, for those a record may leave unknown, unknown."""
    # name|vendor|model|serial|disk_type|inter_type|rpm|sectors|sector_size|
    # size|partitions|uuid|mounted|mount_path|format|part_type
    unknown = {1: "(null)", 2: "(null)", 3: "(null)", 4: "4", 5: "8", 6: "0", 11: "(null)", 14: "0", 15: "5"}
    ours, theirs = record.split("|"), reference.split("|")
    if len(ours) != 16 or len(theirs) != 16:
        return False
    return all(a == b or unknown.get(k) == a for k, (a, b) in enumerate(zip(ours, theirs)))


# --- one program --------------------------------------------------------------

def whole(reference, limit_kib):
    """Whether a run at `limit_kib` gives what one without a limit gives, for
    what stayed the same: the same output; from the caller, a record of each
    disk, true (a fact left unknown for want of memory, as the vendor from the
    hardware database, which is mapped whole, counts as given)."""
    before = reference.states_now()
    status, out, err = run(reference.command, limit_kib)
    if status != 0 or err:
        return False
    after = disk_states(before)
    units = Units(reference.program, out).units
    theirs = reference.units.units
    names = stable(before, before, after, reference.states)
    if os.path.basename(reference.program) == "diskinfo_caller":
        return units.get("") == theirs.get("") and all(
            not units.get(name, "none").startswith("none") and true_or_unknown(units[name], theirs.get(name, ""))
            for name in names if not theirs.get(name, "none").startswith("none"))
    return all(units.get(key) == theirs.get(key) for key in names | {""})


def verdict(program, status, err):
    """None when the run ended by the program's own handling, else why not."""
    name = os.path.basename(program).encode()
    if status < 0:
        return "killed by signal %d" % -status
    if status == 0:
        return None
    if refused_by_loader(status, err):
        return None
    if status == 1 and err.startswith(name + b": "):
        return None
    return "status %d, stderr %r" % (status, err[:200])


def false_records(reference, before, out):
    """The caller's records of disks that stayed the same that are not true."""
    after = disk_states(before)
    units = Units(reference.program, out)
    wrong = []
    for name in sorted(stable(units.disks(), before, after, reference.states)):
        record, truth = units.units[name], reference.units.units.get(name, "")
        if record.startswith("none ") or truth.startswith("none "):
            continue
        if not true_or_unknown(record, truth):
            wrong.append("%s: %s, without a limit %s" % (name, record, truth))
    return wrong


def sweep(program, command, step_kib):
    """(faults, lowest limit at which it loads)."""
    label = os.path.basename(program)
    reference = Reference(program, command)
    # Coarse: the last limit at which the loader refuses, the first at which
    # the program runs whole.
    refused, limit = 0, COARSE_KIB
    while limit <= HIGHEST_KIB:
        status, _, err = run(command, limit)
        if refused_by_loader(status, err):
            refused = limit
        elif whole(reference, limit):
            break
        limit += COARSE_KIB
    else:
        return ["%s never ran whole below %d KiB" % (label, HIGHEST_KIB)], None
    runs_whole = limit
    faults = []
    tried = 0
    loads = None
    checks_records = label == "diskinfo_caller"
    for limit in range(refused, runs_whole + PAST_WHOLE_KIB + 1, step_kib):
        before = reference.states_now() if checks_records else None
        status, out, err = run(command, limit)
        tried += 1
        if loads is None and not refused_by_loader(status, err):
            loads = limit
        why = verdict(program, status, err)
        if not why and checks_records and status == 0:
            why = "; ".join(false_records(reference, before, out))
        if why:
            faults.append("%s at %d KiB: %s" % (label, limit, why))
    print("%s: %d limits tried from %d KiB, loads from %d KiB, whole from %d KiB or less" %
          (label, tried, refused, loads or 0, runs_whole))
    return faults, loads


def threads_run(caller, names, limit_kib, attempts=5):
    """The caller's --threads mode at `limit_kib`, again while no disk stayed
    the same throughout: faults, if any."""
    command = [caller, "--threads", str(THREADS)] + names
    label = "diskinfo_caller --threads %d at %d KiB" % (THREADS, limit_kib)
    for _ in range(attempts):
        before = disk_states(names)
        status, out, err = run(command, limit_kib, raise_to_unlimited=True)
        after = disk_states(names)
        if status != 0:
            return ["%s: status %d, stderr %r" % (label, status, err[:200])]
        compared = stable(names, before, after, before)
        if compared:
            break
    else:
        return ["%s: no disk stayed the same during any of %d runs" % (label, attempts)]
    counts = {}
    for line in out.decode().splitlines():
        name, _, rest = line.partition(": ")
        words = rest.split()
        counts[name] = dict(zip(words[0::2], map(int, words[1::2])))
    faults = []
    same = none = 0
    for name in sorted(compared):
        count = counts.get(name, {})
        if count.get("other", 1):
            faults.append("%s: %s: %r" % (label, name, count))
        same += count.get("same", 0)
        none += count.get("none", 0)
    print("%s: %d records true, %d calls without a record" % (label, same, none))
    # Memory ran out for some calls, and not all of them gave nothing.
    if not faults and (same == 0 or none == 0):
        faults.append("%s: %d records, %d without: memory never ran short, or never sufficed" %
                      (label, same, none))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skip")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("--caller")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if args.skip:
        print("skipped:", args.skip)
        return 77
    faults = []
    for program in args.programs:
        faults += sweep(program, [program], args.step)[0]
    if args.caller:
        drivescan = [p for p in args.programs if os.path.basename(p) == "drivescan"]
        names = run(drivescan[:1])[1].decode().split() if drivescan else sorted(os.listdir("/sys/block"))
        found, loads = sweep(args.caller, [args.caller] + names, args.step)
        faults += found
        if loads:
            faults += threads_run(args.caller, names, loads)
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
