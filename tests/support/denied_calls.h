// SPDX-License-Identifier: MIT
#pragma once

// A seccomp profile as some container runtimes apply: the given system
// calls fail with EPERM for the calling process from then on (and its
// children), every other call allowed. Install it only in a child made for
// the test.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <initializer_list>
#include <vector>

namespace zu::test {

// Whether the filter is in place.
inline bool deny_calls(std::initializer_list<unsigned> numbers)
{
    std::vector<struct sock_filter> rules = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
    };
    // Each denied number jumps to the last rule, past the ones after it.
    const auto count = static_cast<unsigned char>(numbers.size());
    unsigned char left = count;
    for (unsigned number : numbers)
        rules.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, left--, 0));
    rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    rules.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)));
    struct sock_fprog program {};
    program.len = static_cast<unsigned short>(rules.size());
    program.filter = rules.data();
    // Six arguments, as many as the test wrappers of syscall(2) read.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program, 0, 0, 0) == 0;
}

// poll(2) and ppoll(2) denied.
inline bool deny_poll()
{
    return deny_calls({__NR_poll, __NR_ppoll});
}

} // namespace zu::test
