# SPDX-License-Identifier: MIT
# cmake -P installedmonitor.cmake: installs the build into a fresh prefix and
# runs the installed monitor there, a second on the simulated device: it must
# find the installed library by itself.
#
# Expects KESTRIX_BUILD_DIR, PREFIX and CONFIG.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${KESTRIX_BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
    RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "installed monitor: install failed: ${result}")
endif()
execute_process(COMMAND "${PREFIX}/bin/kestrix-monitor" --json --quiet --duration 1
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT output MATCHES "\"event\":\"opened\"" OR NOT output MATCHES "\"event\":\"summary\"")
    message(FATAL_ERROR "installed monitor: status ${result}\n${output}\n${errors}")
endif()
