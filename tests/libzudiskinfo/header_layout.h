// SPDX-License-Identifier: MIT
/*
 * The binary layout of libzudiskinfo.h on x86-64, as compile-time assertions
 * shared by the C99 and the C++17 translation unit.
 */
#include <stddef.h>

#include "libzudiskinfo.h"

#ifdef __cplusplus
#include <type_traits>
#define LAYOUT_ASSERT(condition, tag) static_assert(condition, #tag)
// The standard leaves the underlying type of a plain enum to the compiler, so the type trait asks
// for it. The C form below does not carry over: in C++ a cast of -1 to such an enum may be out of
// its range, which is no constant expression.
#define ENUM_IS_UNSIGNED(E) std::is_unsigned<std::underlying_type<E>::type>::value
#else
/* C99 has no _Static_assert: a negative array size stops the compile. */
#define LAYOUT_ASSERT(condition, tag) typedef char layout_assert_##tag[(condition) ? 1 : -1]
// With an unsigned type of 4 bytes the cast wraps -1 to 4294967295, which is above 0; with a
// signed one it stays -1 and the condition is false.
#define ENUM_IS_UNSIGNED(E) ((E)-1 > 0)
#endif

// The last field starts at 100 and takes 4 bytes, which gives 104, a multiple of 8, so no padding
// follows it. A tag must be used once only, since C99 refuses a second typedef of the same name.
LAYOUT_ASSERT(sizeof(zuv_diskinfo) == 104, record_size);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, name) == 0, name);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, vendor) == 8, vendor);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, model) == 16, model);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, serial) == 24, serial);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, disk_type) == 32, disk_type);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, inter_type) == 36, inter_type);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, rpm) == 40, rpm);
// The 4 bytes of rpm end at 44, and an 8-byte field must start at a multiple of 8, so bytes 44 to
// 47 are padding.
LAYOUT_ASSERT(offsetof(zuv_diskinfo, sectors_num) == 48, sectors_num);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, sector_size) == 56, sector_size);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, total_size_MiB) == 60, total_size_MiB);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, partition_nums) == 64, partition_nums);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, uuid) == 72, uuid);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, mounted) == 80, mounted);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, mount_path) == 88, mount_path);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, format) == 96, format);
LAYOUT_ASSERT(offsetof(zuv_diskinfo, part_type) == 100, part_type);

/* The field types, by size (the strings are pointers to non-const char). */
LAYOUT_ASSERT(sizeof(((zuv_diskinfo *)0)->rpm) == 4, rpm_size);
LAYOUT_ASSERT(sizeof(((zuv_diskinfo *)0)->sectors_num) == 8, sectors_num_size);
LAYOUT_ASSERT(sizeof(((zuv_diskinfo *)0)->total_size_MiB) == 4, total_size_size);
// The offsets alone would miss a change here: from 80 a field of 1, 2 or 4 bytes leaves mount_path
// at 88. The null pointer is never followed, as sizeof does not evaluate its operand.
LAYOUT_ASSERT(sizeof(((zuv_diskinfo *)0)->mounted) == 2, mounted_size);

// A negative enumerator would turn the type signed, and an option such as -fshort-enums would
// shrink it; either one changes how callers read the field.
LAYOUT_ASSERT(sizeof(zuv_disk_type) == 4 && ENUM_IS_UNSIGNED(zuv_disk_type), disk_type_repr);
LAYOUT_ASSERT(sizeof(zuv_disk_interface_type) == 4 && ENUM_IS_UNSIGNED(zuv_disk_interface_type), interface_type_repr);
LAYOUT_ASSERT(sizeof(zuv_disk_format) == 4 && ENUM_IS_UNSIGNED(zuv_disk_format), format_repr);
LAYOUT_ASSERT(sizeof(zuv_disk_partition_type) == 4 && ENUM_IS_UNSIGNED(zuv_disk_partition_type), partition_type_repr);

// Compiled callers hold these numbers, not the names, so a new enumerator may not shift the old
// ones: one put before DISK_TYPE_HHD would turn 2 into 3.
LAYOUT_ASSERT(DISK_TYPE_HDD == 0 && DISK_TYPE_SSD == 1 && DISK_TYPE_HHD == 2 && DISK_TYPE_FLASH == 3 && DISK_TYPE_NONE == 4,
              disk_type_values);
LAYOUT_ASSERT(DISK_INTERFACE_SATA == 0 && DISK_INTERFACE_SATA2 == 1 && DISK_INTERFACE_SATA3 == 2 &&
                  DISK_INTERFACE_mSATA == 3 && DISK_INTERFACE_SAS == 4 && DISK_INTERFACE_M2 == 5 &&
                  DISK_INTERFACE_NVMe == 6 && DISK_INTERFACE_PCIE == 7 && DISK_INTERFACE_NONE == 8,
              interface_type_values);
LAYOUT_ASSERT(DISK_FMT_UNKNOW == 0 && DISK_FMT_FAT16 == 1 && DISK_FMT_FAT32 == 2 && DISK_FMT_VFAT == 3 &&
                  DISK_FMT_NTFS == 4 && DISK_FMT_EXT2 == 5 && DISK_FMT_EXT3 == 6 && DISK_FMT_EXT4 == 7 && DISK_FMT_NONE == 8,
              format_values);
LAYOUT_ASSERT(DISK_PART_DISK == 0 && DISK_PART_MASTER == 1 && DISK_PART_EXT == 2 && DISK_PART_LOGIC == 3 &&
                  DISK_PART_RAID == 4 && DISK_PART_UNKNOW == 5,
              partition_type_values);

/* The tags and the four functions with the declared types. */
typedef struct _zuv_diskinfo layout_record_tag;
// Standard C and C++ do not let an enum tag be named before the enum is defined, so a renamed tag
// stops the compile.
typedef enum _zuv_disk_type layout_disk_type_tag;
typedef enum _zuv_disk_interface_type layout_interface_type_tag;
typedef enum _zuv_disk_format layout_format_tag;
typedef enum _zuv_disk_partition_type layout_partition_type_tag;
// The extern matters in C++, where a const object at namespace scope is otherwise local to its
// translation unit. header_cxx17.cpp defines the four from the library's functions, and a changed
// parameter or return type fails there.
extern char **(*const layout_get_disklist)(void);
extern void (*const layout_free_disklist)(char **);
extern zuv_diskinfo *(*const layout_get_diskinfo)(const char *);
extern void (*const layout_free_diskinfo)(zuv_diskinfo *);
