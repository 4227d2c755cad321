// SPDX-License-Identifier: MIT
// The debug trace of records: each field's source in words (record_trace.h).

#include "zudiskinfo/record_trace.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "zu/disksources/signature_probe.h"
#include "zu/disksources/udev_database.h"
#include "zu/fs/result.h"
#include "zudiskinfo/classification_rules.h"

namespace zu::zudiskinfo {

namespace {

using zu::disksources::Signatures;
namespace udev_key = zu::disksources::udev_key;

// One line, built in place and written whole. It takes its memory from
// malloc, not from the library's operator new, so that a trace never ends
// a call for want of memory: a line that cannot grow is cut, and says so.
class Line {
public:
    // Member initializers have run before this body, so data_ already points at inline_ and add()
    // can be used here. The device name goes through add_printable(), and a line then starts like
    // "zudiskinfo: sda: ".
    explicit Line(std::string_view device) noexcept
    {
        add("zudiskinfo: ");
        add_printable(device);
        add(": ");
    }
    // No copies: data_ may point into this very object or own a malloc() block, so a memberwise
    // copy would point into another line's buffer or free the block twice.
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line()
    {
        // data_ leaves inline_ only in room(), which puts a malloc() block in its place; nothing
        // else may be given to free().
        if (data_ != inline_)
            std::free(data_);
    }

    Line &add(std::string_view text) noexcept
    {
        // All or nothing: a text that does not fit is left out whole, and room() has then marked
        // the line as cut. add_printable() instead keeps the bytes that still fitted.
        if (room(text.size())) {
            std::memcpy(data_ + size_, text.data(), text.size());
            size_ += text.size();
        }
        return *this;
    }

    // Bytes of a name or value: printable ASCII as they are, every other
    // byte and the backslash as \xHH, so that no byte of a mount path or a
    // kernel name can end the line or reach a terminal as a control.
    Line &add_printable(std::string_view bytes) noexcept
    {
        static constexpr char hex[] = "0123456789abcdef";
        for (const char c : bytes) {
            // Unsigned, so that bytes from 0x80 up are 128 to 255: as a negative char they would
            // give negative indexes into hex below.
            const auto byte = static_cast<unsigned char>(c);
            // A line feed (0x0a) comes out as the four characters \x0a. The backslash is escaped
            // as well, so that a name holding those four characters literally cannot be mistaken
            // for an escaped line feed.
            if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
                if (!room(1))
                    break;
                data_[size_++] = c;
            } else {
                // Asks for the four bytes at once, so that a cut falls between escapes and never
                // inside one.
                if (!room(4))
                    break;
                data_[size_++] = '\\';
                data_[size_++] = 'x';
                data_[size_++] = hex[byte >> 4];
                data_[size_++] = hex[byte & 0xf];
            }
        }
        return *this;
    }

    template <typename Number>
    Line &add_number(Number number) noexcept
    {
        // Ample for integers: a 64-bit one takes at most 20 characters, sign included.
        // std::to_chars writes no terminating null, so the length comes from the end pointer it
        // returns.
        char text[48];
        const auto end = std::to_chars(text, text + sizeof text, number).ptr;
        return add(std::string_view(text, static_cast<std::size_t>(end - text)));
    }

    // Six decimals, as drivereport prints the size; by integers, since the
    // C++ library's floating-point conversions would bring libm's rounding
    // mode and the locale into every process that loads the library.
    Line &add_mib(float mib) noexcept
    {
        // Widening to double is exact. The value must be zero or more and below 2^64, since the
        // conversion to uint64_t is undefined outside that range.
        const double value = static_cast<double>(mib);
        auto whole = static_cast<uint64_t>(value);
        auto millionths = static_cast<uint64_t>((value - static_cast<double>(whole)) * 1e6 + 0.5);
        // Rounding can reach a full unit: a fraction of 0.9999998 gives 999999.8 + 0.5, truncated
        // to 1000000, which has seven digits. It is carried into the whole part, so the result
        // reads 1.000000.
        if (millionths == 1'000'000) {
            ++whole;
            millionths = 0;
        }
        char decimals[7] = "000000";
        // Filled from the last digit backwards, so that leading zeros stay: 0.0625 gives 62500 and
        // prints as 0.062500. A plain add_number() of the millionths would lose the zero.
        for (int i = 5; i >= 0; --i, millionths /= 10)
            decimals[i] = static_cast<char>('0' + millionths % 10);
        return add_number(whole).add(".").add(std::string_view(decimals, 6));
    }

