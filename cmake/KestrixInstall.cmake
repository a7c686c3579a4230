# SPDX-License-Identifier: MIT
# Where things go when installed, and how an installed program finds the
# installed library.
include(GNUInstallDirs)

# The path from the programs' folder to the library's in the same prefix:
# ../lib, or ../lib/x86_64-linux-gnu for Debian's /usr. An installed host
# loads the installed library by file name through it, wherever the prefix
# was put or unpacked; it links nothing of the library, so the dynamic linker
# needs no path to it.
file(RELATIVE_PATH KESTRIX_LIBDIR_FROM_BINDIR ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

# kestrix_install_program(TARGET COMPONENT): installs a program in the
# prefix's bin folder as part of COMPONENT (a Debian package of its own).
function(kestrix_install_program target component)
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
endfunction()
