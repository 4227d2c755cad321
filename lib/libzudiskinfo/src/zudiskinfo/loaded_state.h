// SPDX-License-Identifier: MIT
#pragma once

// What the shared library keeps between calls, and the one way a call gets
// at it. It is made when the library is loaded and freed when the library
// is unloaded (dlclose(3)), with what the library's own C++ run-time made at
// load (its emergency exception pool), so that a plugin host that loads and
// unloads it holds nothing of it after. At exit the same unloading runs
// while other threads may still be in calls: then nothing is freed, since a
// call under way uses it, and the process ends anyway.

#include "zu/disksources/hwdb_answer_keeper.h"
#include "zu/disksources/kept_mount_table.h"

namespace zu::zudiskinfo {

// The two things kept between calls, each only while a check made at every
// call proves it current for the calling thread (kept_mount_table.h,
// hwdb_answer_keeper.h): the mount table, with the one descriptor it is
// watched through, and the hardware database's answers.
struct KeptBetweenCalls {
    zu::disksources::MountTableKeeper mount_table;
    zu::disksources::HwdbAnswerKeeper hwdb_answers;
};

// Lives in each C entry point's frame for the whole call. A call that
// begins once the library is being unloaded (the process exiting, on
// another thread) gets nothing: it must do no work, since the run-time it
// would need may be gone.
class CallUnderWay {
public:
    CallUnderWay() noexcept;
    ~CallUnderWay();
    CallUnderWay(const CallUnderWay &) = delete;
    CallUnderWay &operator=(const CallUnderWay &) = delete;

    // The kept state, while the call is under way; null once unloading began.
    KeptBetweenCalls *kept() const noexcept { return kept_; }

private:
    KeptBetweenCalls *kept_ = nullptr;
};

} // namespace zu::zudiskinfo
