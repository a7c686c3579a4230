# How every target of ours is compiled: the warnings, the sanitizers, the
# fuzzers' instrumentation.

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
