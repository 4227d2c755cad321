#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The three programs under a tight address space (RLIMIT_AS).

  address_space_sweep.py [--skip REASON] [--step KIB] PROGRAM...

For each program, the limit below which it cannot even be loaded and the one
from which it runs whole are found first (coarse steps); then every limit in
between, and a little past, is tried in steps of KIB (default 1). Each run must
end by itself: status 0, or 1 with the program's own message on standard
error, or the dynamic loader's refusal (status 127). A run that ends by a
signal (an abort from an exception that could not be allocated) fails the
test. Never timed: each run is bounded only so that a hang cannot stall the
suite. Exit status 77 (skipped) with --skip.
"""

import argparse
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
RUN_TIMEOUT_SECONDS = 20


def run(program, limit_kib):
    """(status, stdout, stderr) of one run with RLIMIT_AS at limit_kib."""
    def limit():
        size = limit_kib * 1024
        resource.setrlimit(resource.RLIMIT_AS, (size, size))

    done = subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=limit, timeout=RUN_TIMEOUT_SECONDS)
    return done.returncode, done.stdout, done.stderr


def refused_by_loader(status, err):
    return status == 127 and any(refusal in err for refusal in LOADER_REFUSALS)


def whole(program, limit_kib):
    status, out, err = run(program, limit_kib)
    if status != 0 or err:
        return False
    # Other programs may attach devices between two runs: the output of an
    # unlimited run made just after is the reference, once more on a miss.
    for _ in range(2):
        if out == run(program, HIGHEST_KIB * 4)[1]:
            return True
        out = run(program, limit_kib)[1]
    return False


def verdict(program, limit_kib, status, err):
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


def sweep(program, step_kib):
    # Coarse: the last limit at which the loader refuses, the first at which
    # the program runs whole.
    refused, limit = 0, COARSE_KIB
    while limit <= HIGHEST_KIB:
        status, _, err = run(program, limit)
        if refused_by_loader(status, err):
            refused = limit
        elif whole(program, limit):
            break
        limit += COARSE_KIB
    else:
        return ["never ran whole below %d KiB" % HIGHEST_KIB]
    runs_whole = limit
    faults = []
    tried = 0
    for limit in range(refused, runs_whole + PAST_WHOLE_KIB + 1, step_kib):
        status, _, err = run(program, limit)
        tried += 1
        why = verdict(program, limit, status, err)
        if why:
            faults.append("%s at %d KiB: %s" % (os.path.basename(program), limit, why))
    print("%s: %d limits tried from %d KiB, whole from %d KiB or less" %
          (os.path.basename(program), tried, refused, runs_whole))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--skip")
    parser.add_argument("--step", type=int, default=1)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    if args.skip:
        print("skipped:", args.skip)
        return 77
    faults = []
    for program in args.programs:
        faults += sweep(program, args.step)
    for fault in faults:
        print("FAIL:", fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
