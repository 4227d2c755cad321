// SPDX-License-Identifier: MIT
#pragma once

// A throw-away directory tree for tests: made under $TMPDIR (or /tmp),
// filled with a few helpers, removed with everything in it on destruction.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace zu::test {

// Gives each test a directory of its own and builds entries in it from paths relative to that
// root. file(), symlink() and fifo() first go through make_parent() and dir(), so callers need not
// create directories in order. They throw when the entry cannot be made, and return the tree so
// that calls can be chained.
class FixtureTree {
public:
    FixtureTree()
    {
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp() overwrites the six X in place, so the string holds the real path only after
        // the call.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zu-fixture-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    FixtureTree(const FixtureTree &) = delete;
    FixtureTree &operator=(const FixtureTree &) = delete;
    // FTW_DEPTH visits a directory after its contents, since remove() only takes an empty one.
    // FTW_PHYS keeps the walk from following symlinks out of the tree.
    ~FixtureTree()
    {
        ::nftw(
            root_.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    const std::string &root() const { return root_; }
    std::string path(const std::string &rel) const { return root_ + "/" + rel; }

    // Creates the directory and its parents.
    FixtureTree &dir(const std::string &rel)
    {
        std::string full = root_;
        std::string::size_type pos = 0;
        // For "a/b" the first pass makes root/a and moves pos to 2; the second finds no slash,
        // makes root/a/b and ends the loop. The result of mkdir() is ignored, as a directory may
        // already be there.
        while (pos != std::string::npos) {
            std::string::size_type next = rel.find('/', pos);
            full = root_ + "/" + rel.substr(0, next);
            ::mkdir(full.c_str(), 0755);
            pos = next == std::string::npos ? next : next + 1;
        }
        return *this;
    }

    // Writes a file (parents made as needed), bytes exactly as given.
    FixtureTree &file(const std::string &rel, const std::string &content, mode_t mode = 0644)
    {
        make_parent(rel);
        {
            // The stream's own block closes and flushes it before the mode is set.
            std::ofstream out(path(rel), std::ios::binary | std::ios::trunc);
            out << content;
            if (!out)
                throw std::runtime_error("cannot write " + rel);
        }
        ::chmod(path(rel).c_str(), mode);
        return *this;
    }

    FixtureTree &symlink(const std::string &rel, const std::string &target)
    {
        make_parent(rel);
        if (::symlink(target.c_str(), path(rel).c_str()) != 0)
            throw std::runtime_error("cannot link " + rel);
        return *this;
    }

    FixtureTree &fifo(const std::string &rel)
    {
        make_parent(rel);
        if (::mkfifo(path(rel).c_str(), 0644) != 0)
            throw std::runtime_error("cannot make fifo " + rel);
        return *this;
    }

private:
    void make_parent(const std::string &rel)
    {
        std::string::size_type slash = rel.rfind('/');
        if (slash != std::string::npos)
            dir(rel.substr(0, slash));
    }

    std::string root_;
};

} // namespace zu::test
