// SPDX-License-Identifier: MIT
// Any bytes as an encoded udev value: no crash, and decoding never grows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zu/disksources/udev_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string_view encoded(reinterpret_cast<const char *>(data), size);
    if (zu::disksources::decode_udev_escapes(encoded).size() > size)
        std::abort();
    return 0;
}
