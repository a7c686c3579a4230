#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# packaging/debian/check.sh DEB_DIR WORK_DIR: the Debian packages as a user
# gets them, run without installing them.
#
# Unpacks the library's and the hosts' packages into one empty folder
# (dpkg -x), as a user has them who does not build hosts, and runs from
# there the monitor's --version, a second of the monitor on its simulated
# device and a second of the scope on the offscreen platform. The programs
# link nothing of the library: each loads it by name, through the relative
# path from its folder to the library's (../lib/<triplet>), and must find the
# unpacked library so, not one the system has, and hold no other copy.
# Then the library with its development package in a folder of their own,
# and the example host built against them.
#
# WORK_DIR is emptied and kept for a look afterwards.
set -euo pipefail

debs=${1:?usage: check.sh DEB_DIR WORK_DIR}
work=$(realpath -m "${2:?usage: check.sh DEB_DIR WORK_DIR}")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "$*" >&2
    exit 1
}

# unpack FOLDER PACKAGE...: the named packages' .deb files from DEB_DIR.
unpack() {
    local folder=$1
    shift
    mkdir -p "$folder"
    for package in "$@"; do
        local deb
        deb=$(find "$debs" -maxdepth 1 -name "${package}_*.deb" | head -n 1)
        [ -n "$deb" ] || fail "no ${package}_*.deb in $debs"
        dpkg -x "$deb" "$folder"
    done
}

rm -rf "$work"
mkdir -p "$work/config"
root=$work/root
# The runtime package is named after the library's SONAME (libkestrix.so.N:
# libkestrixN).
runtime=$(find "$debs" -maxdepth 1 -name 'libkestrix[0-9]*_*.deb' -printf '%f\n' | head -n 1)
runtime=${runtime%%_*}
[ -n "$runtime" ] || fail "no libkestrixN_*.deb in $debs"
soname=libkestrix.so.${runtime#libkestrix}
unpack "$root" "$runtime" kestrix-monitor kestrix-scope
unset LD_LIBRARY_PATH
bin=$root/usr/bin
libdir=$(dirname "$(find "$root/usr/lib" -name "$soname" | head -n 1)")

# Nothing of the library is linked: the one copy a program holds is the one
# it loads.
for program in kestrix-monitor kestrix-scope; do
    linked=$(ldd "$bin/$program" | awk '$1 ~ /^libkestrix/ { print $1 }')
    [ -z "$linked" ] || fail "$program links $linked; it should only load the library"
done
echo "kestrix-monitor and kestrix-scope link nothing of the library"

version=$("$bin/kestrix-monitor" --version) || fail "kestrix-monitor --version failed"
echo "$version"

# The monitor loads the library by name, from the unpacked folder: the
# dynamic linker's own account of the files it opened (LD_DEBUG=files) names
# that one and no other, whatever its name.
output=$(LD_DEBUG=files LD_DEBUG_OUTPUT=$work/monitor.ld "$bin/kestrix-monitor" --json --quiet --duration 1 \
    2>"$work/monitor.err") || fail "kestrix-monitor on its simulated device failed: $(cat "$work/monitor.err")"
grep -q '"event":"opened"' <<<"$output" && grep -q '"event":"summary"' <<<"$output" ||
    fail "kestrix-monitor did not open its simulated device: $output"
# A file it mapped is one whose link map it made; the others are the places
# it looked in first.
loaded=$(cat "$work"/monitor.ld.* | grep 'generating link map' | grep -o 'file=[^ ]*kestrix[^ ]*' |
    sed 's/^file=//' | xargs -r realpath | sort -u)
[ "$loaded" = "$(realpath "$libdir/$soname")" ] ||
    fail "kestrix-monitor loaded '${loaded:-nothing}', not $libdir/$soname alone"
echo "kestrix-monitor ran a second on its simulated device with $libdir/$soname"

# The scope, with settings of its own rather than the user's.
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config \
    "$bin/kestrix-scope" --duration 1 --grab "$work/scope.png" >"$work/scope.out" 2>&1 ||
    fail "kestrix-scope failed: $(tail -n 5 "$work/scope.out")"
[ -s "$work/scope.png" ] || fail "kestrix-scope wrote no picture"
echo "kestrix-scope ran a second offscreen: $work/scope.png"

# A host project built against the unpacked development package.
dev_root=$work/dev-root
unpack "$dev_root" "$runtime" libkestrix-dev
libdir=$(dirname "$(find "$dev_root/usr/lib" -name "$soname" | head -n 1)")
cmake -S "$source_dir/examples/host" -B "$work/example" -DCMAKE_PREFIX_PATH="$dev_root/usr" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/example.log" 2>&1 &&
    cmake --build "$work/example" >>"$work/example.log" 2>&1 ||
    fail "the example host does not build against libkestrix-dev: $(tail -n 20 "$work/example.log")"
example=$(LD_LIBRARY_PATH=$libdir "$work/example/kestrix-host-example" /dev/kestrix-no-such-port 115200 2>&1) && status=0 || status=$?
[ "$status" -eq 1 ] && grep -q 'cannot open /dev/kestrix-no-such-port' <<<"$example" ||
    fail "the example host did not load the unpacked library ($status): $example"
echo "the example host builds against libkestrix-dev and loads $runtime"
