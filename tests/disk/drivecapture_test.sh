#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# drivecapture's handling of its output, arguments and environment: nothing
# written through a link or over an existing file, a name with a colon a
# local file, the archive 0600, the caller's TAR_OPTIONS, RSH, PERL5OPT,
# BASH_ENV and exported functions without effect, the output's directory
# looked up once, and an exit status for each kind of failure with nothing
# left behind. What the archive holds is the capture test's (tests/machines).
#
#   drivecapture_test.sh DRIVECAPTURE LIBRARY_SOURCES
set -uo pipefail
shopt -s nullglob

sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy the unprivileged user can reach, wherever the checkout is.
chmod 755 "$work"
mkdir -m 755 "$work/bin"
capture=$work/bin/drivecapture
cp "$1" "$capture"
chmod 755 "$capture"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run DIR ARGS...: drivecapture in DIR; its status in $status, its standard
# error in $err.
run() {
    local dir=$1
    shift
    (cd "$dir" && "$capture" "$@") 2>"$work/err" >/dev/null
    status=$?
    err=$(cat "$work/err")
}
expect_status() {
    [ "$status" -eq "$1" ] || fail "$2: status $status, not $1 ($err)"
}
# Nothing but the names given is in DIR: no temporary file left.
expect_only() {
    local dir=$1 entry
    shift
    for entry in "$dir"/* "$dir"/.[!.]*; do
        [[ " $* " == *" ${entry##*/} "* ]] || fail "left in $dir: ${entry##*/}"
    done
}
is_archive() { tar -tzf "$1" zu-capture/info >/dev/null 2>&1; }

# Arguments not understood: 2, and nothing read or written.
mkdir "$work/args"
for args in "--bogus" "-x out.tar.gz" "a.tar.gz b.tar.gz" "-" "--force a b"; do
    # shellcheck disable=SC2086 # each case is a list of words
    run "$work/args" $args
    expect_status 2 "arguments '$args'"
    [[ $err == *usage:* ]] || fail "arguments '$args': no usage line"
done
run "$work/args" ""
expect_status 2 "an empty name"
run "$work/args" --help
expect_status 0 "--help"
expect_only "$work/args"

# An existing path is left as it is, whatever it is, unless --force.
dir=$work/existing
mkdir "$dir" "$dir/a-directory"
echo keep >"$work/victim"
echo keep >"$dir/file.tar.gz"
ln -s "$work/victim" "$dir/link.tar.gz"
ln -s "$work/not-there" "$dir/dangling.tar.gz"
for name in file.tar.gz link.tar.gz dangling.tar.gz a-directory; do
    run "$dir" "$name"
    expect_status 1 "an existing $name"
    [[ $err == *"cannot write $name"* ]] || fail "an existing $name: $err"
done
[ "$(cat "$work/victim")" = keep ] || fail "written through a planted link"
[ "$(cat "$dir/file.tar.gz")" = keep ] || fail "an existing file was changed"
[ "$(readlink "$dir/link.tar.gz")" = "$work/victim" ] || fail "a planted link was changed"
[ ! -e "$work/not-there" ] || fail "a dangling link's target was made"
expect_only "$dir" a-directory file.tar.gz link.tar.gz dangling.tar.gz

# --force replaces the entry itself: the link, never what it points to.
run "$dir" --force link.tar.gz
expect_status 0 "--force over a link"
[ "$(cat "$work/victim")" = keep ] || fail "--force wrote through a link"
if [ -L "$dir/link.tar.gz" ] || ! is_archive "$dir/link.tar.gz"; then fail "--force did not replace the link"; fi
run "$dir" --force a-directory
expect_status 1 "--force over a directory"
expect_only "$dir" a-directory file.tar.gz link.tar.gz dangling.tar.gz

# A name with a colon is a file here, under the usual umask 0600; the
# environment a careless caller may hand over changes nothing.
dir=$work/local
mkdir "$dir"
marker=$work/ran
cat >"$work/hook" <<EOF
#!/bin/sh
touch '$marker'
EOF
chmod 755 "$work/hook"
echo "system '$work/hook'; 1;" >"$work/Hook.pm"
for name in report-12:30.tar.gz localhost:cap.tar.gz; do
    (umask 022 && cd "$dir" &&
        env TAR_OPTIONS="--checkpoint=1 --checkpoint-action=exec=$work/hook" RSH="$work/hook" \
            GZIP=--fast PERL5LIB="$work" PERL5OPT=-MHook BASH_ENV="$work/hook" \
            "BASH_FUNC_tar%%=() { $work/hook; }" "$capture" "$name") \
        2>"$work/err" >/dev/null
    status=$?
    err=$(cat "$work/err")
    expect_status 0 "$name"
    is_archive "$dir/$name" || fail "$name is not an archive in the current directory"
    [ "$(stat -c %a "$dir/$name")" = 600 ] || fail "$name has mode $(stat -c %a "$dir/$name")"
