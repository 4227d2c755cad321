// SPDX-License-Identifier: MIT
/*
 * Standard output of the disk programs: write failures noted as they happen
 * and reported once at the end, so a full disk cannot pass for success; and
 * the message for a disk list that cannot be had, which sysfacts gives too.
 */
#ifndef ZU_DISK_PROGRAM_OUTPUT_H
#define ZU_DISK_PROGRAM_OUTPUT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the result of a printf, puts or fflush on standard output; a negative
 * one records errno, the first failure only. */
void note_write(int result);

/* Flushes standard output. 0 when every write and the flush succeeded;
 * otherwise prints "<program>: write error: <reason>" on standard error and
 * gives 1, the exit status. */
int finish_output(const char *program);

/* For a disk list that could not be had: prints "<program>: cannot list
 * disks: <reason>" (the reason from errno, and for ENOENT that there is no
 * /sys/block) on standard error and gives 1. */
int report_no_list(const char *program);

#ifdef __cplusplus
}
#endif

#endif
