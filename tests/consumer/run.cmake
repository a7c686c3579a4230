# cmake -P run.cmake: installs the package from the build tree into a fresh
# prefix, then configures, builds and runs the consumer project against it.
#
# Expects KESTRIX_BUILD_DIR, PREFIX, CONSUMER_SOURCE, CONSUMER_BUILD, CONFIG,
# CXX_COMPILER and, for a sanitizer build, CXX_FLAGS.
file(REMOVE_RECURSE "${PREFIX}" "${CONSUMER_BUILD}")

function(step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "consumer test: ${what} failed: ${result}")
    endif()
endfunction()

step("install" "${CMAKE_COMMAND}" --install "${KESTRIX_BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}")
step("configure" "${CMAKE_COMMAND}" -S "${CONSUMER_SOURCE}" -B "${CONSUMER_BUILD}"
    "-DCMAKE_PREFIX_PATH=${PREFIX}"
    "-DCMAKE_BUILD_TYPE=${CONFIG}"
    "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
step("build" "${CMAKE_COMMAND}" --build "${CONSUMER_BUILD}" --config "${CONFIG}")
step("run" "${CONSUMER_BUILD}/kestrix_consumer")
