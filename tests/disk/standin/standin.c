/* SPDX-License-Identifier: MIT */
/*
 * A stand-in libzudiskinfo for testing the programs: same SONAME and the same
 * four functions, answering from a script and logging every call.
 *
 * ZU_STANDIN_SCRIPT names the script, one "key=value" per line:
 *   list_errno=N     zuv_get_disklist fails: NULL with errno N
 *   disk=NAME        a list entry (NAME may be empty); the record lines that
 *                    follow describe what zuv_get_diskinfo gives for it
 *   record=null      no record for this entry
 *   name=, model=, serial=       record strings; model and serial stay NULL
 *                                unless given (an empty value is "")
 *   sectors=, sector_size=, size_mib=, partitions=   record numbers
 * ZU_STANDIN_LOG names the log, appended one line per call:
 *   get_disklist -> N names | get_disklist -> NULL
 *   get_diskinfo I -> record | get_diskinfo I -> NULL   (I: list index of
 *                    the name pointer; "foreign" when it is not in the list)
 *   free_diskinfo I | free_diskinfo NULL | free_disklist | free_disklist NULL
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
    zuv_diskinfo record; /* the template; strings are copied per request */
};

static struct {
    int loaded;
    int list_errno; /* nonzero: the list call fails */
    size_t disk_count;
    struct script_disk disks[MAX_DISKS];
} script;

/* What has been handed out, to tell live, released and foreign pointers apart. */
static char **live_list;
static size_t live_list_count;
static int list_released;
static struct handed_record {
    zuv_diskinfo *record;
    size_t index;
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
static void *kept[4 * MAX_RECORDS + 5 * MAX_DISKS + 1];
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

static void set_field(struct script_disk *disk, const char *key, const char *value)
{
    zuv_diskinfo *r = &disk->record;
    if (strcmp(key, "record") == 0 && strcmp(value, "null") == 0)
        disk->no_record = 1;
    else if (strcmp(key, "name") == 0)
        r->name = copy_string(value);
    else if (strcmp(key, "model") == 0)
        r->model = copy_string(value);
    else if (strcmp(key, "serial") == 0)
        r->serial = copy_string(value);
    else if (strcmp(key, "sectors") == 0)
        r->sectors_num = strtoull(value, NULL, 10);
    else if (strcmp(key, "sector_size") == 0)
        r->sector_size = (uint32_t)strtoul(value, NULL, 10);
    else if (strcmp(key, "size_mib") == 0)
        r->total_size_MiB = strtof(value, NULL);
    else if (strcmp(key, "partitions") == 0)
        r->partition_nums = (uint32_t)strtoul(value, NULL, 10);
    else
        fail("script: unknown key \"%s\"", key);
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
    while (fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char *equals = strchr(line, '=');
        if (equals == NULL)
            fail("script: no '=' in \"%s\"", line);
        *equals = '\0';
        const char *key = line, *value = equals + 1;

        if (strcmp(key, "list_errno") == 0) {
            script.list_errno = atoi(value);
        } else if (strcmp(key, "disk") == 0) {
            if (script.disk_count == MAX_DISKS)
                fail("script: more than %d disks", MAX_DISKS);
            struct script_disk *disk = &script.disks[script.disk_count++];
            disk->list_name = copy_string(value);
            disk->record.name = disk->list_name;
            disk->record.disk_type = DISK_TYPE_NONE;
            disk->record.inter_type = DISK_INTERFACE_NONE;
            disk->record.format = DISK_FMT_NONE;
            disk->record.part_type = DISK_PART_UNKNOW;
        } else {
            if (script.disk_count == 0)
                fail("script: \"%s\" before the first disk", key);
            set_field(&script.disks[script.disk_count - 1], key, value);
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
    if (list_released || index == live_list_count) {
        log_line("get_diskinfo foreign");
        return NULL;
    }
    const struct script_disk *disk = &script.disks[index];
    if (disk->no_record) {
        log_line("get_diskinfo %zu -> NULL", index);
        return NULL;
    }
    if (record_count == MAX_RECORDS)
        fail("more than %d records asked for", MAX_RECORDS);

    zuv_diskinfo *record = allocate(sizeof *record);
    *record = disk->record;
    record->name = copy_string(disk->record.name);
    record->model = disk->record.model ? copy_string(disk->record.model) : NULL;
    record->serial = disk->record.serial ? copy_string(disk->record.serial) : NULL;
    records[record_count].record = record;
    records[record_count].index = index;
    records[record_count].released = 0;
    ++record_count;
    log_line("get_diskinfo %zu -> record", index);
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
    log_line("free_diskinfo %zu", records[slot].index);
    poison_string(info->name);
    poison_string(info->model);
    poison_string(info->serial);
    memset(info, POISON_BYTE, sizeof *info);
    POISON_REGION(info, sizeof *info);
}
