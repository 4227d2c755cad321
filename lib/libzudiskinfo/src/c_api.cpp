// SPDX-License-Identifier: MIT
// The library's C boundary: the four calls of libzudiskinfo.h, the only
// symbols it exports. Nothing leaves them but their result; each failure
// becomes the documented one (NULL, with errno set where the header says so).

#include <cerrno>

#pragma GCC visibility push(default)
#include "libzudiskinfo.h"
#pragma GCC visibility pop

#include "zudiskinfo/block_device.h"
#include "zudiskinfo/bounded_probe.h"
#include "zudiskinfo/c_forms.h"
#include "zudiskinfo/describe.h"
#include "zudiskinfo/disk_list.h"
#include "zudiskinfo/out_of_memory.h"
#include "zu/disksources/kept_mount_table.h"

namespace {

// The live machine: all paths are taken below "/".
zu::fs::Result<zu::fs::Dir> open_root() { return zu::fs::Dir::open("/"); }

// The two things kept between calls, each only while a check made at every
// call proves it current for the calling thread (kept_mount_table.h,
// hwdb_answer_keeper.h): the mount table, with the one descriptor it is
// watched through, and the hardware database's answers. Made with the
// library rather than at a first call, so that no thread can be inside
// their initialisation when another forks.
zu::disksources::MountTableKeeper live_mount_table;
zu::disksources::HwdbAnswerKeeper live_hwdb_answers;

// The disks a probe's thread is still reading, no call waiting for it
// (bounded_probe.h). Never destroyed, as such a thread may end after exit
// began.
zu::zudiskinfo::PendingReads live_pending_reads;

} // namespace

extern "C" char **zuv_get_disklist(void)
{
    zu::zudiskinfo::OutOfMemoryCatch out_of_memory;
    try {
        auto root = open_root();
        if (!root) {
            errno = root.error();
            return nullptr;
        }
        auto names = zu::zudiskinfo::list_disks(*root);
        if (!names) {
            errno = names.error();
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
    int error = EIO; // whatever is not one of the cases below
    zuv_diskinfo *info = nullptr;
    zu::zudiskinfo::OutOfMemoryCatch out_of_memory;
    try {
        if (!name || !zu::zudiskinfo::is_accepted_name(name)) {
            error = EINVAL;
        } else if (auto opened = open_root()) {
            // Shared with a probe's thread, which may outlive the call.
            const auto root = std::make_shared<const zu::fs::Dir>(std::move(*opened));
            // One udev handle per call, shared by identity and storage.
            auto udev = zu::disksources::open_udev_database(*root, &live_hwdb_answers);
            auto signatures = zu::zudiskinfo::make_bounded_probe(root, live_pending_reads);
            auto mounts = zu::disksources::make_kept_mount_table(live_mount_table, *root);
            auto record = zu::zudiskinfo::describe(*root, name, {*udev, *signatures, *mounts});
            if (record) {
                info = zu::zudiskinfo::make_c_record(*record);
                if (!info)
                    error = ENOMEM;
            } else if (record.error() == ENOENT || record.error() == ENOMEM || record.error() == EAGAIN) {
                error = record.error(); // else a read that failed (EMFILE, EISDIR...): EIO
            }
        }
    } catch (...) {
        info = nullptr;
        error = out_of_memory.ran_out() ? ENOMEM : EIO;
    }
    errno = info ? saved_errno : error;
    return info;
}

extern "C" void zuv_free_diskinfo(zuv_diskinfo *info)
{
    zu::zudiskinfo::free_c_record(info);
}
