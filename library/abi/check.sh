#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# library/abi/check.sh compare|update BUILD_DIR: the library's binary
# interface against the baseline in this folder.
#
# compare: fails, with libabigail's report naming each change, on any change
# but added functions and types: a removed or changed exported symbol, and a
# public class or struct whose size, layout or virtual table changed. update:
# writes the baseline from BUILD_DIR (./run abi --update, which also raises
# the SOVERSION when compare fails).
#
# Two dumps make the interface: the library itself (libkestrix.so.N, its
# exports and every type they reach) and the probe beside it
# (libkestrix_abiprobe.so, abiprobe.cpp), which reaches every type of the
# installed headers. Both are read from their debug information (a build
# with -g: RelWithDebInfo or Debug), restricted to the types the installed
# headers define, and written without file paths, line numbers or the
# libraries they need, so that the baseline does not depend on where the
# tree was built or what else the library links.
set -euo pipefail

usage() {
    echo "usage: library/abi/check.sh compare|update BUILD_DIR" >&2
    exit 2
}
[ $# -eq 2 ] || usage
mode=$1
build=$2
here=$(cd "$(dirname "$0")" && pwd)
headers=$here/../include/kestrix
soversion=$(cat "$here/soversion")
library=$build/libkestrix.so.$soversion
probe=$build/library/libkestrix_abiprobe.so

for file in "$library" "$probe"; do
    [ -f "$file" ] || {
        echo "no $file: build the targets kestrix and kestrix_abiprobe in $build first" >&2
        exit 2
    }
    readelf -S "$file" | grep -q '\.debug_info' || {
        echo "$file has no debug information: build with -g (RelWithDebInfo)" >&2
        exit 2
    }
done

# dump ELF OUT: the ABI of ELF, as the baseline holds it.
dump() {
    abidw --headers-dir "$headers" --drop-private-types --no-corpus-path --no-comp-dir-path --no-show-locs \
        --short-locs --no-elf-needed --type-id-style hash --out-file "$2" "$1"
}

case "$mode" in
update)
    dump "$library" "$here/libkestrix.abi"
    dump "$probe" "$here/headers.abi"
    echo "baseline written from $library (SOVERSION $soversion)"
    ;;
compare)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    status=0
    for part in libkestrix:"$library" headers:"$probe"; do
        name=${part%%:*}
        dump "${part#*:}" "$work/$name.abi"
        # Added functions and variables are compatible; libabigail says
        # nothing of them with --no-added-syms and reports anything else.
        if ! abidiff --no-added-syms "$here/$name.abi" "$work/$name.abi" >"$work/$name.diff"; then
            echo "the binary interface ($name) is not as its baseline, library/abi/$name.abi, says:"
            cat "$work/$name.diff"
            status=1
        fi
    done
    if [ "$status" -ne 0 ]; then
        echo "an incompatible change: undo it, or make it deliberately with ./run abi --update, which raises the SOVERSION"
        exit 1
    fi
    echo "the binary interface of $library is as its baseline says (SOVERSION $soversion), or adds to it"
    ;;
*)
    usage
    ;;
esac
