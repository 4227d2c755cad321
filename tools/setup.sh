#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Set up a fresh Debian 12 machine for this package and build it.
#
#   tools/setup.sh run    install what the build needs, build, run the programs
#   tools/setup.sh test   install what the build and tests need, check the
#                         layout of the code (tools/check_format.sh), build,
#                         and run the whole suite: release build, sanitizer build, the
#                         many-threads tests under ThreadSanitizer, and a
#                         bounded fuzzing run of every parser
#   tools/setup.sh package
#                         install what packaging needs, build, and write the
#                         three Debian packages into build/release/deb
#
# As root the missing Debian packages are installed with apt-get; as another
# user the exact apt-get line is printed and nothing else is done.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

mode=${1:-}
case "$mode" in
run | test | package) ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac

build_packages=(
    cmake ninja-build g++ pkg-config
    libudev-dev libblkid-dev
)
test_packages=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format
    python3 strace valgrind util-linux mount fdisk dosfstools e2fsprogs btrfs-progs udev
    fuse3 libfuse3-dev
    dpkg-dev file groff-base lintian git abigail-tools
    prometheus-node-exporter prometheus ansible-core facter systemd
)
# The engines the tests run sysfacts in: node_exporter, Prometheus, Ansible
# and Facter, each started (and ended) by its test; systemd for
# systemd-analyze, which checks the collector's units without running them.
# dpkg-shlibdeps (dpkg-dev) gives the runtime package its Depends and needs
# `file` to find the ELF files; git dates the packages from the last commit.
package_packages=(dpkg-dev file git)

packages=("${build_packages[@]}")
case "$mode" in
test) packages+=("${test_packages[@]}") ;;
package) packages+=("${package_packages[@]}") ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them as root with:" >&2
        echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # No package's maintainer scripts start a service here (node_exporter,
    # Prometheus): the tests start what they run, and nothing is left
    # running. A policy-rc.d of the machine's own is left as it is.
    policy=/usr/sbin/policy-rc.d
    made_policy=
    if [ ! -e "$policy" ]; then
        made_policy=1
        trap 'rm -f "$policy"' EXIT
        printf '#!/bin/sh\n# tools/setup.sh, while it installs packages: no service is started.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
    fi
    apt-get install -y -q --no-install-recommends "${missing[@]}"
    if [ -n "$made_policy" ]; then
        rm -f "$policy"
        trap - EXIT
    fi
fi

# build PRESET [CMAKE-ARGS...]
build() {
    cmake --preset "$@"
    cmake --build --preset "$1"
}

if [ "$mode" = package ]; then
    # As for `run`, the tests are left out of the build.
    build release -DBUILD_TESTING=OFF
    rm -rf build/release/deb
    cpack --config build/release/CPackConfig.cmake -B build/release/deb
    rm -rf build/release/deb/_CPack_Packages
    for deb in build/release/deb/*.deb; do
        echo "wrote $deb"
    done
    exit 0
fi

if [ "$mode" = run ]; then
    # Only the build packages are installed for this mode: the tests, which
    # need GoogleTest and Python, are left out of the build. The presets turn
    # them on again for the next `test` or plain `cmake --preset` run. Of
    # the rest, only the programs it runs are built, with what they link.
    programs=(hostprobe drivescan drivereport sysfacts)
    cmake --preset release -DBUILD_TESTING=OFF
    cmake --build --preset release --target "${programs[@]}"
    # A program the build did not make is a failure, not something to skip.
    for program in "${programs[@]}"; do
        if [ ! -x "build/release/bin/$program" ]; then
            echo "$0: the build made no build/release/bin/$program" >&2
            exit 1
        fi
        echo "\$ $program"
        "build/release/bin/$program"
    done
    exit 0
fi

# The layout first: it names the files that differ from .clang-format
# before anything is built.
tools/check_format.sh

# Warnings are errors here, as in CI. The tests run as many at a time as the
# machine has processors, where their resource locks allow.
jobs=$(nproc)
build release -DZUSDK_WERROR=ON
ctest --preset release --parallel "$jobs"
build dev -DZUSDK_WERROR=ON
ctest --preset dev --parallel "$jobs"
# Only the libraries and the many-threads tests are built with ThreadSanitizer.
build tsan -DZUSDK_WERROR=ON
ctest --preset tsan --parallel "$jobs"
# The parsers of outside input, each fuzzed for a bounded time.
build fuzz -DZUSDK_WERROR=ON
ctest --preset fuzz
