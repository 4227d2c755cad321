#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the machines under tests/machines that were not captured but built
from the kernel's documented sysfs layout (Documentation/ABI/testing/
sysfs-block, sysfs-bus-*, sysfs-class-*, the drivers' attribute tables) and
the udev database entries systemd's rules write for the same devices.

Each goes out as <name>/capture.tar.gz in the format of
drivecapture, with a <name>/source line; the expected files are
written by hand, from what each tree describes. The tarballs come out byte
for byte the same on every run.

    tests/machines/generate.py [--out DIR] [MACHINE...]

With --out, the machines are written below DIR instead (the test that the
committed tarballs are this script's output uses it).
"""

import gzip
import io
import os
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from ata_identify import ata_identify  # noqa: E402  the tests' one writer of IDENTIFY data


def vpd(code, body):
    """A SCSI VPD page as the kernel caches it: 4-byte header, then the page."""
    return bytes([0, code, len(body) >> 8, len(body) & 0xFF]) + body


def udev_encode(text):
    """The \\xHH escapes udev writes in *_ENC properties."""
    out = ""
    for c in text:
        if c.isalnum() or c in "#+-.:=@_":
            out += c
        else:
            out += "\\x%02x" % ord(c)
    return out


class Machine:
    def __init__(self, name, source):
        self.name = name
        self.source = source
        self.entries = {}  # path -> ("file", bytes) | ("link", target) | ("dir", None)

    def dir(self, path):
        parts = path.split("/")
        for i in range(1, len(parts) + 1):
            self.entries.setdefault("/".join(parts[:i]), ("dir", None))

    def file(self, path, content):
        self.dir(os.path.dirname(path))
        self.entries[path] = ("file", content.encode() if isinstance(content, str) else content)

    def files(self, directory, attributes):
        for rel, content in attributes.items():
            self.file(directory + "/" + rel, content)

    def link(self, path, target_path):
        """A link as sysfs makes it: relative to the link's directory."""
        self.dir(os.path.dirname(path))
        self.entries[path] = ("link", os.path.relpath(target_path, os.path.dirname(path)))

    def block(self, directory, name, major, minor, size, partition=None, start=None,
              logical=512, rotational=1, removable=0, extra=None):
        """A disk at `directory` (sys/devices/.../block/NAME) or a partition
        (below its disk's directory, with `partition` and `start`)."""
        number = "%d:%d" % (major, minor)
        uevent = "MAJOR=%d\nMINOR=%d\nDEVNAME=%s\nDEVTYPE=%s\n" % (
            major, minor, name, "partition" if partition else "disk")
        if partition:
            uevent += "PARTN=%d\n" % partition
        self.files(directory, {"dev": number + "\n", "size": "%d\n" % size,
                               "uevent": uevent, "ro": "0\n"})
        self.dir(directory + "/holders")
        if partition:
            self.files(directory, {"partition": "%d\n" % partition, "start": "%d\n" % start})
        else:
            self.files(directory, {
                "removable": "%d\n" % removable, "hidden": "0\n", "range": "16\n",
                "ext_range": "256\n", "capability": "0\n",
                "queue/logical_block_size": "%d\n" % logical,
                "queue/physical_block_size": "%d\n" % logical,
                "queue/rotational": "%d\n" % rotational,
            })
            self.dir(directory + "/slaves")
            parent = os.path.dirname(directory)
            if parent.endswith("/block"):
                parent = os.path.dirname(parent)
            if not directory.startswith("sys/devices/virtual/"):
                self.link(directory + "/device", parent)
            self.link("sys/block/" + name, directory)
        self.link("sys/class/block/" + name, directory)
        self.link("sys/dev/block/" + number, directory)
        self.files(directory, extra or {})
        return directory

    def holder(self, below, above):
        """`above` (dm, md) is built on `below`."""
        self.link(below + "/holders/" + os.path.basename(above), above)
        self.link(above + "/slaves/" + os.path.basename(below), below)

    def udev(self, major, minor, properties, links=()):
        """The database entry udevd writes for a block device it processed."""
        text = "".join("S:%s\n" % link for link in links)
        text += "I:4213370\n"
        text += "".join("E:%s=%s\n" % item for item in properties)
        text += "G:systemd\nQ:systemd\nV:1\n"
        self.file("run/udev/data/b%d:%d" % (major, minor), text)

    def mountinfo(self, lines):
        self.file("proc/thread-self/mountinfo", "".join(line + "\n" for line in lines))

    def hwdb(self, modalias, properties):
        known = self.entries.get("zu-capture/hwdb", ("file", b""))[1]
        self.file("zu-capture/hwdb", known +
                  "".join("%s\t%s=%s\n" % (modalias, k, v) for k, v in properties).encode())

    def write(self, out_dir=HERE):
        if "zu-capture/hwdb" not in self.entries:
            self.file("zu-capture/hwdb", "")
        self.file("zu-capture/info", "format 1\nbuilt by tests/machines/generate.py\n"
                  "left out: device contents\n")
        directory = os.path.join(out_dir, self.name)
        os.makedirs(directory, exist_ok=True)
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w", format=tarfile.GNU_FORMAT) as tar:
            for path in sorted(self.entries):
                kind, value = self.entries[path]
                info = tarfile.TarInfo(path)
                info.mtime = 0
                info.uid = info.gid = 0
                info.uname = info.gname = ""
                if kind == "dir":
                    info.type, info.mode = tarfile.DIRTYPE, 0o755
                    tar.addfile(info)
                elif kind == "link":
                    info.type, info.mode, info.linkname = tarfile.SYMTYPE, 0o777, value
                    tar.addfile(info)
                else:
                    info.mode, info.size = 0o644, len(value)
                    tar.addfile(info, io.BytesIO(value))
        with open(os.path.join(directory, "capture.tar.gz"), "wb") as out:
            with gzip.GzipFile(filename="", mode="wb", fileobj=out, mtime=0) as gz:
                gz.write(raw.getvalue())
        with open(os.path.join(directory, "source"), "w") as out:
            out.write(self.source + "\n")


# --- SATA disks and a DVD drive on AHCI, udevd running ----------------------

def desktop_ahci():
    m = Machine("desktop-ahci", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "sysfs-ata (libata's ata_port, ata_link and ata_device classes), the SCSI disk and "
                "cdrom attributes, and the entries systemd 252's ata_id and 60-persistent-storage "
                "rules write")
    ahci = "sys/devices/pci0000:00/0000:00:17.0"
    m.files(ahci, {"vendor": "0x8086\n", "device": "0xa352\n",
                   "modalias": "pci:v00008086d0000A352sv00001043sd00008694bc01sc06i01\n"})

    def port(n, scsi_host, model, serial, rate, speed, vendor, scsi_model, type_, packet=False):
        p = "%s/ata%d" % (ahci, n)
        m.files(p + "/link%d/ata_link/link%d" % (n, n), {"sata_spd": speed + "\n",
                                                         "hw_sata_spd_limit": "6.0 Gbps\n"})
        m.files(p + "/link%d/dev%d.0/ata_device/dev%d.0" % (n, n, n),
                {"id": ata_identify(model, serial, rate, packet=packet),
                 "class": ("atapi" if packet else "ata") + "\n"})
        sdev = "%s/host%d/target%d:0:0/%d:0:0:0" % (p, scsi_host, scsi_host, scsi_host)
        m.files(sdev, {"vendor": vendor.ljust(8) + "\n", "model": scsi_model.ljust(16) + "\n",
                       "rev": "1.00\n", "type": "%d\n" % type_, "scsi_level": "6\n"})
        return sdev

    def ata_udev(model, serial, rate=None, extra=()):
        props = [("ID_ATA", "1"), ("ID_TYPE", "cd" if rate is None else "disk"),
                 ("ID_BUS", "ata"), ("ID_MODEL", model.replace(" ", "_")),
                 ("ID_MODEL_ENC", udev_encode(model.ljust(40))), ("ID_REVISION", "1.00"),
                 ("ID_SERIAL", model.replace(" ", "_") + "_" + serial),
                 ("ID_SERIAL_SHORT", serial), ("ID_ATA_SATA", "1"),
                 ("ID_ATA_SATA_SIGNAL_RATE_GEN1", "1")]
        if rate is not None:
            props.append(("ID_ATA_ROTATION_RATE_RPM", str(rate)))
        return props + list(extra)

    # sda: a 1 TB hard disk, one GPT partition with ext4 on /data.
    hdd = port(1, 0, "WDC WD10EZEX-08WN4A0", "WD-WCC6Y0LDX1A2", 7200, "6.0 Gbps",
               "ATA", "WDC WD10EZEX-08W", 0)
    sda = m.block(hdd + "/block/sda", "sda", 8, 0, 1953525168)
    m.block(sda + "/sda1", "sda1", 8, 1, 1953521664, partition=1, start=2048)
    sda_props = ata_udev("WDC WD10EZEX-08WN4A0", "WD-WCC6Y0LDX1A2", 7200,
                         [("ID_PATH", "pci-0000:00:17.0-ata-1.0"), ("ID_PART_TABLE_TYPE", "gpt"),
                          ("ID_PART_TABLE_UUID", "6c1f9a2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b")])
    m.udev(8, 0, sda_props, ["disk/by-id/ata-WDC_WD10EZEX-08WN4A0_WD-WCC6Y0LDX1A2"])
    m.udev(8, 1, sda_props + [
        ("ID_FS_UUID", "2f7c1e4a-9d3b-4c6e-a1f0-5b8d7e6c4a31"),
        ("ID_FS_UUID_ENC", "2f7c1e4a-9d3b-4c6e-a1f0-5b8d7e6c4a31"), ("ID_FS_VERSION", "1.0"),
        ("ID_FS_TYPE", "ext4"), ("ID_FS_USAGE", "filesystem"), ("ID_FS_LABEL", "data"),
        ("ID_PART_ENTRY_SCHEME", "gpt"), ("ID_PART_ENTRY_NAME", "data"),
        ("ID_PART_ENTRY_UUID", "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"),
        ("ID_PART_ENTRY_TYPE", "0fc63daf-8483-4772-8e79-3d69d8477de4"),
        ("ID_PART_ENTRY_NUMBER", "1"), ("ID_PART_ENTRY_OFFSET", "2048"),
        ("ID_PART_ENTRY_SIZE", "1953521664"), ("ID_PART_ENTRY_DISK", "8:0")])

    # sdb: a 500 GB SSD with an MBR table: an NTFS primary, an extended
    # partition (the kernel shows it 2 sectors long) and ext4 on / in a logical.
    ssd = port(2, 1, "Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", 1, "6.0 Gbps",
               "ATA", "Samsung SSD 860", 0)
    sdb = m.block(ssd + "/block/sdb", "sdb", 8, 16, 976773168, rotational=0)
    m.block(sdb + "/sdb1", "sdb1", 8, 17, 1024000, partition=1, start=2048)
    m.block(sdb + "/sdb2", "sdb2", 8, 18, 2, partition=2, start=1026048)
    m.block(sdb + "/sdb5", "sdb5", 8, 21, 975742976, partition=5, start=1028096)
    sdb_props = ata_udev("Samsung SSD 860 EVO 500GB", "S3Z1NB0K123456A", 0,
                         [("ID_PATH", "pci-0000:00:17.0-ata-2.0"), ("ID_PART_TABLE_TYPE", "dos"),
                          ("ID_PART_TABLE_UUID", "a3c5e7f9")])
    m.udev(8, 16, sdb_props)

    def mbr_entry(number, type_, offset, size):
        return [("ID_PART_ENTRY_SCHEME", "dos"), ("ID_PART_ENTRY_UUID", "a3c5e7f9-%02d" % number),
                ("ID_PART_ENTRY_TYPE", type_), ("ID_PART_ENTRY_NUMBER", str(number)),
                ("ID_PART_ENTRY_OFFSET", str(offset)), ("ID_PART_ENTRY_SIZE", str(size)),
                ("ID_PART_ENTRY_DISK", "8:16")]

    m.udev(8, 17, sdb_props + [("ID_FS_LABEL", "System_Reserved"), ("ID_FS_UUID", "4A5C3E2D1B0F9A8C"),
                               ("ID_FS_TYPE", "ntfs"), ("ID_FS_USAGE", "filesystem")]
           + mbr_entry(1, "0x7", 2048, 1024000) + [("ID_PART_ENTRY_FLAGS", "0x80")])
    m.udev(8, 18, sdb_props + mbr_entry(2, "0x5", 1026048, 975747072))
    m.udev(8, 21, sdb_props + [("ID_FS_UUID", "c0ffee00-1234-4abc-9def-0123456789ab"),
                               ("ID_FS_VERSION", "1.0"), ("ID_FS_TYPE", "ext4"),
                               ("ID_FS_USAGE", "filesystem")]
           + mbr_entry(5, "0x83", 1028096, 975742976))

    # sr0: a DVD writer, no disc in it. SCSI peripheral type 5, 2048-byte
    # blocks, and the rotational flag the sr driver leaves at 0.
    dvd = port(3, 2, "HL-DT-ST DVDRAM GH24NSD1", "K1SG7LG4813", 0, "1.5 Gbps",
               "HL-DT-ST", "DVDRAM GH24NSD1", 5, packet=True)
    m.block(dvd + "/block/sr0", "sr0", 11, 0, 0, logical=2048, rotational=0, removable=1,
            extra={"events": "media_change eject_request\n"})
    m.udev(11, 0, ata_udev("HL-DT-ST DVDRAM GH24NSD1", "K1SG7LG4813", None,
                           [("ID_CDROM", "1"), ("ID_CDROM_DVD", "1"), ("ID_CDROM_DVD_RW", "1"),
                            ("ID_PATH", "pci-0000:00:17.0-ata-3.0")]), ["cdrom", "dvd"])

    m.mountinfo([
        "26 1 8:21 / / rw,relatime shared:1 - ext4 /dev/sdb5 rw,errors=remount-ro",
        "27 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8123456k,mode=755",
        "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
        "30 26 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,mode=755",
        "45 26 8:1 / /data rw,relatime shared:27 - ext4 /dev/sda1 rw",
    ])
    return m


# --- NVMe with GPT, an EFI system partition, LUKS and btrfs on it ------------

def nvme_luks_btrfs():
    m = Machine("nvme-luks-btrfs", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the NVMe core's controller and namespace attributes (drivers/nvme/host/sysfs.c), "
                "device-mapper's dm/ directory, Documentation/ABI/testing/sysfs-fs-btrfs and the "
                "entries systemd 252 writes for NVMe, dm-crypt and btrfs")
    pci = "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0"
    modalias = "pci:v0000144Dd0000A808sv0000144Dsd0000A801bc01sc08i02"
    m.files(pci, {"vendor": "0x144d\n", "device": "0xa808\n", "modalias": modalias + "\n"})
    ctrl = pci + "/nvme/nvme0"
    m.link(ctrl + "/device", pci)  # a class device's link to its parent
    m.files(ctrl, {"model": "Samsung SSD 970 EVO Plus 1TB".ljust(40) + "\n",
                   "serial": "S4EWNX0R123456".ljust(20) + "\n", "firmware_rev": "2B2QEXM7\n",
                   "transport": "pcie\n", "cntrltype": "io\n", "state": "live\n"})
    m.hwdb(modalias, [("ID_PCI_CLASS_FROM_DATABASE", "Mass storage controller"),
                      ("ID_VENDOR_FROM_DATABASE", "Samsung Electronics Co Ltd"),
                      ("ID_MODEL_FROM_DATABASE", "NVMe SSD Controller SM981/PM981/PM983")])
    ns = m.block(ctrl + "/nvme0n1", "nvme0n1", 259, 0, 1953525168, rotational=0,
                 extra={"wwid": "eui.0025385391b1a2b3\n", "nsid": "1\n"})
    m.link(ns + "/device", ctrl)
    p1 = m.block(ns + "/nvme0n1p1", "nvme0n1p1", 259, 1, 1048576, partition=1, start=2048)
    p2 = m.block(ns + "/nvme0n1p2", "nvme0n1p2", 259, 2, 2097152, partition=2, start=1050624)
    p3 = m.block(ns + "/nvme0n1p3", "nvme0n1p3", 259, 3, 1950375936, partition=3, start=3147776)
    dm = m.block("sys/devices/virtual/block/dm-0", "dm-0", 253, 0, 1950343168, rotational=0,
                 extra={"dm/name": "luks-3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b\n",
                        "dm/uuid": "CRYPT-LUKS2-3c9e1f2a7b4d4e8f9a0b1c2d3e4f5a6b-luks-"
                                   "3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b\n",
                        "dm/suspended": "0\n"})
    m.holder(p3, dm)
    btrfs_uuid = "7e1d2c3b-4a59-4f68-9e7d-8c9b0a1f2e3d"
    m.link("sys/fs/btrfs/%s/devices/dm-0" % btrfs_uuid, dm)

    disk = [("ID_SERIAL_SHORT", "S4EWNX0R123456"), ("ID_WWN", "eui.0025385391b1a2b3"),
            ("ID_MODEL", "Samsung SSD 970 EVO Plus 1TB"),
            ("ID_SERIAL", "Samsung SSD 970 EVO Plus 1TB_S4EWNX0R123456"),
            ("ID_PATH", "pci-0000:3d:00.0-nvme-1"), ("ID_PART_TABLE_TYPE", "gpt"),
            ("ID_PART_TABLE_UUID", "d4c3b2a1-0f9e-4d8c-b7a6-958473625140")]
    m.udev(259, 0, disk, ["disk/by-id/nvme-eui.0025385391b1a2b3"])

    def gpt(number, type_, offset, size):
        return [("ID_PART_ENTRY_SCHEME", "gpt"), ("ID_PART_ENTRY_TYPE", type_),
                ("ID_PART_ENTRY_NUMBER", str(number)), ("ID_PART_ENTRY_OFFSET", str(offset)),
                ("ID_PART_ENTRY_SIZE", str(size)), ("ID_PART_ENTRY_DISK", "259:0")]

    m.udev(259, 1, disk + [("ID_FS_UUID", "A1B2-C3D4"), ("ID_FS_UUID_ENC", "A1B2-C3D4"),
                           ("ID_FS_VERSION", "FAT32"), ("ID_FS_TYPE", "vfat"),
                           ("ID_FS_USAGE", "filesystem")]
           + gpt(1, "c12a7328-f81f-11d2-ba4b-00a0c93ec93b", 2048, 1048576))
    m.udev(259, 2, disk + [("ID_FS_UUID", "5d6e7f80-91a2-4b3c-8d4e-5f60718293a4"),
                           ("ID_FS_VERSION", "1.0"), ("ID_FS_TYPE", "ext4"),
                           ("ID_FS_USAGE", "filesystem")]
           + gpt(2, "0fc63daf-8483-4772-8e79-3d69d8477de4", 1050624, 2097152))
    m.udev(259, 3, disk + [("ID_FS_UUID", "3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b"),
                           ("ID_FS_VERSION", "2"), ("ID_FS_TYPE", "crypto_LUKS"),
                           ("ID_FS_USAGE", "crypto")]
           + gpt(3, "0fc63daf-8483-4772-8e79-3d69d8477de4", 3147776, 1950375936))
    m.udev(253, 0, [("DM_UDEV_RULES_VSN", "2"), ("DM_NAME", "luks-3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b"),
                    ("DM_UUID", "CRYPT-LUKS2-3c9e1f2a7b4d4e8f9a0b1c2d3e4f5a6b-luks-"
                                "3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b"),
                    ("DM_SUSPENDED", "0"), ("ID_FS_UUID", btrfs_uuid),
                    ("ID_FS_UUID_ENC", btrfs_uuid),
                    ("ID_FS_UUID_SUB", "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9"),
                    ("ID_FS_TYPE", "btrfs"), ("ID_FS_USAGE", "filesystem")],
           ["mapper/luks-3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b"])

    # btrfs gives every mount an anonymous device number (0:NN), not the
    # number of the device it is on; the subvolumes show as their roots.
    luks = "/dev/mapper/luks-3c9e1f2a-7b4d-4e8f-9a0b-1c2d3e4f5a6b"
    m.mountinfo([
        "26 1 0:26 /@ / rw,relatime shared:1 - btrfs %s rw,ssd,space_cache=v2,subvolid=256,subvol=/@" % luks,
        "27 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs devtmpfs rw,mode=755",
        "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
        "48 26 0:26 /@home /home rw,relatime shared:29 - btrfs %s rw,ssd,space_cache=v2,subvolid=257,subvol=/@home" % luks,
        "50 26 259:2 / /boot rw,relatime shared:31 - ext4 /dev/nvme0n1p2 rw",
        "52 50 259:1 / /boot/efi rw,relatime shared:33 - vfat /dev/nvme0n1p1 rw,fmask=0077,dmask=0077",
    ])
    return m


# --- SAS disks behind an HBA, md RAID1 over them, LVM on the array ----------

def sas_md_lvm():
    m = Machine("sas-md-lvm", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the SCSI transport classes of a SAS HBA (scsi_transport_sas: port, end_device), "
                "the SCSI disk's VPD pages, Documentation/admin-guide/md.rst, device-mapper's dm/ "
                "directory and the entries systemd 252's scsi_id, mdadm's and lvm2's rules write")
    hba = "sys/devices/pci0000:00/0000:00:03.0/0000:02:00.0"
    m.files(hba, {"vendor": "0x1000\n", "device": "0x0097\n",
                  "modalias": "pci:v00001000d00000097sv00001000sd00003090bc01sc07i00\n"})
    array_uuid = "8f6c9a1e-2b3d-4c5e-9f0a-1b2c3d4e5f60"
    disks = []
    for index, (name, minor, serial, wwn) in enumerate(
            [("sda", 0, "S0M1ABCD", "5000c500a1b2c3d4"), ("sdb", 16, "S0M1ABCE", "5000c500a1b2c3e8")]):
        sdev = "%s/host0/port-0:%d/end_device-0:%d/target0:0:%d/0:0:%d:0" % (hba, index, index, index, index)
        m.files(sdev, {"vendor": "SEAGATE \n", "model": "ST600MM0006     \n", "rev": "LS0A\n",
                       "type": "0\n", "scsi_level": "7\n",
                       "vpd_pg80": vpd(0x80, serial.encode()),
                       "vpd_pgb1": vpd(0xB1, bytes([0x27, 0x10]) + bytes(58))})
        disk = m.block(sdev + "/block/" + name, name, 8, minor, 1172123568)
        part = m.block(disk + "/" + name + "1", name + "1", 8, minor + 1, 1172119552,
                       partition=1, start=2048)
        disks.append(part)
        props = [("ID_SCSI", "1"), ("ID_VENDOR", "SEAGATE"), ("ID_VENDOR_ENC", "SEAGATE\\x20"),
                 ("ID_MODEL", "ST600MM0006"), ("ID_MODEL_ENC", "ST600MM0006\\x20\\x20\\x20\\x20\\x20"),
                 ("ID_REVISION", "LS0A"), ("ID_TYPE", "disk"), ("ID_SERIAL", "3" + wwn),
                 ("ID_SERIAL_SHORT", wwn), ("ID_WWN", "0x" + wwn),
                 ("ID_WWN_WITH_EXTENSION", "0x" + wwn), ("ID_SCSI_SERIAL", serial),
                 ("ID_BUS", "scsi"), ("ID_PATH", "pci-0000:02:00.0-sas-phy%d-lun-0" % index),
                 ("ID_PART_TABLE_TYPE", "gpt"),
                 ("ID_PART_TABLE_UUID", "1e2d3c4b-5a69-4788-9766-55443322110%d" % index)]
        m.udev(8, minor, props, ["disk/by-id/scsi-3" + wwn])
        m.udev(8, minor + 1, props + [
            ("ID_FS_UUID", array_uuid), ("ID_FS_UUID_ENC", array_uuid),
            ("ID_FS_UUID_SUB", "0%d1c2d3e-4f50-6172-8394-a5b6c7d8e9f0" % index),
            ("ID_FS_LABEL", "server:0"), ("ID_FS_VERSION", "1.2"),
            ("ID_FS_TYPE", "linux_raid_member"), ("ID_FS_USAGE", "raid"),
            ("ID_PART_ENTRY_SCHEME", "gpt"),
            ("ID_PART_ENTRY_TYPE", "a19d880f-05fc-4d3b-a006-743f0f84911e"),
            ("ID_PART_ENTRY_NUMBER", "1"), ("ID_PART_ENTRY_OFFSET", "2048"),
            ("ID_PART_ENTRY_SIZE", "1172119552"), ("ID_PART_ENTRY_DISK", "8:%d" % minor)])

    md = m.block("sys/devices/virtual/block/md0", "md0", 9, 0, 1171857408,
                 extra={"md/level": "raid1\n", "md/raid_disks": "2\n", "md/array_state": "clean\n",
                        "md/metadata_version": "1.2\n"})
    for part in disks:
        m.holder(part, md)
    pv_uuid = "Xy3Kq9-aB1c-D2eF-g3Hi-J4kL-m5No-P6qR7s"
    m.udev(9, 0, [("MD_LEVEL", "raid1"), ("MD_DEVICES", "2"), ("MD_METADATA", "1.2"),
                  ("MD_UUID", "8f6c9a1e:2b3d4c5e:9f0a1b2c:3d4e5f60"), ("MD_DEVNAME", "0"),
                  ("ID_FS_UUID", pv_uuid), ("ID_FS_UUID_ENC", pv_uuid),
                  ("ID_FS_VERSION", "LVM2 001"), ("ID_FS_TYPE", "LVM2_member"),
                  ("ID_FS_USAGE", "raid")], ["md/0"])
    for minor, lv, size, fs in [(0, "root", 104857600, ("ext4", "e1d2c3b4-a596-4877-8695-a4b3c2d1e0f9", "1.0")),
                                (1, "swap", 16777216, ("swap", "0b1c2d3e-4f5a-4b6c-8d7e-9f0a1b2c3d4e", "1"))]:
        dm = m.block("sys/devices/virtual/block/dm-%d" % minor, "dm-%d" % minor, 253, minor, size,
                     extra={"dm/name": "vg0-%s\n" % lv,
                            "dm/uuid": "LVM-abcdefghijklmnopqrstuvwxyz01234%d\n" % minor})
        m.holder(md, dm)
        m.udev(253, minor, [("DM_NAME", "vg0-" + lv), ("DM_VG_NAME", "vg0"), ("DM_LV_NAME", lv),
                            ("ID_FS_UUID", fs[1]), ("ID_FS_UUID_ENC", fs[1]),
                            ("ID_FS_VERSION", fs[2]), ("ID_FS_TYPE", fs[0]),
                            ("ID_FS_USAGE", "other" if fs[0] == "swap" else "filesystem")],
               ["mapper/vg0-" + lv])
    m.mountinfo([
        "26 1 253:0 / / rw,relatime shared:1 - ext4 /dev/mapper/vg0-root rw,errors=remount-ro",
        "27 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,mode=755",
        "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
    ])
    return m


# --- a USB stick and an SD card in a PCI card reader ------------------------

def usb_stick_sd_card():
    m = Machine("usb-stick-sd-card", "Built by generate.py from Documentation/ABI/testing/"
                "sysfs-block, sysfs-bus-usb (the USB device's serial), the usb-storage SCSI host, "
                "sysfs-bus-mmc-devices (the card's CID fields) and the entries systemd 252's "
                "usb_id and 60-persistent-storage rules write")
    xhci = "sys/devices/pci0000:00/0000:00:14.0"
    usb = xhci + "/usb1/1-2"
    m.files(usb, {"serial": "4C530001230815117283\n", "idVendor": "0781\n", "idProduct": "5567\n",
                  "manufacturer": " SanDisk\n", "product": " Cruzer Blade\n"})
    sdev = usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0"
    m.files(sdev, {"vendor": "SanDisk \n", "model": "Cruzer Blade    \n", "rev": "1.00\n",
                   "type": "0\n", "scsi_level": "7\n"})
    sda = m.block(sdev + "/block/sda", "sda", 8, 0, 30031872, removable=1)
    m.block(sda + "/sda1", "sda1", 8, 1, 30029824, partition=1, start=2048)
    stick = [("ID_VENDOR", "SanDisk"), ("ID_VENDOR_ENC", "SanDisk\\x20"), ("ID_VENDOR_ID", "0781"),
             ("ID_MODEL", "Cruzer_Blade"), ("ID_MODEL_ENC", "Cruzer\\x20Blade\\x20\\x20\\x20\\x20"),
             ("ID_MODEL_ID", "5567"), ("ID_REVISION", "1.00"),
             ("ID_SERIAL", "SanDisk_Cruzer_Blade_4C530001230815117283-0:0"),
             ("ID_SERIAL_SHORT", "4C530001230815117283"), ("ID_TYPE", "disk"),
             ("ID_INSTANCE", "0:0"), ("ID_BUS", "usb"), ("ID_USB_INTERFACES", ":080650:"),
             ("ID_USB_INTERFACE_NUM", "00"), ("ID_USB_DRIVER", "usb-storage"),
             ("ID_PATH", "pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0"),
             ("ID_PART_TABLE_TYPE", "dos"), ("ID_PART_TABLE_UUID", "4b3a2c1d")]
    m.udev(8, 0, stick, ["disk/by-id/usb-SanDisk_Cruzer_Blade_4C530001230815117283-0:0"])
    m.udev(8, 1, stick + [("ID_FS_LABEL", "STICK"), ("ID_FS_UUID", "5E2A-1B3C"),
                          ("ID_FS_VERSION", "FAT32"), ("ID_FS_TYPE", "vfat"),
                          ("ID_FS_USAGE", "filesystem"), ("ID_PART_ENTRY_SCHEME", "dos"),
                          ("ID_PART_ENTRY_UUID", "4b3a2c1d-01"), ("ID_PART_ENTRY_TYPE", "0xc"),
                          ("ID_PART_ENTRY_NUMBER", "1"), ("ID_PART_ENTRY_OFFSET", "2048"),
                          ("ID_PART_ENTRY_SIZE", "30029824"), ("ID_PART_ENTRY_DISK", "8:0")])

    card = "sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa"
    m.files("sys/devices/pci0000:00/0000:00:1c.0/0000:02:00.0",
            {"vendor": "0x10ec\n", "device": "0x522a\n",
             "modalias": "pci:v000010ECd0000522Asv000017AAsd00002263bc08sc05i00\n"})
    m.files(card, {"name": "SC32G\n", "serial": "0x1234abcd\n", "manfid": "0x000003\n",
                   "oemid": "0x5344\n", "type": "SD\n", "date": "08/2021\n",
                   "cid": "03534453433332478012abcd0158b3e1\n"})
    mmc = m.block(card + "/block/mmcblk0", "mmcblk0", 179, 0, 62333952, rotational=0)
    m.block(mmc + "/mmcblk0p1", "mmcblk0p1", 179, 1, 62325760, partition=1, start=8192)
    sd = [("ID_NAME", "SC32G"), ("ID_SERIAL", "0x1234abcd"),
          ("ID_PATH", "pci-0000:02:00.0-platform-rtsx_pci_sdmmc.0"),
          ("ID_PART_TABLE_TYPE", "dos"), ("ID_PART_TABLE_UUID", "7a3b9c1d")]
    m.udev(179, 0, sd, ["disk/by-id/mmc-SC32G_0x1234abcd"])
    m.udev(179, 1, sd + [("ID_FS_LABEL", "SDCARD"), ("ID_FS_UUID", "3A2B-1C0D"),
                         ("ID_FS_VERSION", "FAT32"), ("ID_FS_TYPE", "vfat"),
                         ("ID_FS_USAGE", "filesystem"), ("ID_PART_ENTRY_SCHEME", "dos"),
                         ("ID_PART_ENTRY_TYPE", "0xc"), ("ID_PART_ENTRY_NUMBER", "1"),
                         ("ID_PART_ENTRY_OFFSET", "8192"), ("ID_PART_ENTRY_SIZE", "62325760"),
                         ("ID_PART_ENTRY_DISK", "179:0")])
    m.mountinfo([
        "26 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw",
        "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
        "30 26 0:24 / /run rw,nosuid,nodev,noexec,relatime shared:5 - tmpfs tmpfs rw,mode=755",
        "61 30 0:52 / /run/user/1000 rw,nosuid,nodev,relatime shared:40 - tmpfs tmpfs rw,mode=700",
        "70 26 8:1 / /media/user/STICK rw,nosuid,nodev,relatime shared:44 - vfat /dev/sda1 rw,uid=1000",
        "72 26 179:1 / /media/user/SDCARD rw,nosuid,nodev,relatime shared:46 - vfat /dev/mmcblk0p1 rw,uid=1000",
    ])
    return m


# --- a KVM guest: virtio-blk and virtio-scsi ---------------------------------

def vm_virtio():
    m = Machine("vm-virtio", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the virtio bus (virtio-blk's serial attribute), a virtio-scsi host with QEMU's "
                "emulated disk and its VPD serial, and the entries systemd 252's scsi_id and "
                "60-persistent-storage rules write")
    blk_pci = "sys/devices/pci0000:00/0000:00:04.0"
    modalias = "pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00"
    m.files(blk_pci, {"vendor": "0x1af4\n", "device": "0x1001\n", "modalias": modalias + "\n"})
    m.files(blk_pci + "/virtio2", {"vendor": "0x1af4\n", "device": "0x0002\n",
                                   "modalias": "virtio:d00000002v00001AF4\n"})
    m.hwdb(modalias, [("ID_VENDOR_FROM_DATABASE", "Red Hat, Inc."),
                      ("ID_MODEL_FROM_DATABASE", "Virtio block device")])
    vda = m.block(blk_pci + "/virtio2/block/vda", "vda", 254, 0, 41943040,
                  extra={"serial": "vol-0a1b2c3d"})
    m.block(vda + "/vda1", "vda1", 254, 1, 2048, partition=1, start=2048)
    m.block(vda + "/vda2", "vda2", 254, 2, 41936896, partition=2, start=4096)
    vda_props = [("ID_SERIAL", "vol-0a1b2c3d"), ("ID_PATH", "pci-0000:00:04.0"),
                 ("ID_PART_TABLE_TYPE", "gpt"),
                 ("ID_PART_TABLE_UUID", "0c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f")]
    m.udev(254, 0, vda_props, ["disk/by-id/virtio-vol-0a1b2c3d"])
    m.udev(254, 1, vda_props + [("ID_PART_ENTRY_SCHEME", "gpt"), ("ID_PART_ENTRY_NAME", "bios"),
                                ("ID_PART_ENTRY_TYPE", "21686148-6449-6e6f-744e-656564454649"),
                                ("ID_PART_ENTRY_NUMBER", "1"), ("ID_PART_ENTRY_OFFSET", "2048"),
                                ("ID_PART_ENTRY_SIZE", "2048"), ("ID_PART_ENTRY_DISK", "254:0")])
    m.udev(254, 2, vda_props + [("ID_FS_UUID", "f0e1d2c3-b4a5-4697-8877-665544332211"),
                                ("ID_FS_VERSION", "1.0"), ("ID_FS_TYPE", "ext4"),
                                ("ID_FS_USAGE", "filesystem"), ("ID_PART_ENTRY_SCHEME", "gpt"),
                                ("ID_PART_ENTRY_TYPE", "0fc63daf-8483-4772-8e79-3d69d8477de4"),
                                ("ID_PART_ENTRY_NUMBER", "2"), ("ID_PART_ENTRY_OFFSET", "4096"),
                                ("ID_PART_ENTRY_SIZE", "41936896"), ("ID_PART_ENTRY_DISK", "254:0")])

    scsi_pci = "sys/devices/pci0000:00/0000:00:05.0"
    m.files(scsi_pci, {"vendor": "0x1af4\n", "device": "0x1004\n",
                       "modalias": "pci:v00001AF4d00001004sv00001AF4sd00000008bc01sc00i00\n"})
    sdev = scsi_pci + "/virtio3/host0/target0:0:0/0:0:0:1"
    m.files(scsi_pci + "/virtio3", {"vendor": "0x1af4\n", "device": "0x0008\n",
                                    "modalias": "virtio:d00000008v00001AF4\n"})
    m.files(sdev, {"vendor": "QEMU    \n", "model": "QEMU HARDDISK   \n", "rev": "2.5+\n",
                   "type": "0\n", "scsi_level": "6\n",
                   "vpd_pg80": vpd(0x80, b"drive-scsi0-0-0-1")})
    m.block(sdev + "/block/sda", "sda", 8, 0, 209715200)
    m.udev(8, 0, [("ID_SCSI", "1"), ("ID_VENDOR", "QEMU"), ("ID_VENDOR_ENC", "QEMU\\x20\\x20\\x20\\x20"),
                  ("ID_MODEL", "QEMU_HARDDISK"), ("ID_MODEL_ENC", "QEMU\\x20HARDDISK\\x20\\x20\\x20"),
                  ("ID_REVISION", "2.5+"), ("ID_TYPE", "disk"),
                  ("ID_SERIAL", "0QEMU_QEMU_HARDDISK_drive-scsi0-0-0-1"),
                  ("ID_SERIAL_SHORT", "drive-scsi0-0-0-1"), ("ID_SCSI_SERIAL", "drive-scsi0-0-0-1"),
                  ("ID_BUS", "scsi"), ("ID_PATH", "pci-0000:00:05.0-scsi-0:0:0:1"),
                  ("ID_FS_UUID", "9d8c7b6a-5f4e-4d3c-b2a1-0f9e8d7c6b5a"),
                  ("ID_FS_TYPE", "xfs"), ("ID_FS_USAGE", "filesystem")],
           ["disk/by-id/scsi-0QEMU_QEMU_HARDDISK_drive-scsi0-0-0-1"])
    m.mountinfo([
        "26 1 254:2 / / rw,relatime shared:1 - ext4 /dev/vda2 rw,discard,errors=remount-ro",
        "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
        "40 26 8:0 / /srv rw,relatime shared:20 - xfs /dev/sda rw,attr2,inode64",
    ])
    return m


# --- a Xen guest: xen-blkfront's xvd disks, no udevd -------------------------

def xen_pv():
    m = Machine("xen-pv", "Built by generate.py from Documentation/ABI/testing/sysfs-block and "
                "xen-blkfront's vbd devices (drivers/block/xen-blkfront.c, xenbus); no udev "
                "database, as in a minimal guest")
    for vbd, name, minor, size in [("vbd-51712", "xvda", 0, 20971520), ("vbd-51728", "xvdb", 16, 10485760)]:
        m.files("sys/devices/" + vbd, {"devtype": "vbd\n", "nodename": "device/vbd/%s\n" % vbd[4:],
                                       "modalias": "xen:vbd\n", "state": "connected\n"})
        disk = m.block("sys/devices/%s/block/%s" % (vbd, name), name, 202, minor, size)
        if name == "xvda":
            m.block(disk + "/xvda1", "xvda1", 202, 1, 18874368, partition=1, start=2048)
            m.block(disk + "/xvda2", "xvda2", 202, 2, 2095104, partition=2, start=18876416)
    m.mountinfo([
        "21 1 202:1 / / rw,relatime - ext4 /dev/xvda1 rw",
        "22 21 0:20 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw",
        "23 21 0:21 / /sys rw,nosuid,nodev,noexec,relatime - sysfs sysfs rw",
        "30 21 202:16 / /data rw,relatime - ext4 /dev/xvdb rw",
    ])
    return m


# --- eMMC with its two boot partitions --------------------------------------

def emmc_boot_partitions():
    m = Machine("emmc-boot-partitions", "Built by generate.py from Documentation/ABI/testing/"
                "sysfs-block, sysfs-bus-mmc-devices and Documentation/mmc/mmc-dev-parts.rst (the "
                "boot partitions as disks of their own, read-only) on an ARM board's SDHCI "
                "controller, with the entries systemd 252's 60-persistent-storage rules write")
    card = "sys/devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:0001"
    m.files(card, {"name": "AJTD4R\n", "serial": "0x1a2b3c4d\n", "manfid": "0x000015\n",
                   "oemid": "0x0100\n", "type": "MMC\n", "date": "03/2020\n"})
    disk = m.block(card + "/block/mmcblk0", "mmcblk0", 179, 0, 61071360, rotational=0)
    m.block(disk + "/mmcblk0p1", "mmcblk0p1", 179, 1, 524288, partition=1, start=8192)
    m.block(disk + "/mmcblk0p2", "mmcblk0p2", 179, 2, 60538880, partition=2, start=532480)
    card_props = [("ID_NAME", "AJTD4R"), ("ID_SERIAL", "0x1a2b3c4d"),
                  ("ID_PATH", "platform-fe340000.mmc")]
    m.udev(179, 0, card_props + [("ID_PART_TABLE_TYPE", "dos"), ("ID_PART_TABLE_UUID", "e3f1a2b4")],
           ["disk/by-id/mmc-AJTD4R_0x1a2b3c4d"])
    for number, minor, type_, fs, version, uuid, offset, size in [
            (1, 1, "0xc", "vfat", "FAT16", "12AB-34CD", 8192, 524288),
            (2, 2, "0x83", "ext4", "1.0", "b2c3d4e5-f6a7-4b8c-9d0e-1f2a3b4c5d6e", 532480, 60538880)]:
        m.udev(179, minor, card_props + [
            ("ID_PART_TABLE_TYPE", "dos"), ("ID_PART_TABLE_UUID", "e3f1a2b4"),
            ("ID_FS_UUID", uuid), ("ID_FS_VERSION", version), ("ID_FS_TYPE", fs),
            ("ID_FS_USAGE", "filesystem"), ("ID_PART_ENTRY_SCHEME", "dos"),
            ("ID_PART_ENTRY_TYPE", type_), ("ID_PART_ENTRY_NUMBER", str(number)),
            ("ID_PART_ENTRY_OFFSET", str(offset)), ("ID_PART_ENTRY_SIZE", str(size)),
            ("ID_PART_ENTRY_DISK", "179:0")])
    for boot, minor in [(0, 32), (1, 64)]:
        name = "mmcblk0boot%d" % boot
        m.block(card + "/block/" + name, name, 179, minor, 8192, rotational=0,
                extra={"ro": "1\n", "force_ro": "1\n"})
        m.udev(179, minor, card_props, ["disk/by-id/mmc-AJTD4R_0x1a2b3c4d-boot%d" % boot])
    m.mountinfo([
        "21 1 179:2 / / rw,noatime shared:1 - ext4 /dev/mmcblk0p2 rw",
        "22 21 0:20 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
        "23 21 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
        "31 21 179:1 / /boot rw,relatime shared:20 - vfat /dev/mmcblk0p1 rw,fmask=0022,dmask=0022",
    ])
    return m


# --- a two-device bcachefs and a two-device btrfs ---------------------------

def multi_device_fs():
    m = Machine("multi-device-fs", "Built by generate.py from Documentation/ABI/testing/"
                "sysfs-block, virtio-blk, Documentation/ABI/testing/sysfs-fs-btrfs (the members "
                "under devices/) and the mount table bcachefs and btrfs write (the members joined "
                "by ':' in the source; btrfs's anonymous device number); no udev database")
    pci = 4
    disks = {}
    for name, minor, size in [("vda", 0, 20971520), ("vdb", 16, 20971520), ("vdc", 32, 10485760),
                              ("vdd", 48, 10485760)]:
        slot = "sys/devices/pci0000:00/0000:00:%02x.0" % pci
        m.files(slot, {"vendor": "0x1af4\n", "device": "0x1001\n"})
        disks[name] = m.block("%s/virtio%d/block/%s" % (slot, pci - 2, name), name, 254, minor, size)
        pci += 1
    vdb1 = m.block(disks["vdb"] + "/vdb1", "vdb1", 254, 17, 10483712, partition=1, start=2048)
    vdb2 = m.block(disks["vdb"] + "/vdb2", "vdb2", 254, 18, 10483712, partition=2, start=10485760)
    bcachefs = "sys/fs/bcachefs/5b4a3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d"
    m.link(bcachefs + "/dev-0/block", vdb1)
    m.link(bcachefs + "/dev-1/block", vdb2)
    btrfs = "sys/fs/btrfs/2c3d4e5f-6a7b-4c8d-9e0f-1a2b3c4d5e6f/devices"
    m.link(btrfs + "/vdc", disks["vdc"])
    m.link(btrfs + "/vdd", disks["vdd"])
    m.mountinfo([
        "21 1 254:0 / / rw,relatime - ext4 /dev/vda rw",
        "22 21 0:20 / /proc rw,nosuid,nodev,noexec,relatime - proc proc rw",
        "23 21 0:21 / /sys rw,nosuid,nodev,noexec,relatime - sysfs sysfs rw",
        "40 21 254:17 / /data rw,relatime - bcachefs /dev/vdb1:/dev/vdb2 rw,replicas=2",
        "41 21 0:45 / /srv rw,relatime - btrfs /dev/vdc rw,space_cache=v2,subvolid=5,subvol=/",
    ])
    return m


# --- helpers of the machines below ------------------------------------------

def sata_disk(m, ahci, n, scsi_host, model, serial, rate, speed, scsi_model):
    """A SATA drive on port n of an AHCI controller, as libata lays it out:
    the port, its link (with the negotiated speed) and the drive's IDENTIFY
    data, then the SCSI device the disk hangs from."""
    p = "%s/ata%d" % (ahci, n)
    m.files(p + "/link%d/ata_link/link%d" % (n, n), {"sata_spd": speed + "\n",
                                                     "hw_sata_spd_limit": "6.0 Gbps\n"})
    m.files(p + "/link%d/dev%d.0/ata_device/dev%d.0" % (n, n, n),
            {"id": ata_identify(model, serial, rate), "class": "ata\n"})
    sdev = "%s/host%d/target%d:0:0/%d:0:0:0" % (p, scsi_host, scsi_host, scsi_host)
    m.files(sdev, {"vendor": "ATA     \n", "model": scsi_model.ljust(16) + "\n", "rev": "1.00\n",
                   "type": "0\n", "scsi_level": "6\n"})
    return sdev


def ata_props(model, serial, rate, path):
    """What ata_id and 60-persistent-storage.rules write for an ATA disk."""
    return [("ID_ATA", "1"), ("ID_TYPE", "disk"), ("ID_BUS", "ata"),
            ("ID_MODEL", model.replace(" ", "_")), ("ID_MODEL_ENC", udev_encode(model.ljust(40))),
            ("ID_REVISION", "1.00"), ("ID_SERIAL", model.replace(" ", "_") + "_" + serial),
            ("ID_SERIAL_SHORT", serial), ("ID_ATA_SATA", "1"), ("ID_ATA_SATA_SIGNAL_RATE_GEN1", "1"),
            ("ID_ATA_SATA_SIGNAL_RATE_GEN2", "1"), ("ID_ATA_ROTATION_RATE_RPM", str(rate)),
            ("ID_PATH", path)]


def part_entry(scheme, type_, number, offset, size, disk):
    return [("ID_PART_ENTRY_SCHEME", scheme), ("ID_PART_ENTRY_TYPE", type_),
            ("ID_PART_ENTRY_NUMBER", str(number)), ("ID_PART_ENTRY_OFFSET", str(offset)),
            ("ID_PART_ENTRY_SIZE", str(size)), ("ID_PART_ENTRY_DISK", disk)]


def fs_props(type_, uuid, version=None, usage="filesystem", more=()):
    props = [("ID_FS_UUID", uuid), ("ID_FS_UUID_ENC", uuid)]
    if version:
        props.append(("ID_FS_VERSION", version))
    return props + [("ID_FS_TYPE", type_), ("ID_FS_USAGE", usage)] + list(more)


BASE_MOUNTS = [
    "27 26 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,mode=755",
    "28 26 0:21 / /sys rw,nosuid,nodev,noexec,relatime shared:7 - sysfs sysfs rw",
    "29 26 0:22 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw",
]

GPT_LINUX = "0fc63daf-8483-4772-8e79-3d69d8477de4"
GPT_ESP = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b"
GPT_LVM = "e6d6d379-f507-44c2-a23c-238f2a3df928"


# --- Intel VMD: NVMe behind the volume management device, domain 10000 -------

def intel_vmd():
    m = Machine("intel-vmd", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the PCI bus the vmd driver (drivers/pci/controller/vmd.c) adds below the VMD "
                "endpoint in a domain from 10000 up, the NVMe core's controller and namespace "
                "attributes, and the entries systemd 252 writes for NVMe")
    vmd = "sys/devices/pci0000:00/0000:00:0e.0"
    m.files(vmd, {"vendor": "0x8086\n", "device": "0x467f\n",
                  "modalias": "pci:v00008086d0000467Fsv00001028sd00000B1Abc01sc04i00\n"})
    port = vmd + "/pci10000:e0/10000:e0:06.0"
    m.files(port, {"vendor": "0x8086\n", "device": "0x464d\n",
                   "modalias": "pci:v00008086d0000464Dsv00001028sd00000B1Abc06sc04i00\n"})
    pci = port + "/10000:e1:00.0"
    modalias = "pci:v000015B7d00005011sv000015B7sd00005011bc01sc08i02"
    m.files(pci, {"vendor": "0x15b7\n", "device": "0x5011\n", "modalias": modalias + "\n"})
    m.hwdb("pci:v00008086d0000467Fsv00001028sd00000B1Abc01sc04i00",
           [("ID_VENDOR_FROM_DATABASE", "Intel Corporation"),
            ("ID_MODEL_FROM_DATABASE", "Volume Management Device NVMe RAID Controller")])
    m.hwdb(modalias, [("ID_VENDOR_FROM_DATABASE", "Sandisk Corp"),
                      ("ID_MODEL_FROM_DATABASE", "WD Black SN850")])
    ctrl = pci + "/nvme/nvme0"
    m.link(ctrl + "/device", pci)  # a class device's link to its parent
    m.files(ctrl, {"model": "WDS100T1X0E-00AFY0".ljust(40) + "\n",
                   "serial": "21283F800123".ljust(20) + "\n", "firmware_rev": "614900WD\n",
                   "transport": "pcie\n", "cntrltype": "io\n", "state": "live\n"})
    ns = m.block(ctrl + "/nvme0n1", "nvme0n1", 259, 0, 1953525168, rotational=0,
                 extra={"wwid": "eui.e8238fa6bf530001001b448b4a1b2c3d\n", "nsid": "1\n"})
    m.link(ns + "/device", ctrl)
    m.block(ns + "/nvme0n1p1", "nvme0n1p1", 259, 1, 1048576, partition=1, start=2048)
    m.block(ns + "/nvme0n1p2", "nvme0n1p2", 259, 2, 1952474112, partition=2, start=1050624)
    disk = [("ID_SERIAL_SHORT", "21283F800123"), ("ID_WWN", "eui.e8238fa6bf530001001b448b4a1b2c3d"),
            ("ID_MODEL", "WDS100T1X0E-00AFY0"), ("ID_SERIAL", "WDS100T1X0E-00AFY0_21283F800123"),
            ("ID_PATH", "pci-10000:e1:00.0-nvme-1"), ("ID_PART_TABLE_TYPE", "gpt"),
            ("ID_PART_TABLE_UUID", "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d")]
    m.udev(259, 0, disk, ["disk/by-id/nvme-WDS100T1X0E-00AFY0_21283F800123"])
    m.udev(259, 1, disk + fs_props("vfat", "7E1A-2B3C", "FAT32")
           + part_entry("gpt", GPT_ESP, 1, 2048, 1048576, "259:0"))
    m.udev(259, 2, disk + fs_props("ext4", "0e1f2a3b-4c5d-4e6f-8a9b-0c1d2e3f4a5b", "1.0")
           + part_entry("gpt", GPT_LINUX, 2, 1050624, 1952474112, "259:0"))
    m.mountinfo(["26 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw"] + BASE_MOUNTS +
                ["50 26 259:1 / /boot/efi rw,relatime shared:31 - vfat /dev/nvme0n1p1 rw,fmask=0077"])
    return m


# --- md RAID1 on two partitions of type 0x83, ext4 on the array -------------

def md_raid1_plain_partitions():
    m = Machine("md-raid1-plain-partitions", "Built by generate.py from Documentation/ABI/testing/"
                "sysfs-block, sysfs-ata, Documentation/admin-guide/md.rst (members in partitions of "
                "any type, the array's slaves/ and the members' holders/) and the entries systemd "
                "252's blkid builtin and mdadm's 63-md-raid-arrays.rules write; a third disk holds "
                "a member of an array of another machine (0.90 superblock), not assembled here")
    ahci = "sys/devices/pci0000:00/0000:00:17.0"
    m.files(ahci, {"vendor": "0x8086\n", "device": "0xa352\n",
                   "modalias": "pci:v00008086d0000A352sv00001043sd00008694bc01sc06i01\n"})
    array_uuid = "3b9c1d2e-4f5a-6b7c-8d9e-0f1a2b3c4d5e"
    members = []
    for n, name, minor, serial in [(1, "sda", 0, "WD-WCC4N1234567"), (2, "sdb", 16, "WD-WCC4N7654321"),
                                   (3, "sdc", 32, "Z1E2ABCD")]:
        model = "ST2000DM001-1CH164" if name == "sdc" else "WDC WD20EFRX-68EUZN0"
        rate = 7200 if name == "sdc" else 5400
        sdev = sata_disk(m, ahci, n, n - 1, model, serial, rate, "6.0 Gbps", model[:16])
        disk = m.block(sdev + "/block/" + name, name, 8, minor, 3907029168)
        part = m.block(disk + "/" + name + "1", name + "1", 8, minor + 1, 3907027120,
                       partition=1, start=2048)
        props = ata_props(model, serial, rate, "pci-0000:00:17.0-ata-%d.0" % n) + [
            ("ID_PART_TABLE_TYPE", "dos"), ("ID_PART_TABLE_UUID", "c0a8%04x" % minor)]
        m.udev(8, minor, props)
        if name == "sdc":
            # mdadm 0.90 superblock at the end of the partition; the array's
            # UUID as blkid writes it for 0.90 (its four words).
            member = fs_props("linux_raid_member", "a1b2c3d4-e5f6-0718-293a-4b5c6d7e8f90", "0.90.0", "raid")
        else:
            member = fs_props("linux_raid_member", array_uuid, "1.2", "raid",
                              [("ID_FS_UUID_SUB", "%d1d2e3f4-a5b6-c7d8-e9f0-a1b2c3d4e5f6" % n),
                               ("ID_FS_LABEL", "nas:0")])
            members.append(part)
        m.udev(8, minor + 1, props + member
               + part_entry("dos", "0x83", 1, 2048, 3907027120, "8:%d" % minor))
    md = m.block("sys/devices/virtual/block/md0", "md0", 9, 0, 3906762752,
                 extra={"md/level": "raid1\n", "md/raid_disks": "2\n", "md/array_state": "clean\n",
                        "md/metadata_version": "1.2\n"})
    for part in members:
        m.holder(part, md)
    m.udev(9, 0, [("MD_LEVEL", "raid1"), ("MD_DEVICES", "2"), ("MD_METADATA", "1.2"),
                  ("MD_UUID", "3b9c1d2e:4f5a6b7c:8d9e0f1a:2b3c4d5e"), ("MD_DEVNAME", "0"),
                  ("MD_NAME", "nas:0")] + fs_props("ext4", "6a7b8c9d-0e1f-4a2b-9c3d-4e5f6a7b8c9d", "1.0"),
           ["md/0", "disk/by-id/md-name-nas:0"])
    m.mountinfo(["26 1 9:0 / / rw,relatime shared:1 - ext4 /dev/md0 rw"] + BASE_MOUNTS)
    return m


# --- LUKS with LVM on it: two levels of stacking ----------------------------

def luks_lvm():
    m = Machine("luks-lvm", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "sysfs-ata, device-mapper's dm/ directory and slaves/ links (a crypt target on a "
                "partition, two linear targets on it) and the entries systemd 252, cryptsetup's "
                "and lvm2's rules write")
    ahci = "sys/devices/pci0000:00/0000:00:17.0"
    m.files(ahci, {"vendor": "0x8086\n", "device": "0x9dd3\n",
                   "modalias": "pci:v00008086d00009DD3sv000017AAsd00002292bc01sc06i01\n"})
    model, serial = "Samsung SSD 860 EVO 1TB", "S3Z9NB0K654321B"
    sdev = sata_disk(m, ahci, 1, 0, model, serial, 1, "6.0 Gbps", "Samsung SSD 860")
    sda = m.block(sdev + "/block/sda", "sda", 8, 0, 1953525168, rotational=0)
    m.block(sda + "/sda1", "sda1", 8, 1, 1048576, partition=1, start=2048)
    m.block(sda + "/sda2", "sda2", 8, 2, 2097152, partition=2, start=1050624)
    sda3 = m.block(sda + "/sda3", "sda3", 8, 3, 1950375936, partition=3, start=3147776)
    props = ata_props(model, serial, 0, "pci-0000:00:17.0-ata-1.0") + [
        ("ID_PART_TABLE_TYPE", "gpt"), ("ID_PART_TABLE_UUID", "9e8d7c6b-5a49-4382-a1b0-c9d8e7f6a5b4")]
    m.udev(8, 0, props)
    m.udev(8, 1, props + fs_props("vfat", "1A2B-3C4D", "FAT32")
           + part_entry("gpt", GPT_ESP, 1, 2048, 1048576, "8:0"))
    m.udev(8, 2, props + fs_props("ext4", "2b3c4d5e-6f70-4182-93a4-b5c6d7e8f901", "1.0")
           + part_entry("gpt", GPT_LINUX, 2, 1050624, 2097152, "8:0"))
    luks_uuid = "4c5d6e7f-8091-4a2b-bc3d-4e5f60718293"
    m.udev(8, 3, props + fs_props("crypto_LUKS", luks_uuid, "2", "crypto")
           + part_entry("gpt", GPT_LINUX, 3, 3147776, 1950375936, "8:0"))
    crypt = m.block("sys/devices/virtual/block/dm-0", "dm-0", 253, 0, 1950343168, rotational=0,
                    extra={"dm/name": "luks-%s\n" % luks_uuid,
                           "dm/uuid": "CRYPT-LUKS2-%s-luks-%s\n" % (luks_uuid.replace("-", ""), luks_uuid),
                           "dm/suspended": "0\n"})
    m.holder(sda3, crypt)
    pv_uuid = "aB3dE5-fG7h-I9jK-lM1n-O3pQ-rS5t-U7vW9x"
    m.udev(253, 0, [("DM_UDEV_RULES_VSN", "2"), ("DM_NAME", "luks-" + luks_uuid),
                    ("DM_UUID", "CRYPT-LUKS2-%s-luks-%s" % (luks_uuid.replace("-", ""), luks_uuid)),
                    ("DM_SUSPENDED", "0")] + fs_props("LVM2_member", pv_uuid, "LVM2 001", "raid"),
           ["mapper/luks-" + luks_uuid])
    for minor, lv, size, fs in [(1, "root", 1887436800, ("ext4", "5e6f7081-92a3-4b4c-8d5e-6f708192a3b4", "1.0")),
                                (2, "swap", 62906368, ("swap", "6f708192-a3b4-4c5d-9e6f-708192a3b4c5", "1"))]:
        lvdev = m.block("sys/devices/virtual/block/dm-%d" % minor, "dm-%d" % minor, 253, minor, size,
                        rotational=0,
                        extra={"dm/name": "vg0-%s\n" % lv,
                               "dm/uuid": "LVM-Qw3rTy5uIo7pAs9dFg1hJk3lZx5cVb7n%s\n" % ("Mm%d" % minor),
                               "dm/suspended": "0\n"})
        m.holder(crypt, lvdev)
        m.udev(253, minor, [("DM_UDEV_RULES_VSN", "2"), ("DM_NAME", "vg0-" + lv), ("DM_VG_NAME", "vg0"),
                            ("DM_LV_NAME", lv)]
               + fs_props(fs[0], fs[1], fs[2], "other" if fs[0] == "swap" else "filesystem"),
               ["mapper/vg0-" + lv])
    m.mountinfo(["26 1 253:1 / / rw,relatime shared:1 - ext4 /dev/mapper/vg0-root rw"] + BASE_MOUNTS + [
        "50 26 8:2 / /boot rw,relatime shared:31 - ext4 /dev/sda2 rw",
        "52 50 8:1 / /boot/efi rw,relatime shared:33 - vfat /dev/sda1 rw,fmask=0077,dmask=0077"])
    return m


# --- dm-multipath over two SAS paths to one LUN -----------------------------

def sas_multipath():
    m = Machine("sas-multipath", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the SCSI transport classes of a SAS HBA (scsi_transport_sas: two ports, an end "
                "device each), a dual-controller array's LUN seen once on each, device-mapper's "
                "multipath map with both paths in its slaves/, and the entries systemd 252's "
                "scsi_id and multipath-tools' rules write (paths claimed as mpath_member, their "
                "partitions removed, the map's partition mapped by kpartx)")
    hba = "sys/devices/pci0000:00/0000:00:03.0/0000:04:00.0"
    m.files(hba, {"vendor": "0x1000\n", "device": "0x00ac\n",
                  "modalias": "pci:v00001000d000000ACsv00001590sd000000E2bc01sc07i00\n"})
    wwn = "600c0ff000da3d9a1e6c2f6201000000"
    paths = []
    for index, (name, minor) in enumerate([("sda", 0), ("sdb", 16)]):
        sdev = "%s/host0/port-0:%d/end_device-0:%d/target0:0:%d/0:0:%d:1" % (hba, index, index, index, index)
        m.files(sdev, {"vendor": "HPE     \n", "model": "MSA 2050 SAS    \n", "rev": "V270\n",
                       "type": "0\n", "scsi_level": "7\n",
                       "vpd_pg80": vpd(0x80, b"00c0ff3d9a1e00006c2f620101000000"),
                       "vpd_pgb1": vpd(0xB1, bytes([0x00, 0x01]) + bytes(58))})
        disk = m.block(sdev + "/block/" + name, name, 8, minor, 3906250000, rotational=0)
        paths.append(disk)
        m.udev(8, minor, [("ID_SCSI", "1"), ("ID_VENDOR", "HPE"), ("ID_VENDOR_ENC", "HPE\\x20\\x20\\x20\\x20\\x20"),
                          ("ID_MODEL", "MSA_2050_SAS"), ("ID_MODEL_ENC", "MSA\\x202050\\x20SAS\\x20\\x20\\x20\\x20"),
                          ("ID_REVISION", "V270"), ("ID_TYPE", "disk"), ("ID_SERIAL", "3" + wwn),
                          ("ID_SERIAL_SHORT", wwn), ("ID_WWN", "0x600c0ff000da3d9a"),
                          ("ID_WWN_VENDOR_EXTENSION", "0x1e6c2f6201000000"),
                          ("ID_WWN_WITH_EXTENSION", "0x" + wwn),
                          ("ID_SCSI_SERIAL", "00c0ff3d9a1e00006c2f620101000000"), ("ID_BUS", "scsi"),
                          ("ID_PATH", "pci-0000:04:00.0-sas-phy%d-lun-1" % (index * 4)),
                          ("DM_MULTIPATH_DEVICE_PATH", "1"), ("ID_FS_TYPE", "mpath_member"),
                          ("SYSTEMD_READY", "0")])
    mpath = m.block("sys/devices/virtual/block/dm-0", "dm-0", 253, 0, 3906250000, rotational=0,
                    extra={"dm/name": "mpatha\n", "dm/uuid": "mpath-3%s\n" % wwn, "dm/suspended": "0\n"})
    for path in paths:
        m.holder(path, mpath)
    m.udev(253, 0, [("DM_UDEV_RULES_VSN", "2"), ("DM_NAME", "mpatha"), ("DM_UUID", "mpath-3" + wwn),
                    ("DM_SUSPENDED", "0"), ("MPATH_SBIN_PATH", "/sbin"), ("ID_PART_TABLE_TYPE", "gpt"),
                    ("ID_PART_TABLE_UUID", "7b8c9d0e-1f2a-4b3c-8d4e-5f6a7b8c9d0e")],
           ["mapper/mpatha", "disk/by-id/dm-uuid-mpath-3" + wwn])
    part = m.block("sys/devices/virtual/block/dm-1", "dm-1", 253, 1, 3906244608, rotational=0,
                   extra={"dm/name": "mpatha1\n", "dm/uuid": "part1-mpath-3%s\n" % wwn,
                          "dm/suspended": "0\n"})
    m.holder(mpath, part)
    m.udev(253, 1, [("DM_UDEV_RULES_VSN", "2"), ("DM_NAME", "mpatha1"), ("DM_UUID", "part1-mpath-3" + wwn),
                    ("DM_SUSPENDED", "0")] + fs_props("xfs", "8c9d0e1f-2a3b-4c4d-9e5f-6a7b8c9d0e1f")
           + part_entry("gpt", GPT_LINUX, 1, 2048, 3906244608, "253:0"), ["mapper/mpatha1"])
    m.mountinfo(["26 1 0:30 / / rw,relatime shared:1 - overlay overlay rw"] + BASE_MOUNTS +
                ["60 26 253:1 / /srv/data rw,relatime shared:40 - xfs /dev/mapper/mpatha1 rw,attr2,inode64"])
    return m


# --- NVMe native multipath: one namespace over two controllers --------------

def nvme_multipath():
    m = Machine("nvme-multipath", "Built by generate.py from Documentation/ABI/testing/sysfs-block "
                "(hidden), the NVMe core's subsystem, controller and namespace attributes with "
                "native multipath (drivers/nvme/host/multipath.c: the head namespace below the "
                "subsystem, a hidden per-path node below each controller) on a dual-port drive, "
                "and the entries systemd 252 writes (none for the hidden nodes)")
    subsys = "sys/devices/virtual/nvme-subsystem/nvme-subsys0"
    m.files(subsys, {"model": "KCM61VUL1T60".ljust(40) + "\n", "serial": "X9E0A01BT8AB".ljust(20) + "\n",
                     "firmware_rev": "0107\n", "iopolicy": "numa\n", "subsystype": "nvm\n",
                     "subsysnqn": "nqn.2019-10.com.kioxia:KCM61VUL1T60:X9E0A01BT8AB\n"})
    modalias = "pci:v00001E0Fd00000007sv00001E0Fsd00000001bc01sc08i02"
    m.hwdb(modalias, [("ID_VENDOR_FROM_DATABASE", "KIOXIA Corporation"),
                      ("ID_MODEL_FROM_DATABASE", "NVMe SSD Controller CM6")])
    for index, slot in enumerate(["0000:00:01.1/0000:01:00.0", "0000:00:01.2/0000:02:00.0"]):
        pci = "sys/devices/pci0000:00/" + slot
        m.files(pci, {"vendor": "0x1e0f\n", "device": "0x0007\n", "modalias": modalias + "\n"})
        ctrl = "%s/nvme/nvme%d" % (pci, index)
        m.link(ctrl + "/device", pci)  # a class device's link to its parent
        m.files(ctrl, {"model": "KCM61VUL1T60".ljust(40) + "\n", "serial": "X9E0A01BT8AB".ljust(20) + "\n",
                       "firmware_rev": "0107\n", "transport": "pcie\n", "cntrltype": "io\n",
                       "state": "live\n", "cntlid": "%d\n" % (index + 1)})
        m.link(subsys + "/nvme%d" % index, ctrl)
        path = m.block("%s/nvme0c%dn1" % (ctrl, index), "nvme0c%dn1" % index, 259, 2 + index,
                       3125627568, rotational=0,
                       extra={"hidden": "1\n", "ana_state": "optimized\n", "nsid": "1\n"})
        m.link(path + "/device", ctrl)
    head = m.block(subsys + "/nvme0n1", "nvme0n1", 259, 0, 3125627568, rotational=0,
                   extra={"wwid": "eui.00000000000000008ce38e0400a1b2c3\n", "nsid": "1\n"})
    m.link(head + "/device", subsys)
    m.block(head + "/nvme0n1p1", "nvme0n1p1", 259, 1, 3125625520, partition=1, start=2048)
    disk = [("ID_SERIAL_SHORT", "X9E0A01BT8AB"), ("ID_WWN", "eui.00000000000000008ce38e0400a1b2c3"),
            ("ID_MODEL", "KCM61VUL1T60"), ("ID_SERIAL", "KCM61VUL1T60_X9E0A01BT8AB"),
            ("ID_PART_TABLE_TYPE", "gpt"), ("ID_PART_TABLE_UUID", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0")]
    m.udev(259, 0, disk, ["disk/by-id/nvme-KCM61VUL1T60_X9E0A01BT8AB"])
    m.udev(259, 1, disk + fs_props("xfs", "9d0e1f2a-3b4c-4d5e-8f6a-7b8c9d0e1f2a")
           + part_entry("gpt", GPT_LINUX, 1, 2048, 3125625520, "259:0"))
    m.mountinfo(["26 1 0:30 / / rw,relatime shared:1 - overlay overlay rw"] + BASE_MOUNTS +
                ["61 26 259:1 / /var/lib/data rw,relatime shared:41 - xfs /dev/nvme0n1p1 rw"])
    return m


# --- an iSCSI LUN from a Linux target, next to a virtio boot disk ------------

def iscsi_disk():
    m = Machine("iscsi-disk", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "the iSCSI transport class (scsi_transport_iscsi: the software initiator's host "
                "and session under platform/), a LUN of the kernel's own target (LIO: its vendor, "
                "VPD serial and rotation rate pages) and the entries systemd 252's scsi_id and "
                "60-persistent-storage rules write")
    blk = "sys/devices/pci0000:00/0000:00:04.0"
    m.files(blk, {"vendor": "0x1af4\n", "device": "0x1001\n",
                  "modalias": "pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00\n"})
    m.hwdb("pci:v00001AF4d00001001sv00001AF4sd00000002bc01sc00i00",
           [("ID_VENDOR_FROM_DATABASE", "Red Hat, Inc.")])
    vda = m.block(blk + "/virtio1/block/vda", "vda", 254, 0, 41943040)
    m.block(vda + "/vda1", "vda1", 254, 1, 41940992, partition=1, start=2048)
    vda_props = [("ID_PATH", "pci-0000:00:04.0"), ("ID_PART_TABLE_TYPE", "dos"),
                 ("ID_PART_TABLE_UUID", "3c2b1a09")]
    m.udev(254, 0, vda_props)
    m.udev(254, 1, vda_props + fs_props("ext4", "a0b1c2d3-e4f5-4617-8829-3a4b5c6d7e8f", "1.0")
           + part_entry("dos", "0x83", 1, 2048, 41940992, "254:0"))

    target = "iqn.2003-01.org.linux-iscsi.storage.x8664:sn.5e0c3a1f2b4d"
    session = "sys/devices/platform/host2/session1"
    m.files(session + "/iscsi_session/session1", {"targetname": target + "\n", "tpgt": "1\n",
                                                  "state": "LOGGED_IN\n"})
    m.files(session + "/connection1:0/iscsi_connection/connection1:0",
            {"persistent_address": "192.0.2.10\n", "persistent_port": "3260\n"})
    sdev = session + "/target2:0:0/2:0:0:0"
    unit_serial = "a3c5e7f9-1b2d-4f60-8a9b-0c1d2e3f4a5b"
    m.files(sdev, {"vendor": "LIO-ORG \n", "model": "data0           \n", "rev": "4.0 \n",
                   "type": "0\n", "scsi_level": "7\n",
                   "vpd_pg80": vpd(0x80, unit_serial.encode()),
                   "vpd_pgb1": vpd(0xB1, bytes([0x00, 0x01]) + bytes(58))})
    m.block(sdev + "/block/sda", "sda", 8, 0, 419430400, rotational=0)
    m.udev(8, 0, [("ID_SCSI", "1"), ("ID_VENDOR", "LIO-ORG"), ("ID_VENDOR_ENC", "LIO-ORG\\x20"),
                  ("ID_MODEL", "data0"), ("ID_MODEL_ENC", "data0\\x20\\x20\\x20\\x20\\x20\\x20\\x20\\x20\\x20\\x20\\x20"),
                  ("ID_REVISION", "4.0"), ("ID_TYPE", "disk"),
                  ("ID_SERIAL", "36001405a3c5e7f91b2d4f608a9b0c1d2"),
                  ("ID_SERIAL_SHORT", "6001405a3c5e7f91b2d4f608a9b0c1d2"),
                  ("ID_WWN", "0x6001405a3c5e7f91"), ("ID_WWN_VENDOR_EXTENSION", "0xb2d4f608a9b0c1d2"),
                  ("ID_WWN_WITH_EXTENSION", "0x6001405a3c5e7f91b2d4f608a9b0c1d2"),
                  ("ID_SCSI_SERIAL", unit_serial), ("ID_BUS", "scsi"),
                  ("ID_PATH", "ip-192.0.2.10:3260-iscsi-%s-lun-0" % target)]
           + fs_props("ext4", "b1c2d3e4-f5a6-4718-9293-a4b5c6d7e8f9", "1.0"),
           ["disk/by-path/ip-192.0.2.10:3260-iscsi-%s-lun-0" % target])
    m.mountinfo(["26 1 254:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw"] + BASE_MOUNTS +
                ["62 26 8:0 / /mnt/iscsi rw,relatime shared:42 - ext4 /dev/sda rw"])
    return m


# --- a KVM guest's virtio-scsi controller: an emulated disk, a SATA SSD handed
# through whole, an emulated DVD drive -----------------------------------------

def virtio_scsi():
    m = Machine("virtio-scsi", "Built by generate.py from Documentation/ABI/testing/sysfs-block, "
                "a virtio-scsi host (drivers/scsi/virtio_scsi.c) with QEMU's emulated disk "
                "(scsi-hd), a host's SATA SSD handed to the guest whole (scsi-block: the drive's "
                "own ATA identity through SCSI-to-ATA translation) and an emulated DVD drive "
                "(scsi-cd), and the entries systemd 252's scsi_id, ata_id and "
                "60-persistent-storage rules write")
    pci = "sys/devices/pci0000:00/0000:00:05.0"
    m.files(pci, {"vendor": "0x1af4\n", "device": "0x1048\n",
                  "modalias": "pci:v00001AF4d00001048sv00001AF4sd00001100bc01sc00i00\n"})
    m.files(pci + "/virtio2", {"vendor": "0x1af4\n", "device": "0x0008\n",
                               "modalias": "virtio:d00000008v00001AF4\n"})
    host = pci + "/virtio2/host0"

    hd = host + "/target0:0:0/0:0:0:0"
    m.files(hd, {"vendor": "QEMU    \n", "model": "QEMU HARDDISK   \n", "rev": "2.5+\n", "type": "0\n",
                 "scsi_level": "6\n", "vpd_pg80": vpd(0x80, b"root-disk")})
    sda = m.block(hd + "/block/sda", "sda", 8, 0, 67108864)
    m.block(sda + "/sda1", "sda1", 8, 1, 67106816, partition=1, start=2048)
    sda_props = [("ID_SCSI", "1"), ("ID_VENDOR", "QEMU"), ("ID_VENDOR_ENC", "QEMU\\x20\\x20\\x20\\x20"),
                 ("ID_MODEL", "QEMU_HARDDISK"), ("ID_MODEL_ENC", "QEMU\\x20HARDDISK\\x20\\x20\\x20"),
                 ("ID_REVISION", "2.5+"), ("ID_TYPE", "disk"), ("ID_SERIAL", "0QEMU_QEMU_HARDDISK_root-disk"),
                 ("ID_SERIAL_SHORT", "root-disk"), ("ID_SCSI_SERIAL", "root-disk"), ("ID_BUS", "scsi"),
                 ("ID_PATH", "pci-0000:00:05.0-scsi-0:0:0:0"), ("ID_PART_TABLE_TYPE", "dos"),
                 ("ID_PART_TABLE_UUID", "5d4c3b2a")]
    m.udev(8, 0, sda_props)
    m.udev(8, 1, sda_props + fs_props("ext4", "c2d3e4f5-a6b7-4829-a3b4-c5d6e7f8a9b0", "1.0")
           + part_entry("dos", "0x83", 1, 2048, 67106816, "8:0"))

    # The SSD answers INQUIRY with vendor "ATA", so udev runs ata_id on it:
    # ID_BUS=ata, ID_ATA_SATA=1, but no libata port or link below the guest.
    ssd = host + "/target0:0:1/0:0:1:0"
    model, serial = "Samsung SSD 870 EVO 1TB", "S6PTNM0T123456X"
    m.files(ssd, {"vendor": "ATA     \n", "model": "Samsung SSD 870 \n", "rev": "2B6Q\n", "type": "0\n",
                  "scsi_level": "6\n", "vpd_pg80": vpd(0x80, serial.rjust(20).encode()),
                  "vpd_pgb1": vpd(0xB1, bytes([0x00, 0x01]) + bytes(58))})
    m.block(ssd + "/block/sdb", "sdb", 8, 16, 1953525168, rotational=0)
    m.udev(8, 16, ata_props(model, serial, 0, "pci-0000:00:05.0-scsi-0:0:1:0")
           + fs_props("xfs", "d3e4f5a6-b7c8-4930-b4c5-d6e7f8a9b0c1"))

    cd = host + "/target0:0:2/0:0:2:0"
    m.files(cd, {"vendor": "QEMU    \n", "model": "QEMU CD-ROM     \n", "rev": "2.5+\n", "type": "5\n",
                 "scsi_level": "6\n"})
    m.block(cd + "/block/sr0", "sr0", 11, 0, 0, logical=2048, rotational=1, removable=1,
            extra={"events": "media_change eject_request\n"})
    m.udev(11, 0, [("ID_SCSI", "1"), ("ID_VENDOR", "QEMU"), ("ID_VENDOR_ENC", "QEMU\\x20\\x20\\x20\\x20"),
                   ("ID_MODEL", "QEMU_CD-ROM"), ("ID_MODEL_ENC", "QEMU\\x20CD-ROM\\x20\\x20\\x20\\x20\\x20"),
                   ("ID_REVISION", "2.5+"), ("ID_TYPE", "cd"), ("ID_SERIAL", "QEMU_QEMU_CD-ROM_drive-scsi0-0-0-2"),
                   ("ID_BUS", "scsi"), ("ID_PATH", "pci-0000:00:05.0-scsi-0:0:2:0"), ("ID_CDROM", "1")],
           ["cdrom"])
    m.mountinfo(["26 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw"] + BASE_MOUNTS +
                ["63 26 8:16 / /var/lib/vm-data rw,relatime shared:43 - xfs /dev/sdb rw"])
    return m


# --- entries of sys/block that name nothing: a dangling link, a device going
# away ---------------------------------------------------------------------

def dangling_block_entry():
    m = Machine("dangling-block-entry", "Built by generate.py from Documentation/ABI/testing/"
                "sysfs-block and sysfs-ata: one SATA disk, a sys/block link whose device directory "
                "is gone (the link read while the disk was being removed), and a disk caught while "
                "the kernel takes it away (its directory left, empty: kernfs removes what a "
                "directory holds before the directory); no udev database")
    ahci = "sys/devices/pci0000:00/0000:00:17.0"
    m.files(ahci, {"vendor": "0x8086\n", "device": "0xa352\n"})
    sdev = sata_disk(m, ahci, 1, 0, "INTEL SSDSC2KB480G8", "PHYF812345AB480BGN", 1, "6.0 Gbps",
                     "INTEL SSDSC2KB48")
    sda = m.block(sdev + "/block/sda", "sda", 8, 0, 937703088, rotational=0)
    m.block(sda + "/sda1", "sda1", 8, 1, 937701040, partition=1, start=2048)
    gone = "sys/devices/pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdb"
    m.link("sys/block/sdb", gone)
    m.link("sys/class/block/sdb", gone)
    leaving = "sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdc"
    m.dir(leaving)  # its attributes and holders/, slaves/ already removed
    m.link("sys/block/sdc", leaving)
    m.link("sys/class/block/sdc", leaving)
    m.mountinfo(["26 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw"] + BASE_MOUNTS)
    return m


MACHINES = [desktop_ahci, nvme_luks_btrfs, sas_md_lvm, usb_stick_sd_card, vm_virtio, xen_pv,
            emmc_boot_partitions, multi_device_fs, intel_vmd, md_raid1_plain_partitions, luks_lvm,
            sas_multipath, nvme_multipath, iscsi_disk, virtio_scsi, dangling_block_entry]


def main(args):
    out_dir = HERE
    if args[:1] == ["--out"] and len(args) >= 2:
        out_dir, args = args[1], args[2:]
    for build in MACHINES:
        machine = build()
        if not args or machine.name in args:
            machine.write(out_dir)
            print("wrote", os.path.join(out_dir, machine.name, "capture.tar.gz"))


if __name__ == "__main__":
    main(sys.argv[1:])
