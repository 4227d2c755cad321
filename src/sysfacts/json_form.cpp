// SPDX-License-Identifier: MIT
#include "sysfacts/json_form.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "zu/text.h"

namespace zu::sysfacts {

namespace {

bool is_utf8(std::string_view bytes) noexcept
{
    while (!bytes.empty()) {
        const zu::text::Utf8Char c = zu::text::decode_utf8(bytes);
        if (c.length == 0)
            return false;
        bytes.remove_prefix(c.length);
    }
    return true;
}

template <typename Number>
void append_number(std::string &out, Number value)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// Objects and arrays, one member or element a line, with the commas and
// indentation between them.
class Writer {
public:
    explicit Writer(std::string &out) : out_(out) {}

    void open(char bracket)
    {
        out_ += bracket;
        ++depth_;
        empty_ = true;
    }
    void close(char bracket)
    {
        --depth_;
        if (!empty_)
            new_line();
        out_ += bracket;
        empty_ = false;
    }
    // Begins a member of an object; its value is written next.
    void key(std::string_view name)
    {
        item();
        append_json_text(out_, name);
        out_ += ": ";
    }
    // Begins an element of an array.
    void item()
    {
        if (!empty_)
            out_ += ',';
        new_line();
        empty_ = false;
    }

    void text(std::string_view bytes) { append_json_text(out_, bytes); }
    void nullable(const Field &value)
    {
        if (value)
            text(*value);
        else
            out_ += "null";
    }
    template <typename Integer>
    void integer(Integer value)
    {
        append_number(out_, value);
    }
    // The shortest decimal that reads back as this value, as a double too:
    // a float widens to a double exactly, so a reader of either type gets
    // the record's value. Always with a fraction, an exponent's digits too,
    // so that a reader that tells numbers by their form reads a float
    // (512.0, -0.0 with its sign, and 1.0e+05 where the shortest is 1e+05,
    // which YAML 1.1 readers, Facter's among them, take for a string).
    // JSON has no form for infinity or NaN.
    void real(float value)
    {
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        const std::size_t start = out_.size();
        append_number(out_, static_cast<double>(value));
        if (out_.find('.', start) != std::string::npos)
            return;
        const std::size_t exponent = out_.find('e', start);
        if (exponent == std::string::npos)
            out_ += ".0";
        else
            out_.insert(exponent, ".0");
    }

private:
    void new_line()
    {
        out_ += '\n';
        out_.append(2 * static_cast<std::size_t>(depth_), ' ');
    }

    std::string &out_;
    int depth_ = 0;
    bool empty_ = true;
};

void write_record(Writer &w, const Record &r)
{
    w.key("name"), w.text(r.name);
    w.key("vendor"), w.nullable(r.vendor);
    w.key("model"), w.nullable(r.model);
    w.key("serial"), w.nullable(r.serial);
    w.key("disk_type"), w.text(disk_type_word(r.disk_type));
    w.key("inter_type"), w.text(inter_type_word(r.inter_type));
    w.key("rpm"), w.integer(r.rpm);
    w.key("sectors_num"), w.integer(r.sectors_num);
    w.key("sector_size"), w.integer(r.sector_size);
    w.key("total_size_MiB"), w.real(r.total_size_MiB);
    w.key("partition_nums"), w.integer(r.partition_nums);
    w.key("uuid"), w.nullable(r.uuid);
    w.key("mounted"), w.integer(r.mounted);
    w.key("mount_path"), w.nullable(r.mount_path);
    w.key("format"), w.text(format_word(r.format));
    w.key("part_type"), w.text(part_type_word(r.part_type));
}

// A device's members: its record's fields, or its name and why it has none.
void write_device(Writer &w, const Device &device)
{
    if (device.record) {
        write_record(w, *device.record);
        return;
    }
    w.key("name"), w.text(device.name);
    w.key("error"), w.text(errno_name(device.error));
    w.key("error_message"), w.text(record_failure(device.error));
}

} // namespace

void append_json_text(std::string &out, std::string_view bytes)
{
    if (!is_utf8(bytes)) {
        out += '[';
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0)
                out += ", ";
            append_number(out, static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
        }
        out += ']';
        return;
    }
    static const char hex[] = "0123456789abcdef";
    out += '"';
    while (!bytes.empty()) {
        const zu::text::Utf8Char c = zu::text::decode_utf8(bytes);
        if (c.code == '"' || c.code == '\\') {
            out += '\\';
            out += static_cast<char>(c.code);
        } else if (zu::text::is_control_character(c.code)) {
            out += "\\u00";
            out += hex[c.code >> 4];
            out += hex[c.code & 0xF];
        } else {
            out.append(bytes.data(), c.length);
        }
        bytes.remove_prefix(c.length);
    }
    out += '"';
}

std::string json_document(const SystemFacts &system, const std::vector<Disk> &disks)
{
    std::string out;
    Writer w(out);
    w.open('{');
    w.key("system");
    w.open('{');
    w.key("architecture"), w.text(system.architecture);
    w.key("system_name"), w.text(system.system_name);
    w.key("kernel_version"), w.text(system.kernel_version);
    w.key("system_version"), w.text(system.system_version);
    w.key("system_version_verbose"), w.text(system.system_version_verbose);
    w.key("serial_number"), w.text(system.serial_number);
    w.close('}');
    w.key("disks");
    w.open('[');
    for (const Disk &disk : disks) {
        w.item();
        w.open('{');
        write_device(w, disk.device);
        if (disk.device.record) {
            w.key("partitions");
            if (disk.partitions) {
                w.open('[');
                for (const Device &partition : *disk.partitions) {
                    w.item();
                    w.open('{');
                    write_device(w, partition);
                    w.close('}');
                }
                w.close(']');
            } else {
                w.nullable(std::nullopt);
            }
        }
        w.close('}');
    }
    w.close(']');
    w.close('}');
    out += '\n';
    return out;
}

} // namespace zu::sysfacts
