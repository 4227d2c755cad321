// SPDX-License-Identifier: MIT
// NVMe namespaces: the controller holds model, serial and transport.

#include "sysfs_identity.h"
#include "zu/text.h"

namespace zu::diskinfo {

Reads read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    const auto string = [&](const std::string &rel, std::optional<std::string> &field) -> Reads {
        auto value = read_device_string(disk, rel);
        if (!value)
            return value.failure();
        field = std::move(*value);
        return zu::fs::Done{};
    };
    // `device` is the controller (nvme0), or with native multipath the
    // subsystem (nvme-subsys0), which has model and serial but leaves the
    // transport to its controllers.
    if (Reads model = string("device/model", identity.model); !model)
        return model;
    if (Reads serial = string("device/serial", identity.serial); !serial)
        return serial;
    std::string controller = "device";
    if (Reads transport = string("device/transport", identity.nvme_transport); !transport)
        return transport;
    if (!identity.nvme_transport) {
        if (auto entries = disk.list("device")) {
            for (std::string_view entry : *entries) {
                if (!zu::text::starts_with(entry, "nvme") || zu::text::starts_with(entry, "nvme-"))
                    continue;
                const std::string path = "device/" + std::string(entry);
                if (Reads transport = string(path + "/transport", identity.nvme_transport); !transport)
                    return transport;
                if (identity.nvme_transport) {
                    controller = path;
                    break;
                }
            }
        }
    }
    if (identity.nvme_transport == "pcie")
        identity.pci_modalias = read_pci_modalias(disk, controller + "/device");
    return zu::fs::Done{};
}

} // namespace zu::diskinfo
