/* SPDX-License-Identifier: MIT */
/*
 * A stand-in libzudiskinfo for testing the programs: same SONAME and the same
 * four functions, answering from a script and logging every call.
 *
 * ZU_STANDIN_SCRIPT names the script, one "key=value" per line; in a value,
 * \xHH stands for the byte HH and \\ for a backslash:
 *   list_errno=N     zuv_get_disklist fails: NULL with errno N
 *   disk=NAME        a list entry (NAME may be empty); the record lines that
 *                    follow describe what zuv_get_diskinfo gives for it
 *   part=NAME        not in the list: what zuv_get_diskinfo gives for the
 *                    name NAME (a partition's), described by the lines that
 *                    follow
 *   record=null      no record for this entry; errno=N sets errno then
 *   name=, vendor=, model=, serial=, uuid=, mount_path=
 *                    record strings; all but the name stay NULL unless given
 *                    (an empty value is "")
 *   sectors=, sector_size=, size_mib=, partitions=, rpm=, mounted=,
 *   disk_type=, inter_type=, format=, part_type=   record numbers (the
 *                    enumerations as numbers, NONE and UNKNOW unless given)
 * ZU_STANDIN_LOG names the log, appended one line per call:
 *   get_disklist -> N names | get_disklist -> NULL
 *   get_diskinfo I -> record | get_diskinfo I -> NULL   (I: list index of
 *                    the name pointer; for a name of a part= entry, "part"
 *                    and the name; "foreign" for any other)
 *   free_diskinfo I | free_diskinfo part NAME | free_diskinfo NULL
 *   free_disklist | free_disklist NULL
 *
 * Released memory is never given back: it is overwritten with 0xA5 (and, under
 * AddressSanitizer, poisoned), so a use after release shows in the output or
 * aborts. A second release or a pointer the stand-in never handed out is
 * logged and aborts the process.
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "libzudiskinfo.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(STANDIN_ASAN)
#include <sanitizer/asan_interface.h>
#define POISON_REGION(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define POISON_REGION(p, n) ((void)(p), (void)(n))
#endif

#define MAX_DISKS 1024
#define MAX_RECORDS 4096
#define POISON_BYTE 0xA5

struct script_disk {
    char *list_name;
    int no_record;
    int record_errno;
    zuv_diskinfo record; /* the template; strings are copied per request */
};

static struct {
    int loaded;
    int list_errno; /* nonzero: the list call fails */
    size_t disk_count;
    struct script_disk disks[MAX_DISKS];
    size_t part_count;
    struct script_disk parts[MAX_DISKS];
} script;

/* What has been handed out, to tell live, released and foreign pointers apart. */
static char **live_list;
static size_t live_list_count;
static int list_released;
static struct handed_record {
    zuv_diskinfo *record;
    size_t index;
    const char *part; /* the part= entry's name, NULL for a list entry */
    int released;
} records[MAX_RECORDS];
static size_t record_count;

__attribute__((format(printf, 1, 2))) static void log_line(const char *format, ...)
{
    const char *path = getenv("ZU_STANDIN_LOG");
    char line[256];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0 || (size_t)length >= sizeof line - 1)
        length = (int)strlen(line);
    line[length++] = '\n';
    if (path == NULL)
        return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t written = write(fd, line, (size_t)length);
    (void)written;
    close(fd);
}

__attribute__((format(printf, 1, 2))) static void fail(const char *format, ...)
{
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    log_line("FAULT %s", message);
    fprintf(stderr, "libzudiskinfo stand-in: %s\n", message);
    abort();
}

/* Every allocation stays reachable from here, so the leak checker does not
 * count released memory, whose own pointers are overwritten, as leaked. */
static void *kept[7 * MAX_RECORDS + 15 * MAX_DISKS + 1];
static size_t kept_count;

static void *allocate(size_t size)
{
    void *memory = calloc(1, size);
    if (memory == NULL || kept_count == sizeof kept / sizeof kept[0])
        fail("out of memory");
    kept[kept_count++] = memory;
    return memory;
}

static char *copy_string(const char *text)
{
    if (text == NULL)
        return NULL;
    size_t size = strlen(text) + 1;
    char *copy = allocate(size);
    memcpy(copy, text, size);
    return copy;
}

/* Overwrites a released string but keeps its terminator, so a stray read
 * prints visible garbage rather than running off the end. */
