# SPDX-License-Identifier: MIT
# cmake -P abibreak.cmake: the binary interface's check (library/abi/check.sh)
# catches an incompatible change.
#
# Copies what the library is built from to a fresh folder, builds the library
# there with debug information, and checks it against the committed baseline:
# it must pass, the folder it was built in being no part of the interface.
# Then, one at a time, a member is added to a public class (QAnalysis) and a
# field to a public record (SLineSettings); after each the library is built
# again and the check must fail, naming what changed.
#
# Expects SOURCE_DIR, WORK_DIR and CXX_COMPILER.
set(copy "${WORK_DIR}/source")
set(build "${WORK_DIR}/build")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${copy}")
file(COPY "${SOURCE_DIR}/CMakeLists.txt" "${SOURCE_DIR}/cmake" "${SOURCE_DIR}/library" "${SOURCE_DIR}/sanitizers"
    DESTINATION "${copy}")

function(run what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    set(result "${result}" PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
    if(NOT what STREQUAL "check" AND NOT result EQUAL 0)
        message(FATAL_ERROR "${what}: status ${result}\n${output}")
    endif()
endfunction()

function(build_and_check)
    run(build "${CMAKE_COMMAND}" --build "${build}" --target kestrix kestrix_abiprobe -j 4)
    run(check "${copy}/library/abi/check.sh" compare "${build}")
    set(result "${result}" PARENT_SCOPE)
    set(output "${output}" PARENT_SCOPE)
endfunction()

run(configure "${CMAKE_COMMAND}" -S "${copy}" -B "${build}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}"
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIX_BUILD_HOSTS=OFF -DBUILD_TESTING=OFF -DKESTRIX_BUILD_EXAMPLES=OFF)
build_and_check()
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the untouched library, built in ${build}, fails the check:\n${output}")
endif()
message(STATUS "untouched, built elsewhere: the check passes")

# plant(HEADER WHAT AFTER INSERTED): INSERTED added after the text AFTER of
# the public header HEADER; the check must then fail and name WHAT.
function(plant header what after inserted)
    set(file "${copy}/library/include/kestrix/${header}")
    file(READ "${file}" original)
    string(FIND "${original}" "${after}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${header} holds no \"${after}\" to plant a change after")
    endif()
    string(REPLACE "${after}" "${after}${inserted}" planted "${original}")
    file(WRITE "${file}" "${planted}")
    build_and_check()
    file(WRITE "${file}" "${original}")
    if(result EQUAL 0)
        message(FATAL_ERROR "a member added to ${what} passes the check:\n${output}")
    endif()
    if(NOT output MATCHES "class ${what}'|struct ${what}'")
        message(FATAL_ERROR "the check failed for a member added to ${what} without naming it:\n${output}")
    endif()
    message(STATUS "a member added to ${what}: the check fails and names it")
endfunction()

plant(qanalysis.h QAnalysis "const std::unique_ptr<QAnalysisPrivate> d;" "\n    QByteArray m_planted;")
plant(ikestrixline.h SLineSettings "qint32 dataBits = 8; ///< 5 to 8" "\n    qint32 planted = 0;")
