// SPDX-License-Identifier: MIT
// A device's signatures read on a thread of their own, waited for a bounded
// time (bounded_probe.h).

#include "zudiskinfo/bounded_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zudiskinfo/out_of_memory.h"

// ThreadSanitizer knows a join only by the calls it intercepts, and
// pthread_clockjoin_np is not one of them.
#if defined(__SANITIZE_THREAD__)
#define ZU_JOIN_BY_REALTIME 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZU_JOIN_BY_REALTIME 1
#endif
#endif

namespace zu::zudiskinfo {

using zu::disksources::NodeOpener;
using zu::disksources::PartitionOnDisk;
using zu::disksources::Probed;
using zu::disksources::ProbeMiss;
using zu::disksources::Signatures;

namespace {

std::optional<struct stat> look_at_node(const zu::fs::Dir &root, const ProbeQuestion &question,
                                        zu::disksources::ProbeFailure &miss)
{
    return zu::disksources::look_at_node(root, question.devnode, question.nodes, question.expected, &miss);
}

Probed read_signatures(const zu::fs::Dir &root, const ProbeQuestion &question, NodeOpener &opener)
{
    return zu::disksources::probe_signatures(root, question.devnode, question.nodes, question.expected,
                                             question.partition ? &*question.partition : nullptr, question.sector_size,
                                             opener, &question.looked);
}

} // namespace

const ProbeWork signature_work{look_at_node, read_signatures};

namespace {

// Set once the shared object was kept loaded; copied into a child with the
// loader's own mark of it.
std::atomic<bool> kept_loaded{false};

// The shared object holding this code (the library, or a program it is
// linked into) stays loaded until the process ends: a thread given up on
// may return into it after the caller closed it.
void keep_loaded() noexcept
{
    if (kept_loaded.exchange(true, std::memory_order_acq_rel))
        return;
    Dl_info info{};
    if (::dladdr(&kept_loaded, &info) == 0 || !info.dli_fname)
        return;
    // The mark stays with the object; the reference taken is given back.
    if (void *self = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
        ::dlclose(self);
}

// What a call and its thread share, freed by whichever lets go of it last.
// The thread opens and closes the device nodes it reads through it (the
// NodeOpener), so that the call, giving up, can tell which descriptor it
// reads and replace it.
class ProbeTask final : public NodeOpener {
public:
    ProbeTask(std::shared_ptr<const zu::fs::Dir> root, ProbeQuestion &&question, const ProbeWork &work,
              PendingReads &pending, dev_t disk, zu::disksources::Prober prober)
        : root_(std::move(root)),
          question_(std::move(question)),
          work_(work),
          pending_(pending),
          disk_(disk),
          prober_(std::move(prober))
    {
    }
    ProbeTask(const ProbeTask &) = delete;
    ProbeTask &operator=(const ProbeTask &) = delete;

    // Starts the thread, made joinable with every signal blocked and a stack
    // of its own size, which holds the task from then on: 0, or the error of
    // why no thread was made.
    int start(pthread_t &thread) noexcept
    {
        pthread_attr_t attr;
        if (const int failed = ::pthread_attr_init(&attr); failed != 0)
            return failed;
        sigset_t all;
        ::sigfillset(&all);
        holders_.fetch_add(1, std::memory_order_relaxed);
        int failed = ::pthread_attr_setstacksize(&attr, probe_stack_size);
        if (failed == 0)
            failed = ::pthread_attr_setsigmask_np(&attr, &all);
        if (failed == 0)
            failed = ::pthread_create(&thread, &attr, &ProbeTask::run, this);
        ::pthread_attr_destroy(&attr);
        if (failed != 0)
            holders_.fetch_sub(1, std::memory_order_relaxed);
        return failed;
    }

    // By the call, once the thread was joined.
    Probed take_result() noexcept { return std::move(result_); }
    bool ran_out() const noexcept { return ran_out_; }

    // By the call, past its wait: the thread's descriptor reads nothing from
    // here on, and its disk is counted as waited on until it ends.
    void give_up() noexcept
    {
        keep_loaded();
        std::lock_guard<std::mutex> hold(lock_);
        given_up_.store(true, std::memory_order_relaxed);
        // An O_PATH descriptor: a read, seek or ioctl of it fails (EBADF),
        // and the probe ends at its next one.
        if (reading_ >= 0)
            ::dup3(root_->fd(), reading_, O_CLOEXEC);
        if (!finished_ && disk_ != 0)
            counted_ = pending_.add(disk_);
    }

    void release() noexcept
    {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    int open(int dirfd, const char *rel, int flags) noexcept override
    {
        // A look without the lock, to open nothing once given up on; the one
        // that counts is made under it, below.
        if (given_up_.load(std::memory_order_relaxed))
            return cancelled();
        const int fd = ::openat(dirfd, rel, flags);
        if (fd < 0)
            return -1;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!given_up_.load(std::memory_order_relaxed)) {
                reading_ = fd;
                return fd;
            }
        }
        ::close(fd); // opened after the call stopped waiting: not read
        return cancelled();
    }

    void close(int fd) noexcept override
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (reading_ == fd)
                reading_ = -1;
        }
        ::close(fd);
    }

    blkid_struct_probe *prober() noexcept override { return prober_.get(); }

private:
    ~ProbeTask() = default;

