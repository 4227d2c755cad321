// SPDX-License-Identifier: MIT
// libzudiskinfo.h as C++17: compiled with -std=c++17 -pedantic-errors -Werror.
#include "header_layout.h"

char **(*const layout_get_disklist)(void) = zuv_get_disklist;
void (*const layout_free_disklist)(char **) = zuv_free_disklist;
zuv_diskinfo *(*const layout_get_diskinfo)(const char *) = zuv_get_diskinfo;
void (*const layout_free_diskinfo)(zuv_diskinfo *) = zuv_free_diskinfo;