done
[ ! -e "$marker" ] || fail "the caller's environment ran a command"
expect_only "$dir" report-12:30.tar.gz localhost:cap.tar.gz

# The output's directory and a link to another one swap places 20 times a
# second (renameat2 RENAME_EXCHANGE, from Python): each run writes one whole
# archive, 0600, in the directory it looked up, and leaves nothing else in
# either.
if command -v python3 >/dev/null; then
    dir=$work/swapped
    mkdir "$dir" "$dir/out" "$dir/elsewhere"
    ln -s "$dir/elsewhere" "$dir/swap"
    python3 - "$dir/out" "$dir/swap" "$dir/stop" <<'PY' &
import ctypes, os, sys, time
exchange = ctypes.CDLL(None, use_errno=True).renameat2
one, other, stop = (os.fsencode(path) for path in sys.argv[1:])
while not os.path.exists(stop):
    if exchange(-100, one, -100, other, 2) != 0:
        sys.exit("renameat2: " + os.strerror(ctypes.get_errno()))
    time.sleep(0.05)
PY
    swapper=$!
    runs=10
    for ((i = 1; i <= runs; i++)); do
        run "$dir" "out/capture-$i.tar.gz"
        expect_status 0 "run $i under a directory swapped for a link"
    done
    touch "$dir/stop"
    wait "$swapper" || fail "the swapping stopped early"
    real=$dir/out
    if [ -L "$real" ]; then real=$dir/swap; fi
    written=()
    for entry in "$real"/* "$real"/.[!.]* "$dir/elsewhere"/* "$dir/elsewhere"/.[!.]*; do
        written+=("${entry##*/}")
        is_archive "$entry" || fail "${entry#"$dir"/} is not a whole archive"
        [ "$(stat -c %a "$entry")" = 600 ] || fail "${entry#"$dir"/} has mode $(stat -c %a "$entry")"
    done
    expected=$(for ((i = 1; i <= runs; i++)); do echo "capture-$i.tar.gz"; done | sort)
    [ "$(printf '%s\n' "${written[@]}" | sort)" = "$expected" ] ||
        fail "under a swapped directory, written: ${written[*]}"
else
    echo "a directory swapped for a link: not checked, python3 is not installed"
fi

# The udev keys the library asks for are the ones collected.
for key in $(grep -rhoE '"ID_[A-Z0-9_]+"' "$sources" | tr -d '"' | sort -u); do
    grep -q -E "^ +(.* )?$key( |\$)" "$capture" || fail "the library reads $key, drivecapture does not collect it"
done

# The output is checked before the walk: with neither a writable output nor
# a sysfs, the output is what is reported.
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "output and sysfs failures: not checked, needs root and a mount namespace"
    exit $((failures > 0))
fi
in_namespace() { unshare -m --propagation private "$@"; }
dir=$work/failing
mkdir "$dir"
in_namespace sh -c 'mount -t tmpfs tmpfs /sys && cd "$1" && exec "$2" missing/out.tar.gz' - "$dir" "$capture" \
    2>"$work/err"
status=$? err=$(cat "$work/err")
expect_status 1 "no directory and no sysfs"
in_namespace sh -c 'mount -t tmpfs tmpfs /sys && cd "$1" && exec "$2" out.tar.gz' - "$dir" "$capture" \
    2>"$work/err"
status=$? err=$(cat "$work/err")
expect_status 3 "no sysfs"
[[ $err == *"no /sys/block"* ]] || fail "no sysfs: $err"
# A directory the caller may not write to.
chmod 755 "$dir"
setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$capture" "$dir/out.tar.gz" 2>"$work/err"
status=$? err=$(cat "$work/err")
expect_status 1 "an unwritable directory"
[[ $err == *"Permission denied"* ]] || fail "an unwritable directory: $err"
# A file system that fills while the archive is written.
in_namespace sh -c 'mount -t tmpfs -o size=64k tmpfs "$1" && cat /dev/zero >"$1/fill" 2>/dev/null;
                    cd "$1" && "$2" out.tar.gz; status=$?; ls -A; exit $status' - "$dir" "$capture" \
    >"$work/left" 2>"$work/err"
status=$? err=$(cat "$work/err")
expect_status 1 "a full file system"
[[ $err == *"No space left"* ]] || fail "a full file system: $err"
[ "$(cat "$work/left")" = fill ] || fail "left on the full file system: $(cat "$work/left")"
expect_only "$dir"

exit $((failures > 0))