    Line &add_devnum(dev_t devnum) noexcept { return add_number(major(devnum)).add(":").add_number(minor(devnum)); }

    // Ends the line and writes it with one write(2), as far as the kernel
    // takes it whole; errno is left as it was.
    void write_to(int fd) noexcept
    {
        // Appended without asking room(), which would refuse once the line is cut: the reserved
        // bytes are there for this mark and the line feed. They are enough for one ending, so call
        // write_to() once for a line.
        if (cut_)
            std::memcpy(data_ + size_, cut_mark.data(), cut_mark.size()), size_ += cut_mark.size();
        data_[size_++] = '\n';
        // Saved ahead of the loop because a failing write() sets errno, and the trace must not
        // change what the code around it sees there.
        const int saved_errno = errno;
        const char *at = data_;
        std::size_t left = size_;
        while (left > 0) {
            const ssize_t written = ::write(fd, at, left);
            // Interrupted before anything was written: try the same bytes again. Another error, or
            // a result of 0, gives up the rest of the line without a report; a short write goes on
            // from where it stopped.
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break;
            at += written;
            left -= static_cast<std::size_t>(written);
        }
        errno = saved_errno;
    }

private:
    static constexpr std::string_view cut_mark = " [cut: no memory]";
    // Kept free at the end of the buffer: the cut mark and the line feed.
    static constexpr std::size_t reserve = cut_mark.size() + 1;

    bool room(std::size_t more) noexcept
    {
        // A cut is final. Without this, a short text after a refused long one could still fit, and
        // the line would have a gap in its middle instead of an end.
        if (cut_)
            return false;
        if (size_ + more + reserve <= capacity_)
            return true;
        // Doubles until text and reserve fit: with 230 bytes held and 300 more wanted, 548 are
        // needed, so 512 is passed over and 1024 taken.
        std::size_t grown = capacity_ * 2;
        while (size_ + more + reserve > grown)
            grown *= 2;
        char *bigger = static_cast<char *>(std::malloc(grown));
        // The old buffer is left as it was, so the text so far can still be written, with the cut
        // mark after it.
        if (!bigger) {
            cut_ = true;
            return false;
        }
        // A new block and a copy instead of realloc(), since the first buffer is inline_ and not
        // from malloc(). The old block is freed only after its bytes are copied.
        std::memcpy(bigger, data_, size_);
        if (data_ != inline_)
            std::free(data_);
        data_ = bigger;
        capacity_ = grown;
        return true;
    }

