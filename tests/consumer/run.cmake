# SPDX-License-Identifier: MIT
# cmake -P run.cmake: installs the package from the build tree into a fresh
# prefix, then configures, builds and runs the consumer project against it,
# and the example host, which loads the installed library by its name.
#
# Expects KESTRIX_BUILD_DIR, PREFIX, LIBDIR (the library folder under it),
# CONSUMER_SOURCE, CONSUMER_BUILD, EXAMPLE_SOURCE, EXAMPLE_BUILD, CONFIG,
# CXX_COMPILER and, for a sanitizer build, CXX_FLAGS.
file(REMOVE_RECURSE "${PREFIX}" "${CONSUMER_BUILD}" "${EXAMPLE_BUILD}")

function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "consumer test: ${what} failed: ${result}")
    endif()
endfunction()

step("install" "${CMAKE_COMMAND}" --install "${KESTRIX_BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}")
# build_project(SOURCE BUILD FLAGS): configures and builds one host project
# against the fresh prefix.
function(build_project source build flags)
    step("configure ${source}" "${CMAKE_COMMAND}" -S "${source}" -B "${build}"
        "-DCMAKE_PREFIX_PATH=${PREFIX}"
        "-DCMAKE_BUILD_TYPE=${CONFIG}"
        "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
        "-DCMAKE_CXX_FLAGS=${flags}"
        "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
    step("build ${source}" "${CMAKE_COMMAND}" --build "${build}" --config "${CONFIG}")
endfunction()

build_project("${CONSUMER_SOURCE}" "${CONSUMER_BUILD}" "${CXX_FLAGS}")
step("run" "${CONSUMER_BUILD}/kestrix_consumer")

# The example links nothing of the library, so the sanitizer's virtual-call
# check, which needs the interface's type information, is off for it.
if(CXX_FLAGS MATCHES "undefined")
    set(example_flags "${CXX_FLAGS} -fno-sanitize=vptr")
else()
    set(example_flags "${CXX_FLAGS}")
endif()
build_project("${EXAMPLE_SOURCE}" "${EXAMPLE_BUILD}" "${example_flags}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${PREFIX}/${LIBDIR}"
        "${EXAMPLE_BUILD}/kestrix-host-example" /dev/kestrix-no-such-port 115200
    RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 1 OR NOT errors MATCHES "cannot open /dev/kestrix-no-such-port")
    message(FATAL_ERROR "consumer test: the example host did not load the installed library: ${result}\n${errors}")
endif()
