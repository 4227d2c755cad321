// SPDX-License-Identifier: MIT
// SCSI VPD pages as a device (or a fault) may leave them in sysfs.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zudiskinfo/device_string.h"
#include "zudiskinfo/vpd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view page(reinterpret_cast<const char *>(data), size);
    if (auto serial = zu::zudiskinfo::parse_vpd_serial(page)) {
        if (serial->size() > size)
            __builtin_trap();
        zu::zudiskinfo::sanitize_device_string(*serial);
    }
    if (auto rate = zu::zudiskinfo::parse_vpd_rotation_rate(page))
        if (*rate != 1 && (*rate < 0x0401 || *rate == 0xffff))
            __builtin_trap();
    return 0;
}
