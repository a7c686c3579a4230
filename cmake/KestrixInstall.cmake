# SPDX-License-Identifier: MIT
# Where things go when installed, and how an installed program finds the
# installed library.
include(GNUInstallDirs)

# The path from the programs' folder to the library's in the same prefix:
# ../lib, or ../lib/x86_64-linux-gnu for Debian's /usr. An installed host
# finds the installed library through it, both when the dynamic linker loads
# it and when the host loads it by file name, wherever the prefix was put or
# unpacked.
file(RELATIVE_PATH KESTRIX_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# kestrix_install_program(TARGET COMPONENT): installs a program in the
# prefix's bin folder as part of COMPONENT (a Debian package of its own).
function(kestrix_install_program target component)
    if(UNIX AND NOT APPLE)
        set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${KESTRIX_LIBDIR_FROM_BINDIR}")
    endif()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()
