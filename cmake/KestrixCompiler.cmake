# SPDX-License-Identifier: MIT
# How every target of ours is compiled: the language, the build type when
# none is given, moc, the warnings, the sanitizers, the fuzzers'
# instrumentation.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_AUTOMOC ON)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# Every target of ours is held to these, down to the tests and benchmarks;
# Qt's, Qwt's and libmosquitto's headers come in as system headers and are
# not.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options(-Wall -Wextra -Wnon-virtual-dtor -Woverloaded-virtual -Wshadow -Wsuggest-override)
elseif(MSVC)
    add_compile_options(/W4)
endif()

if(KESTRIX_SANITIZE)
    list(JOIN KESTRIX_SANITIZE "," kestrix_sanitizers)
    add_compile_options(-fsanitize=${kestrix_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${kestrix_sanitizers})
endif()

if(KESTRIX_BUILD_FUZZERS)
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# A host that only loads the library at run time has no type information of
# the interface to link; the sanitizer's virtual-call check would need it.
function(kestrix_runtime_host target)
    if("undefined" IN_LIST KESTRIX_SANITIZE)
        target_compile_options(${target} PRIVATE -fno-sanitize=vptr)
    endif()
endfunction()
