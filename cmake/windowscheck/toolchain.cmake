# SPDX-License-Identifier: MIT
# The toolchain of the Windows compile check (check.sh beside this file):
# Debian's MinGW-w64 cross compiler with Debian's own Qt, whose headers serve
# every platform and whose CMake files only have to configure: nothing built
# with this toolchain is linked.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# The compiler is tried on a static library: linking takes nothing the check needs.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Read after CMake's own settings for MinGW, which it amends.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/rules.cmake)
