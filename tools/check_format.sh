#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C and C++ files of the tree against its .clang-format.
#
#   tools/check_format.sh         name every file that differs; fail if one does
#   tools/check_format.sh --fix   rewrite those files in place
#
# Only the files git tracks are looked at, so a build tree or an editor's
# backup is never taken for source. The check needs clang-format 14, the
# version of Debian 12: another version wraps some lines differently, and
# would name files that are formatted as this one formats them.
set -euo pipefail

cd "$(dirname "${BASH_SOURCE[0]}")/.."

fix=
case "${1:-}" in
"") ;;
--fix) fix=1 ;;
*)
    echo "usage: $0 [--fix]" >&2
    exit 2
    ;;
esac

formatter=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null; then
        formatter=$candidate
        break
    fi
done
if [ -z "$formatter" ]; then
    echo "$0: clang-format missing (Debian: apt-get install clang-format)" >&2
    exit 1
fi
version=$("$formatter" --version)
case "$version" in
*"version 14."*) ;;
*)
    echo "$0: $formatter is not version 14 ($version)" >&2
    exit 1
    ;;
esac

# The files git tracks; in a tree git does not take for a checkout (an
# unpacked source archive, or a checkout another user owns, which git
# refuses to root: safe.directory), the sources of the tree's own folders.
list_sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z -- '*.c' '*.h' '*.cpp'
    else
        find bench examples lib src tests tools -type f \( -name '*.c' -o -name '*.h' -o -name '*.cpp' \) -print0
    fi
}

differing=()
while IFS= read -r -d '' file; do
    if [ -n "$fix" ]; then
        "$formatter" -i --style=file "$file"
    elif ! "$formatter" --dry-run -Werror --style=file "$file" >/dev/null 2>&1; then
        differing+=("$file")
    fi
done < <(list_sources)

if [ ${#differing[@]} -gt 0 ]; then
    echo "$0: ${#differing[@]} file(s) differ from .clang-format (tools/check_format.sh --fix rewrites them):" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
fi
