// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cerrno>
#include <new>

namespace zu::process {

// A page that the kernel hands zeroed to every child made by fork(2), or by
// clone(2) without CLONE_VM (MADV_WIPEONFORK, Linux 4.14), mapped once:
// what tells a process from the copy of it that a child starts as. A pid
// cannot (a child in a new pid namespace may be pid 1 as its parent is),
// nor can pthread_atfork() (a raw clone(2) runs no handler). Null where the
// kernel cannot wipe a page (errno EINVAL) or no page could be mapped.
void *map_fork_wiped_page() noexcept;
void unmap_fork_wiped_page(void *page) noexcept;

// A State for each process, made on its first get() there. A child never
// touches its parent's State, whose lock a thread the child does not have
// may hold at the fork: it makes its own, and hands the parent's, once, to
// State::left_behind() (noexcept, taking no lock) to undo what the parent
// held for both (a descriptor both have a copy of). The parent's State is
// then left as it is in the child's copy of memory. Safe from many threads.
template <typename State>
class PerProcess {
public:
    PerProcess() = default;
    PerProcess(const PerProcess &) = delete;
    PerProcess &operator=(const PerProcess &) = delete;
    ~PerProcess()
    {
        if (std::atomic<State *> *word = wiped_word(false))
            delete word->load();
        void *page = page_.load();
        if (page != unavailable())
            unmap_fork_wiped_page(page);
    }

    // This process's State; null where processes cannot be told apart or
    // memory ran out, so that nothing is kept.
    State *get() noexcept
    {
        std::atomic<State *> *word = wiped_word(true);
        if (!word)
            return nullptr;
        if (State *state = word->load(std::memory_order_acquire))
            return state;
        State *made = new (std::nothrow) State();
        if (!made)
            return nullptr;
        State *raced = nullptr;
        if (!word->compare_exchange_strong(raced, made, std::memory_order_acq_rel)) {
            delete made;
            return raced;
        }
        if (State *parents = last_.exchange(made, std::memory_order_acq_rel))
            parents->left_behind();
        return made;
    }

private:
    static void *unavailable() noexcept { return const_cast<char *>(&unavailable_mark); }

    // The word on the wiped page that holds this process's State, the page
    // mapped first when `map` is set.
    std::atomic<State *> *wiped_word(bool map) noexcept
    {
        void *page = page_.load(std::memory_order_acquire);
        if (!page && map) {
            void *mapped = map_fork_wiped_page();
            if (!mapped) {
                // A kernel that cannot wipe a page is not asked again; a
                // mapping that failed for memory is tried by a later call.
                if (errno == EINVAL)
                    page_.compare_exchange_strong(page, unavailable(), std::memory_order_acq_rel);
                return nullptr;
            }
            new (mapped) std::atomic<State *>(nullptr);
            if (page_.compare_exchange_strong(page, mapped, std::memory_order_acq_rel))
                page = mapped;
            else
                unmap_fork_wiped_page(mapped);
        }
        if (!page || page == unavailable())
            return nullptr;
        // Zeroed in each child: a null pointer there.
        return static_cast<std::atomic<State *> *>(page);
    }

    static constexpr char unavailable_mark = 0;
    std::atomic<void *> page_{nullptr};
    // The State made last in any process: in a child, until it makes its
    // own, its parent's.
    std::atomic<State *> last_{nullptr};
};

} // namespace zu::process