    // The thread's entry point: nothing escapes it.
    static void *run(void *task) noexcept
    {
        // Nothing may cancel the thread (no caller holds its id). With
        // cancellation disabled, and of the asynchronous type, glibc's
        // cancellation points (the probe's every read, open and close)
        // skip the bookkeeping a deferred type takes around each call.
        int was;
        ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &was);
        ::pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &was);
        static_cast<ProbeTask *>(task)->answer();
        static_cast<ProbeTask *>(task)->release();
        return nullptr;
    }

    void answer() noexcept
    {
        {
            OutOfMemoryCatch out_of_memory;
            try {
                result_ = work_.read(*root_, question_, *this);
            } catch (const std::bad_alloc &) {
                ran_out_ = true;
            } catch (...) {
                ran_out_ = out_of_memory.ran_out();
            }
        }
        std::lock_guard<std::mutex> hold(lock_);
        finished_ = true;
        if (counted_)
            pending_.remove(disk_);
    }

    static int cancelled() noexcept
    {
        errno = ECANCELED;
        return -1;
    }

    std::atomic<int> holders_{1}; // the call, and the thread once started
    const std::shared_ptr<const zu::fs::Dir> root_;
    const ProbeQuestion question_;
    const ProbeWork work_; // a copy: the call's may be gone when the thread ends
    PendingReads &pending_;
    const dev_t disk_; // 0: none to count
    // Made by the call and freed with the task: by the call, once it joined
    // the thread, unless it gave up on it.
    const zu::disksources::Prober prober_;

    // Written by the thread, read by the call once it joined the thread.
    Probed result_ = ProbeMiss::told_nothing;
    bool ran_out_ = false;

    std::mutex lock_;
    int reading_ = -1;                  // the device descriptor the thread reads
    std::atomic<bool> given_up_{false}; // written under lock_
    bool finished_ = false;
    bool counted_ = false; // in pending_
};

// The absolute time a join waits until, of the type the C library's join
// takes as its last parameter.
template <typename>
struct JoinDeadline;
template <typename... Parameters>
struct JoinDeadline<int (*)(Parameters...)> {
    using type = std::remove_const_t<
        std::remove_pointer_t<std::tuple_element_t<sizeof...(Parameters) - 1, std::tuple<Parameters...>>>>;
};

// Joins `thread` if it ends within `wait`: 0, or ETIMEDOUT.
int join_within(pthread_t thread, std::chrono::milliseconds wait) noexcept
{
#ifdef ZU_JOIN_BY_REALTIME
    const clockid_t clock = CLOCK_REALTIME;
    constexpr auto join = &::pthread_timedjoin_np;
#else
    const clockid_t clock = CLOCK_MONOTONIC;
    constexpr auto join = &::pthread_clockjoin_np;
#endif
    typename JoinDeadline<std::remove_const_t<decltype(join)>>::type deadline{};
    ::clock_gettime(clock, &deadline);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait);
    deadline.tv_sec += static_cast<time_t>(whole.count());
    deadline.tv_nsec += static_cast<long>(std::chrono::nanoseconds(wait - whole).count());
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_nsec -= 1'000'000'000L;
        ++deadline.tv_sec;
    }
#ifdef ZU_JOIN_BY_REALTIME
    return join(thread, nullptr, &deadline);
#else
    return join(thread, nullptr, clock, &deadline);
#endif
}

class BoundedProbe final : public zu::disksources::SignatureProbe {
public:
    BoundedProbe(std::shared_ptr<const zu::fs::Dir> root, PendingReads &pending, zu::disksources::ProbedNodes nodes,
                 const ProbeWork &work, std::chrono::milliseconds wait)
        : root_(std::move(root)), pending_(pending), nodes_(nodes), work_(work), wait_(wait)
    {
    }

    Probed probe(std::string_view devnode, std::optional<dev_t> expected, uint32_t sector_size,
                 const PartitionOnDisk *partition) override
    {
        // A partition's reads are its disk's.
        const dev_t disk = partition ? partition->disk_devnum : expected.value_or(0);
        if (disk != 0 && pending_.waiting(disk))
            return ProbeMiss::still_waiting;
        ProbeQuestion question{std::string(devnode),
                               expected,
                               sector_size,
                               partition ? std::optional<PartitionOnDisk>(*partition) : std::nullopt,
                               nodes_,
                               {}};
        zu::disksources::ProbeFailure miss;
        const auto looked = work_.look(*root_, question, miss);
        if (!looked)
            return miss;
        question.looked = *looked;
        auto prober = zu::disksources::make_prober();
        if (!prober)
            return Probed(ProbeMiss::failed, ENOMEM);
        auto *task = new ProbeTask(root_, std::move(question), work_, pending_, disk, std::move(prober));
        pthread_t thread;
        if (const int failed = task->start(thread); failed != 0) {
            task->release();
            return Probed(ProbeMiss::no_thread, failed);
        }
        if (join_within(thread, wait_) != 0) {
            task->give_up();
            ::pthread_detach(thread);
            task->release();
            return ProbeMiss::outlived_wait;
        }
        Probed result = task->take_result();
        const bool ran_out = task->ran_out();
        task->release();
        if (ran_out)
            OutOfMemoryCatch::unwind();
        return result;
    }

private:
    const std::shared_ptr<const zu::fs::Dir> root_;
    PendingReads &pending_;
    const zu::disksources::ProbedNodes nodes_;
    const ProbeWork work_;
    const std::chrono::milliseconds wait_;
};

} // namespace

std::unique_ptr<zu::disksources::SignatureProbe> make_bounded_probe(std::shared_ptr<const zu::fs::Dir> root,
                                                                    PendingReads &pending,
                                                                    zu::disksources::ProbedNodes nodes,
                                                                    const ProbeWork &work, std::chrono::milliseconds wait)
{
    return std::make_unique<BoundedProbe>(std::move(root), pending, nodes, work, wait);
}

} // namespace zu::zudiskinfo
