// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sysfacts/facts.h"

namespace zu::sysfacts {

// The facts in the Prometheus text exposition format, as node_exporter's
// textfile collector reads it: each metric family's HELP and TYPE lines,
// then all its samples, no time stamps. Disks only (a partition is no
// series of its own, as in node_exporter's own disk metrics); a disk
// without a record gives zusdk_disk_record_error alone.
std::string prometheus_text(const SystemFacts &system, const std::vector<Disk> &disks);

// A label value between its quotes. A value must be UTF-8, and a series is
// told by its values, so no byte may be lost or merged: a backslash, a
// control character (C0, DEL, C1) and each byte that is not valid UTF-8
// are written \xHH, as lsblk and udev write such bytes, and every other
// character stands for itself; then the format's own escapes apply to
// the backslash, the double quote and the line feed.
void append_label_value(std::string &out, std::string_view bytes);

} // namespace zu::sysfacts
