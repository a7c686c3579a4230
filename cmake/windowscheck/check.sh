#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# cmake/windowscheck/check.sh BUILD_DIR: the Windows compile check.
#
# Configures the tree for Windows with Debian's MinGW-w64 cross compiler
# (toolchain.cmake), so that CMake picks what a Windows build compiles: the
# library, both hosts with their Windows files and without the device side,
# the portable tests. Then it runs moc and compiles every one of those
# sources, the generated ones too, with -fsyntax-only and the exact defines,
# include folders and flags of that configure, with Qt's win32-g++ mkspec
# folder in place of the linux-g++ one. Any error fails the check.
#
# What that proves: every such source compiles with _WIN32 and without the
# POSIX headers and calls (pipe, fcntl, termios, pseudo-terminals; unistd.h,
# dirent.h and sys/time.h, which MinGW has and MSVC has not, are made to
# fail). What it does not: nothing is linked or run, Qt's headers are
# Debian's Linux build of them, and MSVC's own dialect is not checked.
#
# The configure's output and every compiler's go to BUILD_DIR; what failed is
# printed.
set -euo pipefail

dir=${1:?usage: check.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
qt_cmake_dir=$(dirname "$(dpkg -L qtbase5-dev | grep -m1 '/cmake/Qt5/Qt5Config.cmake$')")
qwt_include=/usr/include/qwt

mkdir -p "$dir"
# The Mosquitto client's headers are plain C and serve Windows too; only they,
# not the rest of /usr/include, are put on the include path.
mosquitto_include=$dir/mosquitto-include
mkdir -p "$mosquitto_include"
ln -sf /usr/include/mosquitto.h /usr/include/mqtt_protocol.h "$mosquitto_include"/
log=$dir/configure.log
# Debian's Qt targets name no import libraries (CMP0111); they are never linked.
if ! cmake -S "$source_dir" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_POLICY_DEFAULT_CMP0111=OLD \
    -DKESTRIX_BUILD_HOSTS=ON -DKESTRIX_BUILD_SCOPE=ON -DKESTRIX_WITH_MQTT=ON \
    -DQt5_DIR="$qt_cmake_dir" -DQWT_INCLUDE_DIR="$qwt_include" -DQWT_LIBRARY=qwt-qt5 \
    -DMOSQUITTO_INCLUDE_DIR="$mosquitto_include" -DMOSQUITTO_LIBRARY=mosquitto >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "windows check: the Windows configure failed (log: $log)" >&2
    exit 1
fi

# moc's output is compiled too. moc runs as each target's autogen step would,
# without building what that step waits for.
if ! find "$dir" -name AutogenInfo.json -print0 |
    xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -I{} cmake -E cmake_autogen {} RelWithDebInfo >"$dir/moc.log" 2>&1; then
    tail -n 30 "$dir/moc.log"
    echo "windows check: moc failed (log: $dir/moc.log)" >&2
    exit 1
fi

# One script per source: its compile command, checking syntax only.
commands=$dir/syntax
rm -rf "$commands"
mkdir -p "$commands"
n=0
while IFS= read -r command; do
    printf '%s\n' "$command" >"$commands/$n.sh"
    n=$((n + 1))
done < <(jq -r '.[] | "cd \(.directory | @sh) && "
    + (.command | sub(" -o [^ ]+ -c "; " -fsyntax-only ") | gsub("/mkspecs/linux-g\\+\\+"; "/mkspecs/win32-g++"))' \
    "$dir/compile_commands.json")

failed=$(find "$commands" -name '*.sh' -print0 |
    xargs -0 -P "$(nproc 2>/dev/null || echo 2)" -n 1 sh -c 'bash "$1" >"${1%.sh}.log" 2>&1 || echo "$1"' sh)
if [ -n "$failed" ]; then
    for script in $failed; do
        cat "${script%.sh}.log"
    done
    echo "windows check: $(echo "$failed" | wc -l) of $n sources do not compile for Windows" >&2
    exit 1
fi
echo "$n sources compile for Windows"
