#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs a command on a machine made busy the way a storage server is.

    tools/busy_machine.py [--devices N] [--churn SECONDS] COMMAND [ARG]...

As root: adds N unattached loop devices (LOOP_CTL_ADD on /dev/loop-control;
1,000 by default), and attaches one more of its own to an image and detaches
it again, once every SECONDS (0.1 by default; 0 for none), while COMMAND
runs. Afterwards it removes exactly the devices it added, waiting for any
that another program attached meanwhile to be let go. Prints how long
COMMAND took and exits with its status. Other programs share the machine:
keep such runs short.
"""

import argparse
import errno
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

LOOP_CTL_ADD = 0x4C80
LOOP_CTL_REMOVE = 0x4C81


def existing_loops():
    return {int(name[4:]) for name in os.listdir("/sys/block")
            if name.startswith("loop") and name[4:].isdigit()}


def add_devices(control, count):
    """The indices added, above every loop device there is now."""
    added, index = [], max(existing_loops(), default=-1) + 1
    while len(added) < count:
        try:
            added.append(fcntl.ioctl(control, LOOP_CTL_ADD, index))
        except OSError as error:
            if error.errno != errno.EEXIST:
                raise
        index += 1
    return added


def remove_devices(control, indices, patience=120):
    """Removes each index in indices, waiting while another program has one
    attached; returns those still there after patience seconds."""
    left, deadline = list(indices), time.monotonic() + patience
    while left and time.monotonic() < deadline:
        busy = []
        for index in left:
            try:
                fcntl.ioctl(control, LOOP_CTL_REMOVE, index)
            except OSError as error:
                if error.errno == errno.EBUSY:
                    busy.append(index)
                elif error.errno not in (errno.ENODEV, errno.ENXIO, errno.ENOENT):
                    raise
        left = busy
        if left:
            time.sleep(0.5)
    return left


def churn(device, image, period, stop):
    """Attaches image to device and detaches it again, once every period."""
    cycles = 0
    while not stop.is_set():
        attached = subprocess.run(["losetup", device, image], capture_output=True).returncode == 0
        stop.wait(period / 2)
        if attached:
            subprocess.run(["losetup", "--detach", device], capture_output=True)
            cycles += 1
        stop.wait(period / 2)
    return cycles


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--devices", type=int, default=1000)
    parser.add_argument("--churn", type=float, default=0.1)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command[:1] == ["--"]:
        args.command = args.command[1:]
    if not args.command:
        parser.error("no command")
    if os.geteuid() != 0:
        sys.exit("busy_machine.py: adding loop devices needs root")

    # Stopped from outside, it still removes what it added.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    control = os.open("/dev/loop-control", os.O_RDWR | os.O_CLOEXEC)
    added = add_devices(control, args.devices + (1 if args.churn > 0 else 0))
    stop, churner, image = threading.Event(), None, None
    status, seconds = 1, 0.0
    try:
        if args.churn > 0:
            image = tempfile.NamedTemporaryFile(prefix="busy-machine-", suffix=".img")
            image.truncate(1 << 20)
            image.flush()
            churner = threading.Thread(target=churn, args=(f"/dev/loop{added[-1]}", image.name,
                                                           args.churn, stop))
            churner.start()
        print(f"busy_machine.py: {args.devices} loop devices added (loop{added[0]} to "
              f"loop{added[-1]}), churn every {args.churn} s", flush=True)
        start = time.monotonic()
        status = subprocess.run(args.command).returncode
        seconds = time.monotonic() - start
    finally:
        stop.set()
        if churner:
            churner.join()
            subprocess.run(["losetup", "--detach", f"/dev/loop{added[-1]}"], capture_output=True)
        left = remove_devices(control, added)
        os.close(control)
        if image:
            image.close()
    print(f"busy_machine.py: {' '.join(args.command)} took {seconds:.1f} s, exit status "
          f"{status}", flush=True)
    if left:
        print(f"busy_machine.py: still attached by another program, not removed: "
              f"{' '.join(f'loop{i}' for i in left)}", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
