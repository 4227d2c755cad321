// SPDX-License-Identifier: MIT
#include "sysfacts/prometheus_form.h"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "zu/text.h"

namespace zu::sysfacts {

namespace {

// A disk's size in bytes, its sectors times their size, may need more than
// 64 bits.
__extension__ using Bytes = unsigned __int128;

// Each label of a sample: its name and the bytes of its value.
using Labels = std::initializer_list<std::pair<const char *, std::string_view>>;

// A null field and an empty string both come out as an empty label. The view borrows from the
// field, so it must not outlive the record.
std::string_view or_empty(const Field &value)
{
    return value ? std::string_view(*value) : std::string_view();
}

// Digits come out lowest first, so the buffer is filled from its end backwards: 512 stores 2, then
// 1, then 5. Forty characters are enough, since the largest 128-bit value has 39 digits. The loop
// body runs once even for zero, which is written as 0.
void append_decimal(std::string &out, Bytes value)
{
    char digits[40];
    char *at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    out.append(at, digits + sizeof digits);
}

// The longest value, -9223372036854775808, takes 20 characters, so the conversion fits and its
// error code needs no check. Callers pass exactly int64_t or Bytes: a plain int would convert
// equally well to both overloads and not compile.
void append_decimal(std::string &out, int64_t value)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// One metric family: its HELP and TYPE lines, then its samples as added.
class Family {
public:
    // The header is written on construction, so a family may only be declared once the previous
    // one has written its last sample; otherwise their lines would mix. It stands even when no
    // sample follows.
    Family(std::string &out, const char *name, const char *help) : out_(out), name_(name)
    {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += " gauge\n";
    }

    // The label array and its views may last only as long as the calling statement, so they are
    // written out here and not kept. The type of the value picks the append_decimal overload.
    template <typename Value>
    void sample(Labels labels, Value value)
    {
        out_ += name_;
        // The first label is preceded by the opening brace and later ones by a comma, as in
        // {disk="sda",mount_path="/mnt"}.
        const char *separator = "{";
        for (const auto &[label, text] : labels) {
            out_ += separator;
            out_ += label;
            out_ += "=\"";
            append_label_value(out_, text);
            out_ += '"';
            separator = ",";
        }
        // Without labels the loop has written no opening brace, so none is closed.
        out_ += labels.size() ? "} " : " ";
        append_decimal(out_, value);
        out_ += '\n';
    }

private:
    std::string &out_;
    const char *name_;
};

} // namespace

// Works in two passes: the first makes the value lossless UTF-8, the second applies the format's
// escapes to that. The byte FF becomes \xff and is written \\xff, while the four typed characters
// \xff become \x5cxff and are written \\x5cxff, so the two stay distinct.
void append_label_value(std::string &out, std::string_view bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string lossless;
    while (!bytes.empty()) {
        const zu::text::Utf8Char c = zu::text::decode_utf8(bytes);
        // A length of 0 marks a byte that begins no valid character. It is taken alone, so the
        // loop always advances and decoding resumes at the next byte.
        const std::size_t length = c.length != 0 ? c.length : 1;
        if (c.length == 0 || c.code == '\\' || zu::text::is_control_character(c.code)) {
            // Escapes are made per byte, not per character: the control character U+0085 is the
            // bytes C2 85 and becomes \xc2\x85.
            for (std::size_t i = 0; i < length; ++i) {
                // Where char is signed, a byte from 80 up would be negative and index outside the
                // hex table.
                const auto byte = static_cast<unsigned char>(bytes[i]);
                lossless += "\\x";
                lossless += hex[byte >> 4];
                lossless += hex[byte & 0xF];
            }
        } else {
            lossless.append(bytes.data(), length);
        }
        bytes.remove_prefix(length);
    }
    // Going byte by byte is fine here, because the bytes of a multi-byte UTF-8 character are all
    // 80 or above and match none of these ASCII cases.
    for (const char c : lossless) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
}

std::string prometheus_text(const SystemFacts &system, const std::vector<Disk> &disks)
{
    std::string out;
    // Each family walks the disks with a record; `each` skips the others.
    const auto each = [&disks](auto write) {
        for (const Disk &disk : disks)
            if (disk.device.record)
                write(disk.device.name, *disk.device.record);
    };

    Family(out, "zusdk_system_info", "The running system's identity, as hostprobe gives it; always 1.")
        .sample({{"architecture", system.architecture},
                 {"system_name", system.system_name},
                 {"kernel_version", system.kernel_version},
                 {"system_version", system.system_version},
                 {"system_version_verbose", system.system_version_verbose},
                 {"serial_number", system.serial_number}},
                int64_t{1});

    // A sample's value can only be a number, so the strings travel as labels on a constant 1.
    Family info(out, "zusdk_disk_info",
                "A disk's identity, kind, file system and partition scheme; always 1. An unknown string is \"\".");
    each([&](const std::string &disk, const Record &r) {
        info.sample({{"disk", disk},
                     {"vendor", or_empty(r.vendor)},
                     {"model", or_empty(r.model)},
                     {"serial", or_empty(r.serial)},
                     {"disk_type", disk_type_word(r.disk_type)},
                     {"interface", inter_type_word(r.inter_type)},
                     {"format", format_word(r.format)},
                     {"part_type", part_type_word(r.part_type)},
                     {"uuid", or_empty(r.uuid)}},
                    int64_t{1});
    });

    Family size(out, "zusdk_disk_size_bytes", "The disk's size in bytes: its logical sectors times their size.");
    each([&](const std::string &disk, const Record &r) {
        // The cast comes before the multiplication so that the product itself is computed in 128
        // bits; widening the result afterwards could keep a value that had already wrapped.
        size.sample({{"disk", disk}}, static_cast<Bytes>(r.sectors_num) * r.sector_size);
    });

    Family sector(out, "zusdk_disk_sector_size_bytes", "The size of the disk's logical sector in bytes.");
    each([&](const std::string &disk, const Record &r) { sector.sample({{"disk", disk}}, int64_t{r.sector_size}); });

    Family partitions(out, "zusdk_disk_partitions", "The number of partitions the kernel knows on the disk.");
    each([&](const std::string &disk, const Record &r) { partitions.sample({{"disk", disk}}, int64_t{r.partition_nums}); });

    Family rpm(out, "zusdk_disk_rotation_rate_rpm",
               "The disk's rotation rate in revolutions a minute; 0 when it does not rotate or does not say.");
    each([&](const std::string &disk, const Record &r) { rpm.sample({{"disk", disk}}, int64_t{r.rpm}); });

    Family mounted(out, "zusdk_disk_mounted", "1 when the disk itself is mounted, at mount_path; else 0.");
    each([&](const std::string &disk, const Record &r) {
        // The path is part of the series' identity, so a disk mounted elsewhere starts a new
        // series.
        mounted.sample({{"disk", disk}, {"mount_path", or_empty(r.mount_path)}}, int64_t{r.mounted});
    });

    Family failed(out, "zusdk_disk_record_error",
                  "A listed disk whose record could not be had, with the errno name of why; always 1.");
    // These are exactly the disks that `each` passes over, so every disk appears either here or in
    // the families above.
    for (const Disk &disk : disks)
        if (!disk.device.record)
            failed.sample({{"disk", disk.device.name}, {"error", errno_name(disk.device.error)}}, int64_t{1});
    return out;
}

} // namespace zu::sysfacts
