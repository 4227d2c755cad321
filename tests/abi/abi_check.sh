#!/bin/sh
# SPDX-License-Identifier: MIT
# abi_check.sh ABIDW ABIDIFF BASELINE LIBRARY
#
# Compares LIBRARY's binary interface with BASELINE; any difference fails.
# abidiff alone passes a library without debug information whose symbols
# match (--fail-no-debug-info does not stop it), so first every exported
# function must come with its types.
set -eu
abidw=$1 abidiff=$2 baseline=$3 library=$4

abi=$("$abidw" --exported-interfaces-only "$library")
exported=$(printf '%s\n' "$abi" | grep -c '<elf-symbol .*type=.func-type.' || true)
described=$(printf '%s\n' "$abi" | grep -c '<function-decl .*elf-symbol-id=' || true)
if [ "$exported" -eq 0 ] || [ "$described" -ne "$exported" ]; then
    echo "$library: $exported exported functions, $described with their types:" \
         "no debug information to compare" >&2
    exit 1
fi

# abidiff counts an added enumerator or a parameter that lost its const as
# harmless and leaves it out of its verdict unless asked (--harmless). The
# machine's own suppression files have no say. No header filter: the
# baseline has no locations to filter by, so every type in it would count as
# private and be skipped.
exec "$abidiff" --harmless --no-default-suppression --exported-interfaces-only \
    "$baseline" "$library"
