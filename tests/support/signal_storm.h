// SPDX-License-Identifier: MIT
#pragma once

// A caller that runs timers, as monitoring agents do: while a SignalStorm
// lives, SIGALRM arrives every `interval` microseconds and is handled (with
// or without SA_RESTART), so that the calls made meanwhile meet signals
// pending in the middle of their system calls.

#include <signal.h>
#include <sys/time.h>

#include <atomic>

namespace zu::test {

class SignalStorm {
public:
    explicit SignalStorm(long interval_us = 100, bool restart = false)
    {
        struct sigaction on_alarm {};
        on_alarm.sa_handler = [](int) { count().fetch_add(1, std::memory_order_relaxed); };
        on_alarm.sa_flags = restart ? SA_RESTART : 0;
        sigemptyset(&on_alarm.sa_mask);
        ::sigaction(SIGALRM, &on_alarm, &saved_);
        struct itimerval every {};
        every.it_interval.tv_usec = interval_us;
        every.it_value.tv_usec = interval_us;
        ::setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~SignalStorm()
    {
        struct itimerval off {};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &saved_, nullptr);
    }
    SignalStorm(const SignalStorm &) = delete;
    SignalStorm &operator=(const SignalStorm &) = delete;

    // How many signals have been handled, by every storm of the process.
    static long handled() { return count().load(std::memory_order_relaxed); }

private:
    static std::atomic<long> &count()
    {
        static std::atomic<long> signals{0};
        return signals;
    }
    struct sigaction saved_ {};
};

} // namespace zu::test
