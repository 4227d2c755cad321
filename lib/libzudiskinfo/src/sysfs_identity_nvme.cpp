// SPDX-License-Identifier: MIT
// NVMe namespaces: the controller holds model, serial and transport.

#include "zu/text.h"
#include "zudiskinfo/sysfs_identity.h"

namespace zu::zudiskinfo {

Reads read_nvme_identity(const zu::fs::Dir &disk, SysfsIdentity &identity)
{
    // `device` is the controller (nvme0), or with native multipath the
    // subsystem (nvme-subsys0), which has model and serial but leaves the
    // transport to its controllers.
    if (Reads model = read_unknown_string(disk, "device/model", identity.model, identity.model_from, Source::nvme_model);
        !model)
        return model;
    if (Reads serial =
            read_unknown_string(disk, "device/serial", identity.serial, identity.serial_from, Source::nvme_serial);
        !serial)
        return serial;
    std::string controller = "device";
    if (Reads transport = read_unknown_string(disk, "device/transport", identity.nvme_transport); !transport)
        return transport;
    if (!identity.nvme_transport) {
        if (auto entries = disk.list("device")) {
            for (std::string_view entry : *entries) {
                if (!zu::text::starts_with(entry, "nvme") || zu::text::starts_with(entry, "nvme-"))
                    continue;
                const std::string path = "device/" + std::string(entry);
                if (Reads transport = read_unknown_string(disk, path + "/transport", identity.nvme_transport); !transport)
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

} // namespace zu::zudiskinfo
