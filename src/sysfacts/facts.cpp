// SPDX-License-Identifier: MIT
#include "sysfacts/facts.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "libzudiskinfo.h"
#include "libzusysinfo.h"
#include "sysfacts/partitions.h"

namespace zu::sysfacts {

namespace {

// Lets a unique_ptr hand the list back to the library that made it on each way out of
// gather_disks(), also when a string or vector there throws for lack of memory.
struct ReleaseList {
    void operator()(char **list) const noexcept { zuv_free_disklist(list); }
};
struct ReleaseRecord {
    void operator()(zuv_diskinfo *info) const noexcept { zuv_free_diskinfo(info); }
};

// Keeps NULL apart from "": the first becomes std::nullopt, the second a Field holding an empty
// string.
Field field(const char *text)
{
    return text ? Field(text) : std::nullopt;
}

// An enumeration as the 4-byte value the header gives it, read as such: a
// value no enumerator names is not one of the C++ enumeration's.
template <typename Enumeration>
uint32_t raw(const Enumeration &value) noexcept
{
    // The memcpy below fills exactly four bytes, so an enumeration of another size must not
    // compile.
    static_assert(sizeof value == sizeof(uint32_t));
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The strings are duplicated, as describe() releases `info` on return and the Record outlives it.
// A NULL name becomes "", since Record::name has no null state.
Record copy(const zuv_diskinfo &info)
{
    Record r;
    r.name = info.name ? info.name : "";
    r.vendor = field(info.vendor);
    r.model = field(info.model);
    r.serial = field(info.serial);
    r.disk_type = raw(info.disk_type);
    r.inter_type = raw(info.inter_type);
    r.rpm = info.rpm;
    r.sectors_num = info.sectors_num;
    r.sector_size = info.sector_size;
    r.total_size_MiB = info.total_size_MiB;
    r.partition_nums = info.partition_nums;
    r.uuid = field(info.uuid);
    r.mounted = info.mounted;
    r.mount_path = field(info.mount_path);
    r.format = raw(info.format);
    r.part_type = raw(info.part_type);
    return r;
}

Device describe(const char *name)
{
    Device device{name, std::nullopt, 0};
    // Cleared so that a failure that sets no errno is stored as 0, which record_failure() words as
    // no reason given, and not as a value left by an earlier call.
    errno = 0;
    const std::unique_ptr<zuv_diskinfo, ReleaseRecord> info(zuv_get_diskinfo(name));
    if (!info)
        device.error = errno;
    else
        device.record = copy(*info);
    return device;
}

// `value` is unsigned, so one test bounds it at both ends: with the five disk type words 4 gives
// "none" and 5 gives "unknown", as does a stored -1, read as 4294967295.
const char *word(const char *const *words, std::size_t count, uint32_t value)
{
    return value < count ? words[value] : "unknown";
}

} // namespace

SystemFacts gather_system()
{
    // In hostprobe's order, the short version before the verbose one.
    SystemFacts facts;
    facts.architecture = ZUV_SYSTEM::getSystemArchitecture();
    facts.system_name = ZUV_SYSTEM::getSystemName();
    facts.kernel_version = ZUV_SYSTEM::getKernelVersion();
    facts.system_version = ZUV_SYSTEM::getSystemVersion(false);
    facts.system_version_verbose = ZUV_SYSTEM::getSystemVersion(true);
    facts.serial_number = ZUV_SYSTEM::getSystemSerialNumber();
    return facts;
}

std::optional<std::vector<Disk>> gather_disks(bool with_partitions)
{
    char **listed = zuv_get_disklist();
    if (!listed)
        return std::nullopt; // errno as the library left it
    const std::unique_ptr<char *[], ReleaseList> list(listed);
    // Where the kernel lists each disk's partitions, looked up once.
    std::optional<zu::fs::Result<zu::fs::Dir>> block;

    std::vector<Disk> disks;
    for (char **name = list.get(); *name != nullptr; ++name) {
        Disk disk{describe(*name), std::nullopt};
        if (with_partitions && disk.device.record) {
            // Opened for the first disk that needs it. A failed open is kept too: it is not tried
            // again, and each disk's partitions stay std::nullopt.
            if (!block)
                block.emplace(zu::fs::Dir::open("/sys/block"));
            if (*block) {
                if (auto names = partition_names(**block, *name)) {
                    // Set before the loop, so a disk whose list was read and is empty gets an
                    // empty vector, distinct from the std::nullopt of a list that could not be
                    // read.
                    disk.partitions.emplace();
                    for (const std::string &partition : *names)
                        disk.partitions->push_back(describe(partition.c_str()));
                }
            }
        }
        disks.push_back(std::move(disk));
    }
    return disks;
}

std::string errno_name(int error)
{
    if (error == 0)
        return "unknown";
    // Null for a number the C library has no name for; the caller then gets its decimal digits.
    const char *name = ::strerrorname_np(error);
    return name ? name : std::to_string(error);
}

std::string record_failure(int error)
{
    switch (error) {
    case 0:
        return "the library gave no reason";
    case EINVAL:
        return "not a name of a block device";
    case ENOENT:
        return "no such block device, or it went away while it was read";
    case EAGAIN:
        return "its media or the mount table kept changing while the record was taken";
    case ENOMEM:
        return "out of memory";
    case EIO:
        return "a fact it cannot be without could not be read";
    default:
        return std::strerror(error);
    }
}

const char *disk_type_word(uint32_t value)
{
    static const char *const words[] = {"hdd", "ssd", "hhd", "flash", "none"};
    // Ties the table's ends to the enumeration: five words need DISK_TYPE_NONE to be 4. The order
    // in between is not checked, so a word must be put at its enumerator's value by hand.
    static_assert(DISK_TYPE_HDD == 0 && std::size(words) == DISK_TYPE_NONE + 1);
    return word(words, std::size(words), value);
}

const char *inter_type_word(uint32_t value)
{
    static const char *const words[] = {"sata", "sata2", "sata3", "msata", "sas", "m2", "nvme", "pcie", "none"};
    static_assert(DISK_INTERFACE_SATA == 0 && std::size(words) == DISK_INTERFACE_NONE + 1);
    return word(words, std::size(words), value);
}

const char *format_word(uint32_t value)
{
    // Here "unknown" is a real entry, at 0, so the word alone does not tell DISK_FMT_UNKNOW from a
    // value past the table, such as 9.
    static const char *const words[] = {"unknown", "fat16", "fat32", "vfat", "ntfs", "ext2", "ext3", "ext4", "none"};
    static_assert(DISK_FMT_UNKNOW == 0 && std::size(words) == DISK_FMT_NONE + 1);
    return word(words, std::size(words), value);
}

const char *part_type_word(uint32_t value)
{
    static const char *const words[] = {"disk", "master", "ext", "logic", "raid", "unknown"};
    static_assert(DISK_PART_DISK == 0 && std::size(words) == DISK_PART_UNKNOW + 1);
    return word(words, std::size(words), value);
}

} // namespace zu::sysfacts
