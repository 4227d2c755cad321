#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Where a run of a disk program spends its instructions and system calls:
in libudev, in libblkid, in the disk library's own code, and the rest
(the dynamic loader, the program's start-up and its own output).

    cost_breakdown.py instructions CALLGRIND_OUT
    cost_breakdown.py syscalls STRACE_K_OUT

Each prints one line, "libudev N libblkid N library N rest N total N".

Instructions: from callgrind's call arcs, the inclusive cost of every call
from the disk library into libudev and into libblkid; the library's share is
the inclusive cost of every call into it from outside, less those two.
System calls: from `strace -f -k`, each call by the innermost frame among
libudev, libblkid and the disk library in its stack, else the rest.
"""

import re
import sys

LIBRARY = "libzudiskinfo.so"
CLASSES = ("libudev", "libblkid", "library", "rest")


def object_class(path):
    if "/libudev.so" in path:
        return "libudev"
    if "/libblkid.so" in path:
        return "libblkid"
    if LIBRARY in path:
        return "library"
    return "rest"


def instructions(path):
    names = {}  # "(id)" compression of object names

    def object_name(field):
        match = re.match(r"\((\d+)\)(?: (.*))?", field)
        if not match:
            return field
        if match.group(2) is not None:
            names[match.group(1)] = match.group(2)
        return names.get(match.group(1), "")

    total = 0
    into = {"libudev": 0, "libblkid": 0}
    into_library = 0
    current = ""
    callee = None
    pending_call = False
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current = object_name(line[3:])
                callee = None
            elif line.startswith("cob="):
                callee = object_name(line[4:])
            elif line.startswith("calls="):
                pending_call = True
            elif line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
            elif pending_call and line and (line[0].isdigit() or line[0] in "+-*"):
                cost = int(line.split()[-1])
                target = callee if callee is not None else current
                caller_class, target_class = object_class(current), object_class(target)
                if caller_class == "library" and target_class in into:
                    into[target_class] += cost
                if caller_class != "library" and target_class == "library":
                    into_library += cost
                pending_call = False
                callee = None
            elif line.startswith(("fn=", "fl=", "fi=", "fe=")):
                # cob= applies to the next call only; a new function resets it.
                if line.startswith("fn="):
                    callee = None
    library = into_library - into["libudev"] - into["libblkid"]
    return {"libudev": into["libudev"], "libblkid": into["libblkid"], "library": library,
            "rest": total - into_library, "total": total}


def syscalls(path):
    counts = dict.fromkeys(CLASSES, 0)
    frames = None

    def settle():
        nonlocal frames
        if frames is None:
            return
        kind = "rest"
        for frame in frames:  # innermost first
            cls = object_class(frame)
            if cls != "rest":
                kind = cls
                break
        counts[kind] += 1
        frames = None

    with open(path) as f:
        for line in f:
            if line.startswith(" > "):
                if frames is not None:
                    frames.append(line[3:].split("(")[0])
                continue
            # "PID name(...) = result", "PID <... name resumed>": a new call
            # starts at each line that is not a frame and not a signal or exit.
            parts = line.split(None, 1)
            body = parts[1] if len(parts) > 1 else line
            # strace -c does not count exit_group, which never returns.
            settle()
            frames = None if body.startswith(("+++", "---", "<...", "exit_group(")) else []
    settle()
    counts["total"] = sum(counts[c] for c in CLASSES)
    return counts


def main():
    kind, path = sys.argv[1], sys.argv[2]
    figures = instructions(path) if kind == "instructions" else syscalls(path)
    print(" ".join("%s %d" % (key, figures[key]) for key in CLASSES + ("total",)))


if __name__ == "__main__":
    main()