static void poison_string(char *text)
{
    if (text == NULL)
        return;
    size_t length = strlen(text);
    memset(text, POISON_BYTE, length);
    POISON_REGION(text, length + 1);
}

/* A value with \xHH and \\ decoded, in place. */
static void decode_value(char *value)
{
    char *to = value;
    for (const char *from = value; *from != '\0'; ++from) {
        if (from[0] == '\\' && from[1] == '\\') {
            *to++ = '\\';
            ++from;
        } else if (from[0] == '\\' && from[1] == 'x' && from[2] != '\0' && from[3] != '\0') {
            char hex[3] = {from[2], from[3], '\0'};
            char *end;
            long byte = strtol(hex, &end, 16);
            if (*end != '\0' || byte == 0)
                fail("script: bad escape in \"%s\"", value);
            *to++ = (char)byte;
            from += 3;
        } else {
            *to++ = *from;
        }
    }
    *to = '\0';
}

static uint32_t number(const char *value)
{
    return (uint32_t)strtoul(value, NULL, 10);
}

static void set_field(struct script_disk *disk, const char *key, const char *value)
{
    zuv_diskinfo *r = &disk->record;
    if (strcmp(key, "record") == 0 && strcmp(value, "null") == 0)
        disk->no_record = 1;
    else if (strcmp(key, "errno") == 0)
        disk->record_errno = (int)number(value);
    else if (strcmp(key, "name") == 0)
        r->name = copy_string(value);
    else if (strcmp(key, "vendor") == 0)
        r->vendor = copy_string(value);
    else if (strcmp(key, "model") == 0)
        r->model = copy_string(value);
    else if (strcmp(key, "serial") == 0)
        r->serial = copy_string(value);
    else if (strcmp(key, "uuid") == 0)
        r->uuid = copy_string(value);
    else if (strcmp(key, "mount_path") == 0)
        r->mount_path = copy_string(value);
    else if (strcmp(key, "sectors") == 0)
        r->sectors_num = strtoull(value, NULL, 10);
    else if (strcmp(key, "sector_size") == 0)
        r->sector_size = number(value);
    else if (strcmp(key, "size_mib") == 0)
        r->total_size_MiB = strtof(value, NULL);
    else if (strcmp(key, "partitions") == 0)
        r->partition_nums = number(value);
    else if (strcmp(key, "rpm") == 0)
        r->rpm = number(value);
    else if (strcmp(key, "mounted") == 0)
        r->mounted = (int16_t)strtol(value, NULL, 10);
    else if (strcmp(key, "disk_type") == 0)
        r->disk_type = (zuv_disk_type)number(value);
    else if (strcmp(key, "inter_type") == 0)
        r->inter_type = (zuv_disk_interface_type)number(value);
    else if (strcmp(key, "format") == 0)
        r->format = (zuv_disk_format)number(value);
    else if (strcmp(key, "part_type") == 0)
        r->part_type = (zuv_disk_partition_type)number(value);
    else
        fail("script: unknown key \"%s\"", key);
}

/* A new entry, a list one or a part= one, with the unknown enumerators. */
static struct script_disk *new_entry(struct script_disk *entries, size_t *count, const char *name)
{
    if (*count == MAX_DISKS)
        fail("script: more than %d entries of a kind", MAX_DISKS);
    struct script_disk *entry = &entries[(*count)++];
    entry->list_name = copy_string(name);
    entry->record.name = entry->list_name;
    entry->record.disk_type = DISK_TYPE_NONE;
    entry->record.inter_type = DISK_INTERFACE_NONE;
    entry->record.format = DISK_FMT_NONE;
    entry->record.part_type = DISK_PART_UNKNOW;
    return entry;
}

static void load_script(void)
{
    if (script.loaded)
        return;
    script.loaded = 1;
    const char *path = getenv("ZU_STANDIN_SCRIPT");
    if (path == NULL)
        fail("ZU_STANDIN_SCRIPT is not set");
    FILE *file = fopen(path, "r");
    if (file == NULL)
        fail("cannot open script %s: %s", path, strerror(errno));

    char line[512];
    struct script_disk *current = NULL;
    while (fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char *equals = strchr(line, '=');
        if (equals == NULL)
            fail("script: no '=' in \"%s\"", line);
        *equals = '\0';
        const char *key = line;
        char *value = equals + 1;
        decode_value(value);

        if (strcmp(key, "list_errno") == 0) {
            script.list_errno = atoi(value);
        } else if (strcmp(key, "disk") == 0) {
            current = new_entry(script.disks, &script.disk_count, value);
        } else if (strcmp(key, "part") == 0) {
            current = new_entry(script.parts, &script.part_count, value);
        } else {
            if (current == NULL)
                fail("script: \"%s\" before the first disk", key);
            set_field(current, key, value);
        }
    }
    fclose(file);
}