    // Not initialized: just the first size_ bytes of the current buffer mean anything. Most of a
    // trace's shorter lines can stay here and need no allocation.
    char inline_[256];
    char *data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = sizeof inline_;
    bool cut_ = false;
};

// The names of the enumerations' values, as sysfacts writes them.
std::string_view word(zuv_disk_type type) noexcept
{
    switch (type) {
    case DISK_TYPE_HDD:
        return "hdd";
    case DISK_TYPE_SSD:
        return "ssd";
    case DISK_TYPE_HHD:
        return "hhd";
    case DISK_TYPE_FLASH:
        return "flash";
    case DISK_TYPE_NONE:
        return "none";
    }
    // Reached by a value that is none of the enumerators above. The switch has no default label,
    // so a compiler that warns about unhandled enumerators can point at a newly added one.
    return "?";
}

// An overload for each enumeration, so that the generic `enumerated` in record() picks the right
// words from the type of the field alone.
std::string_view word(zuv_disk_interface_type type) noexcept
{
    switch (type) {
    case DISK_INTERFACE_SATA:
        return "sata";
    case DISK_INTERFACE_SATA2:
        return "sata2";
    case DISK_INTERFACE_SATA3:
        return "sata3";
    case DISK_INTERFACE_mSATA:
        return "msata";
    case DISK_INTERFACE_SAS:
        return "sas";
    case DISK_INTERFACE_M2:
        return "m2";
    case DISK_INTERFACE_NVMe:
        return "nvme";
    case DISK_INTERFACE_PCIE:
        return "pcie";
    case DISK_INTERFACE_NONE:
        return "none";
    }
    return "?";
}

// "none" and "unknown" are separate answers here and must stay separate words.
std::string_view word(zuv_disk_format format) noexcept
{
    switch (format) {
    case DISK_FMT_UNKNOW:
        return "unknown";
    case DISK_FMT_FAT16:
        return "fat16";
    case DISK_FMT_FAT32:
        return "fat32";
    case DISK_FMT_VFAT:
        return "vfat";
    case DISK_FMT_NTFS:
        return "ntfs";
    case DISK_FMT_EXT2:
        return "ext2";
    case DISK_FMT_EXT3:
        return "ext3";
    case DISK_FMT_EXT4:
        return "ext4";
    case DISK_FMT_NONE:
        return "none";
    }
    return "?";
}

std::string_view word(zuv_disk_partition_type type) noexcept
{
    switch (type) {
    case DISK_PART_DISK:
        return "disk";
    case DISK_PART_MASTER:
        return "master";
    case DISK_PART_EXT:
        return "ext";
    case DISK_PART_LOGIC:
        return "logic";
    case DISK_PART_RAID:
        return "raid";
    case DISK_PART_UNKNOW:
        return "unknown";
    }
    return "?";
}

// Unlike the other overloads, this one serves the explanations: add_source() puts the bus in
// parentheses after a reason, and no field has it as its value.
std::string_view word(Bus bus) noexcept
{
    switch (bus) {
    case Bus::Unknown:
        return "unknown";
    case Bus::Ata:
        return "ATA";
    case Bus::Sas:
        return "SAS";
    case Bus::Scsi:
        return "SCSI";
    case Bus::Usb:
        return "USB";
    case Bus::Nvme:
        return "NVMe";
    case Bus::Virtio:
        return "virtio";
    case Bus::Mmc:
        return "SD/MMC";
    case Bus::Xen:
        return "Xen";
    case Bus::Virtual:
        return "virtual";
    }
    return "?";
}

// The name a signature fact has in the source that gave the device's
// signatures: its udev entry's key, or libblkid's.
std::string_view signature_name(const DeviceFacts &facts, zu::disksources::SignatureFact fact) noexcept
{
    // A fact is a pointer to a member of Signatures, such as &Signatures::fs_type, and is looked
    // up by comparing these pointers. A fact missing from the table prints as "?".
    for (const auto &name : zu::disksources::fact_names)
        if (name.fact == fact)
            return facts.media == MediaRead::probed ? name.blkid : name.udev;
    return "?";
}

std::string_view signature_source(const DeviceFacts &facts) noexcept
{
    // The same test as in signature_name(), so that the source and the key printed after it belong
    // together. Change both or neither.
    return facts.media == MediaRead::probed ? "libblkid" : "udev";
}

void add_entry_state(Line &line, EntryFound entry, bool disks) noexcept
{
    // `disks` says that the entry is that of the disk a partition lies on, so the wording names
    // the disk and not the partition.
    const std::string_view whose = disks ? "its disk's udev entry" : "the udev entry";
    switch (entry) {
    case EntryFound::none:
        line.add(disks ? "its disk has no udev entry" : "no udev entry");
        break;
    case EntryFound::current:
        // The entry is there and belongs to the present media, but has no value for the field. The
        // caller continues the sentence with what sysfs gave.
        line.add(whose).add(" names none");
        break;
    case EntryFound::other_media:
        line.add(whose).add(" is left from earlier media (its by-diskseq link)");
        break;
    }
}

// The errno name of a call that failed, " (EACCES)"; nothing for none.
void add_errno(Line &line, int error) noexcept
{
    // 0 means that no errno goes with the reason, and the line then ends without parentheses.
    if (error == 0)
        return;
    // The glibc function returns null for a number it has no name for; the bare number is printed
    // then.
    if (const char *name = ::strerrorname_np(error))
        line.add(" (").add(name).add(")");
    else
        line.add(" (error ").add_number(error).add(")");
}

// Why the probe could not tell.
void add_probe_miss(Line &line, const DeviceFacts &facts) noexcept
{
    using zu::disksources::ProbeMiss;
    // Each text finishes a sentence that add_media_unread() has begun, as in "no udev entry, and
    // its node could not be opened (EACCES)". A new one has to read on from there.
    switch (facts.probe_miss) {
    case ProbeMiss::told_nothing:
        line.add("the probe of its node told nothing for sure");
        break;
    case ProbeMiss::no_node:
        line.add("its node could not be looked at");
        break;
    case ProbeMiss::not_the_device:
        line.add("its node is not the device (another device's, or no block device)");
        break;
    case ProbeMiss::not_opened:
        line.add("its node could not be opened");
        break;
    case ProbeMiss::changed:
        line.add("its node changed between the look at it and the open");
        break;
    case ProbeMiss::failed:
        line.add("libblkid could not read it");
        break;
    case ProbeMiss::ambivalent:
        line.add("libblkid found signatures that contradict each other");
        break;
    case ProbeMiss::unconfirmed:
        line.add("libblkid found nothing, which a second look did not confirm");
        break;
    case ProbeMiss::outlived_wait:
        line.add("its read outlived the time a call waits for the device");
        break;
    case ProbeMiss::still_waiting:
        line.add("an earlier read of its disk, no longer waited for, is still under way");
        break;
    case ProbeMiss::no_thread:
        line.add("no thread could be made for its read");
        break;
    }
    add_errno(line, facts.probe_error);
}

// Why a device's media were not read.
void add_media_unread(Line &line, const DeviceFacts &facts) noexcept
{
    // First half of the sentence, on udev; the switch below adds the second half, on the probe, so
    // both reasons for the missing signatures stand in one line.
    if (facts.entry == EntryFound::other_media)
        line.add("its udev entry is left from earlier media, and ");
    else
        line.add("no udev entry, and ");
    switch (facts.media) {
    case MediaRead::not_probed_floppy:
        line.add("a floppy drive is never probed");
        break;
    case MediaRead::not_probed_optical:
        line.add("an optical drive is never probed");
        break;
    case MediaRead::not_probed_no_media:
        line.add("no media to probe (size 0)");
        break;
    case MediaRead::probe_missed:
        add_probe_miss(line, facts);
        break;
    // Signatures were obtained according to the media state, while the field's source says the
    // media were not read. The line reports that the signatures were dropped.
    case MediaRead::udev_entry:
    case MediaRead::probed:
        line.add("its signatures were not kept");
        break;
    }
}

void add_mount(Line &line, const DeviceFacts &facts, int32_t index) noexcept
{
    // The index comes from the record and the mounts from the facts. A negative index stands for
    // no mount, and one past the end is passed over as well, so a pair that does not match loses
    // the parentheses but reads nothing out of bounds.
    if (index < 0 || static_cast<std::size_t>(index) >= facts.mounts.size())
        return;
    const MountFacts &mount = facts.mounts[static_cast<std::size_t>(index)];
    // Gives for example " (8:1 / type ext4)". Root and type are text from outside the library,
    // hence add_printable().
    line.add(" (").add_devnum(mount.devnum).add(" ").add_printable(mount.root).add(" type ");
    line.add_printable(mount.fs_type).add(")");
}

// " from SOURCE" or " unknown: REASON", for `field` of the record.
void add_source(Line &line, Source source, const DeviceFacts &facts, const DiskRecord &record) noexcept
{
    // Worked out once, since several of the reasons below name the bus.
    const std::string_view bus = word(classified_bus(facts));
    const auto by_bus = [&] {
        line.add(" from the bus, ").add(bus).add(" (");
        // The bus has a source of its own in the record, so a field decided by the bus shows both
        // steps: the bus, and what told it.
        line.add(record.from.bus == Source::udev_bus ? "udev ID_BUS" : "its place in sysfs").add(")");
    };
    const auto udev = [&](std::string_view key) { line.add(" from udev ").add(key); };
    // Returns the line so that a case can append the value it read. The return type is spelled out
    // because a deduced one would be a Line by value, which cannot be copied.
    const auto sysfs = [&](std::string_view file) -> Line & { return line.add(" from sysfs ").add(file); };
    const auto signature = [&](zu::disksources::SignatureFact fact) {
        line.add(" from ").add(signature_source(facts)).add(" ").add(signature_name(facts, fact));
    };
    // For signatures that were looked at and lack the fact, as opposed to media_not_read, where
    // there was nothing to look in.
    const auto names_none = [&](zu::disksources::SignatureFact fact) {
        line.add(" from ").add(signature_source(facts)).add(", which names no ").add(signature_name(facts, fact));
    };
    switch (source) {
    case Source::unset:
        line.add(" unknown: no rule set it");
        break;
    case Source::none_knew:
        line.add(" unknown: ");
        // Completes to a line such as "vendor=(null) unknown: no udev entry, and sysfs gives none
        // on its bus (virtio)". For a partition it is the entry of its disk that is described.
        add_entry_state(line, facts.disk_entry, facts.is_partition);
        line.add(", and sysfs gives none on its bus (").add(bus).add(")");
        break;
    case Source::kernel_name:
        line.add(" from the kernel (sysfs)");
        break;
    case Source::sysfs_size:
        sysfs("size");
        break;
    case Source::sysfs_size_and_block_size:
        sysfs("size and queue/logical_block_size");
        break;
    case Source::sysfs_logical_block_size:
        // A partition has no queue directory of its own in sysfs, so the value is its disk's and
        // the line says so.
        sysfs(facts.is_partition ? "queue/logical_block_size of its disk" : "queue/logical_block_size");
        break;
    case Source::sysfs_partitions:
        sysfs("entries of the disk that are partitions");
        break;
    case Source::a_partition:
        sysfs("partition: a partition holds none");
        break;
    case Source::udev_vendor_from_database:
        udev(udev_key::vendor_from_database);
        break;
    case Source::udev_vendor_enc:
        udev(udev_key::vendor_enc);
        break;
    case Source::udev_vendor:
        udev(udev_key::vendor);
        break;
    case Source::udev_model_enc:
        udev(udev_key::model_enc);
        break;
    case Source::udev_model:
        udev(udev_key::model);
        break;
    case Source::udev_scsi_serial:
        udev(udev_key::scsi_serial);
        break;
    case Source::udev_serial_short:
        udev(udev_key::serial_short);
        break;
    case Source::udev_rotation_rate:
        udev(udev_key::rotation_rate);
        break;
    case Source::udev_ata_sata:
        udev(udev_key::ata_sata);
        break;
    case Source::udev_bus:
        udev(udev_key::bus);
        break;
    case Source::hwdb_pci_vendor:
        // The string that value_or() returns lives until the end of this statement, long enough
        // for add_printable() to copy its bytes. The same holds for the other value_or() calls
        // below.
        line.add(" from the hardware database, by the PCI vendor of ").add_printable(facts.sysfs.pci_modalias.value_or(""));
        break;
    case Source::ata_identify:
        line.add(" from the drive's ATA IDENTIFY data (sysfs ata_device id)");
        break;
    case Source::scsi_vendor:
        sysfs("device/vendor");
        break;
    // Two sources, one sysfs path: both kinds of disk have their model in device/model, so the
    // text is the same.
    case Source::scsi_model:
    case Source::nvme_model:
        sysfs("device/model");
        break;
    case Source::vpd_serial:
        sysfs("device/vpd_pg80");
        break;
    case Source::vpd_rotation_rate:
        sysfs("device/vpd_pgb1");
        break;
    case Source::usb_serial:
        sysfs("serial of the USB device");
        break;
    case Source::nvme_serial:
    case Source::mmc_serial:
        sysfs("device/serial");
        break;
    case Source::nvme_transport:
        sysfs("transport of the NVMe controller: ").add_printable(facts.sysfs.nvme_transport.value_or(""));
        break;
    case Source::mmc_name:
        sysfs("device/name");
        break;
    case Source::mmc_manfid:
        sysfs("device/manfid, named by device/type");
        break;
    case Source::virtio_serial:
        sysfs("serial");
        break;
    case Source::sata_link_speed:
        sysfs("sata_spd of the ATA link: ").add_printable(facts.sysfs.sata_speed.value_or(""));
        break;
    case Source::bus_path:
        line.add(" from its place in sysfs");
        break;
    case Source::bus_unknown:
        line.add(" unknown: neither its place in sysfs nor udev ID_BUS tells it");
        break;
    case Source::by_bus:
        by_bus();
        break;
    case Source::virtual_transport:
        line.add(" unknown: a disk of an emulated controller (its place in sysfs)");
        break;
    case Source::scsi_peripheral_type:
        // Shows the type number that was read, so that a reader can see why the device did not
        // count as a disk; 0 is printed if the facts hold no value.
        sysfs("device/type: ").add_number(facts.sysfs.peripheral_type.value.value_or(0)).add(", not a disk");
        break;
    case Source::scsi_peripheral_type_unreadable:
        line.add(" unknown: sysfs device/type could not be read");
        break;
    case Source::sysfs_removable:
        sysfs("removable of a USB disk");
        break;
    case Source::removable_unreadable:
        line.add(" unknown: sysfs removable of a USB disk could not be read");
        break;
    case Source::sysfs_rotational:
        sysfs("queue/rotational, no rotation rate being known");
        break;
    case Source::no_rotation_facts:
        line.add(" unknown: no rotation rate, and no queue/rotational could be read");
        break;
    case Source::bus_tells_no_kind:
        line.add(" unknown: nothing tells the kind of a disk on its bus (").add(bus).add(")");
        break;
    case Source::bus_tells_no_interface:
        line.add(" unknown: nothing tells the interface of a disk on its bus (").add(bus).add(")");
        break;
    case Source::nvme_pci_path:
        line.add(" from the controller's place in sysfs (no transport attribute)");
        break;
    case Source::no_rotation_rate:
        line.add(" unknown: no source gave a rotation rate");
        break;
    // A RAID member is recognized by the file system type fact too, so both sources name the same
    // key.
    case Source::signature_fs_type:
    case Source::signature_raid_member:
        signature(&Signatures::fs_type);
        break;
    case Source::signature_fs_uuid:
        signature(&Signatures::fs_uuid);
        break;
    case Source::signature_table_uuid:
        signature(&Signatures::table_uuid);
        break;
    // A partition entry is judged by scheme, type and number together, so all three keys are
    // named, each as the source of the signatures calls it.
    case Source::signature_entry:
    case Source::other_scheme:
        signature(&Signatures::entry_scheme);
        line.add(", ").add(signature_name(facts, &Signatures::entry_type));
        line.add(", ").add(signature_name(facts, &Signatures::entry_number));
        break;
    case Source::no_fs_type:
        names_none(&Signatures::fs_type);
        break;
    case Source::no_fs_uuid:
        names_none(&Signatures::fs_uuid);
        break;
    case Source::no_table_uuid:
        names_none(&Signatures::table_uuid);
        break;
    case Source::no_partition_entry:
        names_none(&Signatures::entry_scheme);
        break;
    case Source::media_not_read:
        line.add(" unknown: ");
        add_media_unread(line, facts);
        break;
    case Source::no_media:
        sysfs("size 0: no media");
        break;
    case Source::mount_own_number:
        line.add(" from the mount table: a mount of its number");
        // The mount cases share the one index in record.from.mount_line, so fields decided by the
        // mount table point at the same mount.
        add_mount(line, facts, record.from.mount_line);
        break;
    case Source::mount_spanning_source:
        line.add(" from the mount table: a mount whose source names it or a member of its file system");
        add_mount(line, facts, record.from.mount_line);
        break;
    case Source::mount_type:
        line.add(" from the mount table: the type the kernel mounted it with");
        add_mount(line, facts, record.from.mount_line);
        break;
    case Source::no_mount_line:
        // There is no mount to show, so the device number that was searched for is given instead.
        line.add(" from the mount table: no mount of ").add_devnum(facts.devnum);
        break;
    case Source::no_mount_table:
        line.add(" from the mount table's absence (no /proc/thread-self/mountinfo)");
        break;
    case Source::whole_disk:
        line.add(" from sysfs: a whole disk");
        break;
    case Source::md_holder:
        sysfs("holders: an md array holds it");
        break;
    }
}

} // namespace

