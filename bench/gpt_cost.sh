#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a GPT whose headers claim tables of every size costs one probe (the
# disk's signatures and a partition's entry, bench/probe_cost.cpp): sparse
# images made by tests/support/gpt_image.py, each probed in a process of
# its own.
#
#   bench/gpt_cost.sh [BUILD_DIR]
#
# Any user. Not a test: ctest runs none of this.
set -euo pipefail

build=${1:-$(dirname "$0")/../build/release}
writer=$(dirname "$0")/../tests/support/gpt_image.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, image size, what the headers claim
while read -r name size claim; do
    python3 "$writer" "$work/$name.img" "$size" $claim --partition 2048,4095
    printf '%-34s %s\n' "$name" "$("$build/bin/probe_cost" "$work/$name.img")"
done <<'CASES'
uefi-minimum-128 67108864 --primary 128,128 --backup 128,128
largest-kernel-32768 67108864 --primary 32768,128 --backup 128,128
one-more-32769 67108864 --primary 32769,128 --backup 128,128
65535-entries 67108864 --primary 65535,128 --backup 128,128
33554431-entries-8GiB 8589934592 --primary 33554431,128 --backup 128,128
CASES
