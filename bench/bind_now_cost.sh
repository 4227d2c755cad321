#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What binding every symbol at load time (-Wl,-z,now) costs each program:
# the instructions callgrind counts over the whole process, dynamic loader
# included, for the programs built with it (the default) and without it.
#
#   bench/bind_now_cost.sh [BUILD_PREFIX] [RUNS]
#
# Builds BUILD_PREFIX-now and BUILD_PREFIX-lazy (default build/bind-now-*),
# release builds without the tests that differ only in ZUSDK_BIND_NOW, and
# prints the median of RUNS (default 3) callgrind runs of each program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# shellcheck source=bench/measure.sh
source bench/measure.sh

prefix=${1:-build/bind-now}
runs=${2:-3}
programs=(hostprobe drivescan drivereport)

for mode in now lazy; do
    bind_now=ON
    [ "$mode" = lazy ] && bind_now=OFF
    cmake -S . -B "$prefix-$mode" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF -DZUSDK_BIND_NOW=$bind_now >/dev/null
    cmake --build "$prefix-$mode" --target "${programs[@]}" >/dev/null
done

# median_instructions PROGRAM: the median instruction count of RUNS runs.
median_instructions() {
    for _ in $(seq "$runs"); do
        instructions "$1"
    done | sort -n | sed -n "$(((runs + 1) / 2))p"
}

printf '%-12s %12s %12s %10s %8s\n' program "-z now" "lazy" "difference" "ratio"
for program in "${programs[@]}"; do
    now=$(median_instructions "$prefix-now/bin/$program")
    lazy=$(median_instructions "$prefix-lazy/bin/$program")
    awk -v p="$program" -v n="$now" -v l="$lazy" \
        'BEGIN { printf "%-12s %12d %12d %+10d %8.3f\n", p, n, l, n - l, n / l }'
done
