# SPDX-License-Identifier: MIT
# What the Windows compile check changes in CMake's settings for MinGW (see
# toolchain.cmake).
# Include folders on the command line, not in response files, so that the
# check can put Qt's win32-g++ mkspec folder in place of the linux-g++ one.
set(CMAKE_CXX_USE_RESPONSE_FILE_FOR_INCLUDES 0)
# MinGW brings a few POSIX headers that MSVC lacks; these stand in for them
# and fail. Searched before the compiler's own folders.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${CMAKE_CURRENT_LIST_DIR}/posix-only")
# Qt's CMake files look for Qt's and OpenGL's libraries as Linux names them.
set(CMAKE_FIND_LIBRARY_PREFIXES lib "")
set(CMAKE_FIND_LIBRARY_SUFFIXES .so .dll.a .a .lib)