char **zuv_get_disklist(void)
{
    load_script();
    if (script.list_errno != 0) {
        log_line("get_disklist -> NULL");
        errno = script.list_errno;
        return NULL;
    }
    if (live_list != NULL)
        fail("a second list was asked for");
    live_list = allocate((script.disk_count + 1) * sizeof *live_list);
    for (size_t i = 0; i < script.disk_count; ++i)
        live_list[i] = copy_string(script.disks[i].list_name);
    live_list_count = script.disk_count;
    log_line("get_disklist -> %zu names", live_list_count);
    return live_list;
}

void zuv_free_disklist(char **list)
{
    if (list == NULL) {
        log_line("free_disklist NULL");
        return;
    }
    if (list != live_list)
        fail("free_disklist of a list never handed out");
    if (list_released)
        fail("free_disklist twice");
    list_released = 1;
    log_line("free_disklist");
    for (size_t i = 0; i < live_list_count; ++i)
        poison_string(list[i]);
    memset(list, POISON_BYTE, (live_list_count + 1) * sizeof *list);
    POISON_REGION(list, (live_list_count + 1) * sizeof *list);
}

zuv_diskinfo *zuv_get_diskinfo(const char *name)
{
    size_t index = 0;
    while (!list_released && index < live_list_count && live_list[index] != name)
        ++index;
    const struct script_disk *disk = NULL;
    const char *part = NULL;
    char which[64];
    if (!list_released && index < live_list_count) {
        disk = &script.disks[index];
        snprintf(which, sizeof which, "%zu", index);
    } else {
        for (size_t i = 0; name != NULL && i < script.part_count && disk == NULL; ++i) {
            if (strcmp(script.parts[i].list_name, name) == 0) {
                disk = &script.parts[i];
                part = disk->list_name;
                snprintf(which, sizeof which, "part %s", part);
            }
        }
    }
    if (disk == NULL) {
        log_line("get_diskinfo foreign");
        return NULL;
    }
    if (disk->no_record) {
        log_line("get_diskinfo %s -> NULL", which);
        if (disk->record_errno != 0)
            errno = disk->record_errno;
        return NULL;
    }
    if (record_count == MAX_RECORDS)
        fail("more than %d records asked for", MAX_RECORDS);

    zuv_diskinfo *record = allocate(sizeof *record);
    *record = disk->record;
    record->name = copy_string(disk->record.name);
    record->vendor = copy_string(disk->record.vendor);
    record->model = copy_string(disk->record.model);
    record->serial = copy_string(disk->record.serial);
    record->uuid = copy_string(disk->record.uuid);
    record->mount_path = copy_string(disk->record.mount_path);
    records[record_count].record = record;
    records[record_count].index = index;
    records[record_count].part = part;
    records[record_count].released = 0;
    ++record_count;
    log_line("get_diskinfo %s -> record", which);
    return record;
}

void zuv_free_diskinfo(zuv_diskinfo *info)
{
    if (info == NULL) {
        log_line("free_diskinfo NULL");
        return;
    }
    size_t slot = 0;
    while (slot < record_count && records[slot].record != info)
        ++slot;
    if (slot == record_count)
        fail("free_diskinfo of a record never handed out");
    if (records[slot].released)
        fail("free_diskinfo twice of the record for entry %zu", records[slot].index);
    records[slot].released = 1;
    if (records[slot].part != NULL)
        log_line("free_diskinfo part %s", records[slot].part);
    else
        log_line("free_diskinfo %zu", records[slot].index);
    poison_string(info->name);
    poison_string(info->vendor);
    poison_string(info->model);
    poison_string(info->serial);
    poison_string(info->uuid);
    poison_string(info->mount_path);
    memset(info, POISON_BYTE, sizeof *info);
    POISON_REGION(info, sizeof *info);
}
