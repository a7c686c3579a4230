# SPDX-License-Identifier: MIT
# cmake -P libraryonly.cmake: configures the library alone (hosts, tests and
# examples off) in a fresh folder and fails if anything beyond Qt Core and
# Qt Serial Port was looked for: Qt Widgets, Qt Test, Qwt, libmosquitto, the
# Mosquitto broker. A packager who builds only the library needs none of
# them installed.
#
# Expects SOURCE_DIR, BUILD_DIR and CXX_COMPILER.
file(REMOVE_RECURSE "${BUILD_DIR}")
set(trace "${BUILD_DIR}-trace.txt")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        -DKESTRIX_BUILD_HOSTS=OFF -DBUILD_TESTING=OFF -DKESTRIX_BUILD_EXAMPLES=OFF
        --trace-expand "--trace-redirect=${trace}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "library-only configure: status ${result}\n${output}\n${errors}")
endif()

# Every find_* call the configure made, with its arguments expanded: none may
# name what only the hosts and the tests need.
file(STRINGS "${trace}" finds REGEX "[ \t](find_package|find_path|find_library|find_program|find_file)\\(")
set(looked_for "")
foreach(call IN LISTS finds)
    string(TOLOWER "${call}" lowered)
    if(lowered MATCHES "qwt|mosquitto|qt5widgets|qt5test|[ (]widgets[ )]|[ (]test[ )]")
        string(APPEND looked_for "\n  ${call}")
    endif()
endforeach()
if(looked_for)
    message(FATAL_ERROR "library-only configure looked for what the library does not need:${looked_for}")
endif()
list(LENGTH finds count)
if(count EQUAL 0)
    message(FATAL_ERROR "library-only configure: the trace shows no find_ call at all; is it a trace?")
endif()

# Nor does the cache hold anything of theirs.
file(STRINGS "${BUILD_DIR}/CMakeCache.txt" entries REGEX "^[A-Za-z_].*(QWT|Qwt|MOSQUITTO|Mosquitto|Qt5Widgets|Qt5Test)")
if(entries)
    list(JOIN entries "\n  " entries)
    message(FATAL_ERROR "library-only configure left these in the cache:\n  ${entries}")
endif()
message(STATUS "library-only configure: ${count} find_ calls, none for Qwt, libmosquitto, Qt Widgets or Qt Test")
