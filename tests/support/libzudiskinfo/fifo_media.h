// SPDX-License-Identifier: MIT
#pragma once

// Media whose every read waits until the test lets it through, as a stalled
// disk's reads wait on the disk, for the bounded probe (bounded_probe.h)
// without a device: a FIFO in a fixture tree, which the probe work below
// reads a byte at a time. The test holds the FIFO open for writing, so that
// opening it for reading never waits, and a read waits for a byte.

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <string>

#include "fixture_tree.h"
#include "zu/fs/unique_fd.h"
#include "zudiskinfo/bounded_probe.h"

namespace zu::test {

class FifoMedia {
public:
    // The reads a probe of it makes when nothing stops it.
    static constexpr int reads = 3;

    FifoMedia(FixtureTree &tree, const std::string &name) : node_(name)
    {
        tree.fifo(name);
        writer_.reset(::open(tree.path(name).c_str(), O_RDWR | O_CLOEXEC));
    }

    bool ready() const { return writer_.valid(); }
    const std::string &node() const { return node_; }

    // Lets `count` reads through, in any probe's thread.
    bool let_through(int count)
    {
        const std::string bytes(static_cast<std::size_t>(count), 'x');
        return ::write(writer_.get(), bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

private:
    std::string node_;
    zu::fs::UniqueFd writer_;
};

// Started probes of FIFO media, in any process.
inline std::atomic<int> fifo_probes_started{0};

// The bounded probe's work on FIFO media: the node opened through the
// opener, then FifoMedia::reads reads of a byte; "fifo" when all were read.
inline zu::disksources::Probed read_fifo_media(const zu::fs::Dir &root, const zu::zudiskinfo::ProbeQuestion &question,
                                               zu::disksources::NodeOpener &opener)
{
    fifo_probes_started.fetch_add(1);
    const int fd = opener.open(root.fd(), question.devnode.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    int read_whole = 0;
    char byte;
    while (read_whole < FifoMedia::reads && ::read(fd, &byte, 1) == 1)
        ++read_whole;
    opener.close(fd);
    if (read_whole < FifoMedia::reads)
        return std::nullopt;
    zu::disksources::Signatures result;
    result.fs_type = "fifo";
    return result;
}

// The node as a stat finds it, whatever it is.
inline std::optional<struct stat> look_at_any_node(const zu::fs::Dir &root, const zu::zudiskinfo::ProbeQuestion &question,
                                                   zu::disksources::ProbeFailure &)
{
    auto seen = root.stat(question.devnode);
    if (!seen)
        return std::nullopt;
    return *seen;
}

inline const zu::zudiskinfo::ProbeWork fifo_work{look_at_any_node, read_fifo_media};

} // namespace zu::test