void RecordTrace::record(const DeviceFacts &facts, const DiskRecord &record) const noexcept
{
    // Each field gets a line and a write of its own, as in "zudiskinfo: sda: sector_size=512 from
    // sysfs queue/logical_block_size". `value` writes straight into the line, so no string is
    // built on the way that would need the library's operator new.
    const auto field = [&](std::string_view name, Source source, auto &&value) {
        Line line(record.name);
        line.add(name).add("=");
        value(line);
        add_source(line, source, facts, record);
        line.write_to(fd_);
    };
    // The returned function keeps a reference to the record's own optional, which is sound because
    // field() calls it at once. A missing string prints as (null), an empty one as nothing after
    // the equals sign.
    const auto string = [](const std::optional<std::string> &value) {
        return [&value](Line &line) {
            if (value)
                line.add_printable(*value);
            else
                line.add("(null)");
        };
    };
    const auto number = [](auto value) { return [value](Line &line) { line.add_number(value); }; };
    const auto enumerated = [](auto value) { return [value](Line &line) { line.add(word(value)); }; };

    const FieldSources &from = record.from;
    field("name", from.name, [&record](Line &line) { line.add_printable(record.name); });
    field("vendor", from.vendor, string(record.vendor));
    field("model", from.model, string(record.model));
    field("serial", from.serial, string(record.serial));
    field("disk_type", from.disk_type, enumerated(record.disk_type));
    field("inter_type", from.inter_type, enumerated(record.inter_type));
    field("rpm", from.rpm, number(record.rpm));
    field("sectors_num", from.sectors_num, number(record.sectors_num));
    field("sector_size", from.sector_size, number(record.sector_size));
    // The size is a float, so it goes through add_mib() and not through `number`, whose
    // std::to_chars would take the floating-point conversion that add_mib() avoids.
    field("total_size_MiB", from.total_size_MiB, [&record](Line &line) { line.add_mib(record.total_size_MiB); });
    field("partition_nums", from.partition_nums, number(record.partition_nums));
    field("uuid", from.uuid, string(record.uuid));
    // Turned into an int because std::to_chars does not accept a bool.
    field("mounted", from.mounted, number(record.mounted ? 1 : 0));
    // Takes the source of `mounted` on purpose: the record has one source for both, so the two
    // lines always give the same reason.
    field("mount_path", from.mounted, string(record.mount_path));
    field("format", from.format, enumerated(record.format));
    field("part_type", from.part_type, enumerated(record.part_type));
}

void RecordTrace::taken_again(std::string_view name, int take, int takes) const noexcept
{
    // The text is the same for every take but for its numbers, as in "(take 2 of 3)"; the caller
    // counts.
    Line line(name);
    line.add("its media or device number changed while it was read: taken again (take ").add_number(take);
    line.add(" of ").add_number(takes).add(")").write_to(fd_);
}

void RecordTrace::no_record(std::string_view name, int error) const noexcept
{
    // There is no DiskRecord to take a name from here, so the caller passes the one it asked for.
    Line line(name);
    line.add("no record: ");
    // Tested before strerror() is used: this is a result of the library's own and has its own
    // wording.
    if (error == zu::fs::kept_changing) {
        line.add("its media, its device number or the mount table kept changing while it was read");
    } else {
        // The message can depend on the locale, the errno name after it does not, as in "No such
        // file or directory (ENOENT)".
        line.add(std::strerror(error));
        add_errno(line, error);
    }
    line.write_to(fd_);
}

} // namespace zu::zudiskinfo
