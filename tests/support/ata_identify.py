#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""ATA IDENTIFY DEVICE data as libata shows it in ata_device/devN.M/id: the
one writer of it for the tests. tests/machines/generate.py imports it; the
C++ fixtures (sysfs_fixture.h) run it:

    ata_identify.py MODEL SERIAL RATE [--pata] [--packet] [--hybrid]
"""

import argparse
import sys


def ata_identify(model, serial, rotation_rate, sata=True, packet=False, hybrid=False):
    """256 words in hex, eight a line, as libata prints them. ATA strings hold
    two characters a word, the first in the high byte."""
    words = [0] * 256

    def put(first, count, text):
        text = text.ljust(count * 2)[: count * 2].encode()
        for i in range(count):
            words[first + i] = (text[2 * i] << 8) | text[2 * i + 1]

    words[0] = 0x85C0 if packet else 0x0040
    put(10, 10, serial.rjust(20))
    put(23, 4, "1.00")
    put(27, 20, model)
    words[76] = 0x0106 if sata else 0  # Gen1 signalling and NCQ, word valid
    words[78] = 0x0200 if hybrid else 0  # SATA features: hybrid information
    words[217] = rotation_rate
    lines = []
    for i in range(0, 256, 8):
        lines.append(" ".join("%04x" % w for w in words[i : i + 8]))
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("serial")
    parser.add_argument("rate", type=int)
    parser.add_argument("--pata", action="store_true")
    parser.add_argument("--packet", action="store_true")
    parser.add_argument("--hybrid", action="store_true")
    args = parser.parse_args(argv[1:])
    sys.stdout.write(ata_identify(args.model, args.serial, args.rate, sata=not args.pata,
                                  packet=args.packet, hybrid=args.hybrid))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
