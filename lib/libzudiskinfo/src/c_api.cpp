// SPDX-License-Identifier: MIT
// The library's C boundary: the four calls of libzudiskinfo.h, the only
// symbols it exports. Nothing leaves them but their result; each failure
// becomes the documented one (NULL, with errno set where the header says so).

#include <unistd.h>

#include <cerrno>

#pragma GCC visibility push(default)
#include "libzudiskinfo.h"
#pragma GCC visibility pop

#include "zudiskinfo/block_device.h"
#include "zudiskinfo/bounded_probe.h"
#include "zudiskinfo/c_results.h"
#include "zudiskinfo/debug_variable.h"
#include "zudiskinfo/disk_list.h"
#include "zudiskinfo/loaded_state.h"
#include "zudiskinfo/make_record.h"
#include "zudiskinfo/out_of_memory.h"

namespace {

// The live machine: all paths are taken below "/".
zu::fs::Result<zu::fs::Dir> open_root()
{
    return zu::fs::Dir::open("/");
}

// The errno a caller is given for a failure inside: EAGAIN only for what
// kept changing while it was read (a caller may take that again, and it
// settles). An EAGAIN of a call that failed (a read, a thread that could not
// be made, libudev) is no change, and a caller retrying on it could loop for
// ever: it is EIO, as any other failure of a read.
int caller_errno(int error) noexcept
{
    if (error == zu::fs::kept_changing)
        return EAGAIN;
    return error == EAGAIN ? EIO : error;
}

// The disks a probe's thread is still reading, no call waiting for it
// (bounded_probe.h). Never destroyed, as such a thread may end after exit
// began.
zu::zudiskinfo::PendingReads live_pending_reads;

// Where ZUDISKINFO_DEBUG's trace of records goes.
constexpr zu::zudiskinfo::RecordTrace stderr_trace{STDERR_FILENO};

} // namespace

extern "C" char **zuv_get_disklist(void)
{
    const zu::zudiskinfo::CallUnderWay call;
    if (!call.kept()) {
        errno = EIO; // the process is exiting: see loaded_state.h
        return nullptr;
    }
    zu::zudiskinfo::OutOfMemoryCatch out_of_memory;
    try {
        auto root = open_root();
        if (!root) {
            errno = caller_errno(root.error());
            return nullptr;
        }
        auto names = zu::zudiskinfo::list_disks(*root);
        if (!names) {
            errno = caller_errno(names.error());
            return nullptr;
        }
        char **list = zu::zudiskinfo::make_c_list(*names);
        if (!list)
            errno = ENOMEM;
        return list;
    } catch (...) {
        errno = out_of_memory.ran_out() ? ENOMEM : EIO;
    }
    return nullptr;
}

extern "C" void zuv_free_disklist(char **list)
{
    zu::zudiskinfo::free_c_list(list);
}

extern "C" zuv_diskinfo *zuv_get_diskinfo(const char *name)
{
    const int saved_errno = errno;
    const zu::zudiskinfo::CallUnderWay call;
    if (!call.kept()) {
        errno = EIO; // the process is exiting: see loaded_state.h
        return nullptr;
    }
    zu::zudiskinfo::KeptBetweenCalls &kept = *call.kept();
    const zu::zudiskinfo::RecordTrace *trace = zu::zudiskinfo::debug_words().records ? &stderr_trace : nullptr;
    int error = EIO;
    int inside = 0; // the failure the trace names, where errno cannot tell it
    zuv_diskinfo *info = nullptr;
    zu::zudiskinfo::OutOfMemoryCatch out_of_memory;
    try {
        if (!name || !zu::zudiskinfo::is_accepted_name(name)) {
            error = EINVAL;
        } else if (auto opened = open_root()) {
            // Shared with a probe's thread, which may outlive the call.
            const auto root = std::make_shared<const zu::fs::Dir>(std::move(*opened));
            // One udev handle per call, shared by identity and storage.
            auto udev = zu::disksources::open_udev_database(*root, &kept.hwdb_answers);
            auto signatures = zu::zudiskinfo::make_bounded_probe(root, live_pending_reads);
            auto mounts = zu::disksources::make_kept_mount_table(kept.mount_table, *root);
            auto record = zu::zudiskinfo::make_record(*root, name, {*udev, *signatures, *mounts}, trace);
            if (record) {
                info = zu::zudiskinfo::make_c_record(*record);
                if (!info)
                    error = ENOMEM;
            } else {
                // Else a read that failed (EMFILE, EISDIR...): EIO.
                inside = record.error();
                const int why = caller_errno(inside);
                if (why == ENOENT || why == ENOMEM || why == EAGAIN)
                    error = why;
            }
        } else {
            inside = opened.error();
        }
    } catch (...) {
        info = nullptr;
        error = out_of_memory.ran_out() ? ENOMEM : EIO;
    }
    if (trace && !info)
        trace->no_record(name ? name : "(null)", inside ? inside : error);
    errno = info ? saved_errno : error;
    return info;
}

extern "C" void zuv_free_diskinfo(zuv_diskinfo *info)
{
    zu::zudiskinfo::free_c_record(info);
}
