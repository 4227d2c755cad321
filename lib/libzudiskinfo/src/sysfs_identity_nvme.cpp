// SPDX-License-Identifier: MIT
// NVMe namespaces: the controller holds model, serial and transport.

#include "sysfs_identity.h"
#include "zu/text.h"

namespace zu::diskinfo {

void read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    // `device` is the controller (nvme0), or with native multipath the
    // subsystem (nvme-subsys0), which has model and serial but leaves the
    // transport to its controllers.
    identity.model = read_device_string(disk, "device/model");
    identity.serial = read_device_string(disk, "device/serial");
    std::string controller = "device";
    identity.nvme_transport = read_device_string(disk, "device/transport");
    if (!identity.nvme_transport) {
        if (auto entries = disk.list("device")) {
            for (const auto &entry : *entries) {
                if (!zu::text::starts_with(entry, "nvme") || zu::text::starts_with(entry, "nvme-"))
                    continue;
                identity.nvme_transport = read_device_string(disk, "device/" + entry + "/transport");
                if (identity.nvme_transport) {
                    controller = "device/" + entry;
                    break;
                }
            }
        }
    }
    if (identity.nvme_transport == "pcie") {
        auto text = disk.read_attribute(controller + "/device/modalias", 256);
        if (text.ok())
            identity.pci_modalias = text.text;
    }
}

} // namespace zu::diskinfo
