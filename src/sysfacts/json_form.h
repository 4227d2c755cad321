// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sysfacts/facts.h"

namespace zu::sysfacts {

// The facts as one JSON object (RFC 8259), in UTF-8 whatever bytes they
// hold, two blanks an indentation level, ending in a line feed:
// {"system": {...}, "disks": [{...record..., "partitions": [...]}, ...]}.
std::string json_document(const SystemFacts &system, const std::vector<Disk> &disks);

// One string of the facts. Valid UTF-8 is a JSON string, with `"` and `\`
// escaped and each control character (C0, DEL, C1) written \u00XX; bytes
// that are not valid UTF-8 make the value an array of its byte values
// instead, as journalctl -o json writes such a field, so that nothing is
// lost and nothing but Unicode is written.
void append_json_text(std::string &out, std::string_view bytes);

} // namespace zu::sysfacts
