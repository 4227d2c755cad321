// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zu/disksources/hwdb_answer_keeper.h"
#include "zu/fs/dir.h"

namespace zu::disksources {

// What the udev database records for one device: ID_FS_TYPE=ext4,
// ID_MODEL_ENC=..., and the kernel's own uevent keys (DEVNAME, DEVTYPE...).
using Properties = std::map<std::string, std::string, std::less<>>;

// The keys of a udev entry that a disk record takes its identity from; the
// file-system facts are named in fact_names (signatures.h).
namespace udev_key {
inline constexpr char vendor_from_database[] = "ID_VENDOR_FROM_DATABASE";
inline constexpr char vendor_enc[] = "ID_VENDOR_ENC";
inline constexpr char vendor[] = "ID_VENDOR";
inline constexpr char model_enc[] = "ID_MODEL_ENC";
inline constexpr char model[] = "ID_MODEL";
inline constexpr char scsi_serial[] = "ID_SCSI_SERIAL";
inline constexpr char serial_short[] = "ID_SERIAL_SHORT";
inline constexpr char rotation_rate[] = "ID_ATA_ROTATION_RATE_RPM";
inline constexpr char bus[] = "ID_BUS";
inline constexpr char ata_sata[] = "ID_ATA_SATA"; // ata_id: IDENTIFY word 76 says SATA
inline constexpr char devlinks[] = "DEVLINKS";    // the entry's links, S: lines of its file
inline constexpr char fs_usage[] = "ID_FS_USAGE"; // written with ID_FS_TYPE: "filesystem", "raid", "crypto"
} // namespace udev_key
inline constexpr const char *identity_keys[] = {
    udev_key::vendor_from_database, udev_key::vendor_enc,   udev_key::vendor,        udev_key::model_enc, udev_key::model,
    udev_key::scsi_serial,          udev_key::serial_short, udev_key::rotation_rate, udev_key::bus,       udev_key::ata_sata,
};

// What tells which media an entry was written for (entry_of_media()).
inline constexpr const char *media_keys[] = {udev_key::devlinks};

// Names of keys to take from an entry: a fixed array of them.
class KeyNames {
public:
    template <std::size_t N>
    constexpr KeyNames(const char *const (&names)[N]) noexcept : names_(names), count_(N)
    {
    }
    template <std::size_t N>
    constexpr KeyNames(const std::array<const char *, N> &names) noexcept : names_(names.data()), count_(N)
    {
    }

    constexpr const char *const *begin() const noexcept { return names_; }
    constexpr const char *const *end() const noexcept { return names_ + count_; }

private:
    const char *const *names_;
    std::size_t count_;
};

// The value of `key`, or an empty view when it is absent; udev never records
// an empty value that means something, so absent and empty are one case.
std::string_view property_value(const Properties &properties, std::string_view key);

// Whether `entry` can be the entry of the media a disk holds now, whose
// sequence number (the kernel's `diskseq`) is `diskseq`. udev links a disk
// it processed as disk/by-diskseq/N, newer udev a partition as N-partM: an
// entry whose link names another N (or none udev writes) is left from earlier
// media. An entry without such a link cannot be told apart and is taken.
bool entry_of_media(const Properties &entry, uint64_t diskseq);

// The udev database and the hardware database. An interface because libudev
// always reads the live /sys and /run/udev and cannot be pointed at a
// fixture tree; tests use a fixture database of their own.
class UdevDatabase {
public:
    virtual ~UdevDatabase() = default;

    // The entry of the block device `devnum` whose sysfs directory, as the
    // caller resolved it, is `sys_dir` below the root
    // ("sys/devices/pci0000:00/.../block/sda"; empty when not known, then it
    // is found by number). nullopt when the database has no entry for it (no
    // udevd on the machine, or not processed yet). Only the keys named in
    // `keys` are given, of the dozens an entry holds: each costs the live
    // database a lookup.
    virtual std::optional<Properties> entry(dev_t devnum, std::string_view sys_dir,
                                            std::initializer_list<KeyNames> keys) = 0;

    // The hardware database's `key` for a lookup string, matched against the
    // database's patterns ("pci:v00001AF4" or a device's whole modalias ->
    // ID_VENDOR_FROM_DATABASE "Red Hat, Inc."); nullopt when none matches.
    virtual std::optional<std::string> hwdb(std::string_view modalias, std::string_view key) = 0;
};

// The live databases through libudev. Never null; a machine without udevd or
// without a compiled hardware database simply answers nullopt. `root` is the
// live root "/" (libudev reads the real /sys and /run whatever it is given),
// borrowed and to outlive the source: its run/udev/data tells, one lookup a
// device, whether the database has an entry before libudev is asked. With
// `kept` (borrowed, to outlive the source), the hardware database's answers
// are kept there between sources while its files are unchanged. Out of
// memory, it unwinds (ARCHITECTURE.md, Running out of memory).
std::unique_ptr<UdevDatabase> open_udev_database(const zu::fs::Dir &root, HwdbAnswerKeeper *kept = nullptr);

} // namespace zu::disksources
