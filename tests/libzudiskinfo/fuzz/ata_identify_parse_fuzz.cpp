// SPDX-License-Identifier: MIT
// libata's IDENTIFY text and the sanitiser that its strings pass through.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zudiskinfo/ata_identify_parse.h"
#include "zudiskinfo/device_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view text(reinterpret_cast<const char *>(data), size);
    if (auto id = zu::zudiskinfo::parse_ata_identify(text)) {
        if (id->model.size() > 40 || id->serial.size() > 20)
            __builtin_trap();
        zu::zudiskinfo::sanitize_device_string(id->model);
    }
    // Whatever comes in, what comes out is printable UTF-8 within the cap.
    if (auto clean = zu::zudiskinfo::sanitize_device_string(text)) {
        if (clean->size() > zu::zudiskinfo::max_device_string || clean->front() == ' ' || clean->back() == ' ')
            __builtin_trap();
        for (char byte : *clean) {
            const auto c = static_cast<unsigned char>(byte);
            if (c < 0x20 || c == 0x7f)
                __builtin_trap();
        }
    }
    return 0;
}
