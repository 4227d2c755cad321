# SPDX-License-Identifier: MIT
# The two counts the cost scripts take of a whole process, sourced by them:
# instructions by callgrind and system calls by strace -c, the loader
# included. syscalls() writes its report into $work.

instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

syscalls() {
    strace -f -c -o "$work/strace.out" "$@" >/dev/null 2>&1
    awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$work/strace.out"
}
