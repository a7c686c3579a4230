# SPDX-License-Identifier: MIT
# Debian packages, made by CPack's DEB generator in a tree configured with
# -DKESTRIX_DEBIAN_PACKAGES=ON -DCMAKE_INSTALL_PREFIX=/usr (./run package):
#
#   libkestrixN       the shared library, N its SOVERSION (component runtime)
#   libkestrix-dev    headers and CMake package    (component development)
#   kestrix-monitor   the terminal host            (component monitor)
#   kestrix-scope     the desktop host             (component scope)
#
# Each takes its dependencies from its binaries (dpkg-shlibdeps) and carries
# the copyright file and changelog Debian asks for.
option(KESTRIX_DEBIAN_PACKAGES "Make Debian packages with cpack (./run package); needs -DCMAKE_INSTALL_PREFIX=/usr" OFF)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(kestrix_prefix_is_usr TRUE)
endif()
kestrix_resolve_part(KESTRIX_DEBIAN_PACKAGES FEATURE "Debian packages"
    DESCRIPTION "cpack -G DEB makes libkestrix${KESTRIX_SOVERSION}, libkestrix-dev and the hosts' packages"
    NEEDS kestrix_prefix_is_usr "Debian's prefix (-DCMAKE_INSTALL_PREFIX=/usr)")
if(NOT KESTRIX_DEBIAN_PACKAGES)
    return()
endif()

set(KESTRIX_PACKAGE_MAINTAINER "Kestrix developers <kestrix@example.org>" CACHE STRING
    "The Maintainer of the Debian packages and their changelog, as Name <address>")
set(KESTRIX_DEBIAN_RELEASE 1)
set(debian_dir ${PROJECT_SOURCE_DIR}/packaging/debian)

# The changelog is kept by hand; its newest entry must be this version.
file(STRINGS ${debian_dir}/changelog changelog_head LIMIT_COUNT 1)
set(debian_version ${PROJECT_VERSION}-${KESTRIX_DEBIAN_RELEASE})
if(NOT changelog_head MATCHES "^kestrix \\(${debian_version}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog starts with \"${changelog_head}\"; the packages are version ${debian_version}")
endif()
find_program(KESTRIX_GZIP gzip REQUIRED)
execute_process(COMMAND ${KESTRIX_GZIP} -9 -n -c ${debian_dir}/changelog
    OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.Debian.gz RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of packaging/debian/changelog failed: ${gzip_result}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_dir}/changelog)

# component package section summary
#   extended description (lines of the Description field after the first)
# The library's package is named after its SONAME, as Debian's policy asks:
# an incompatible binary interface is a package of its own.
set(kestrix_runtime_package libkestrix${KESTRIX_SOVERSION})
set(kestrix_packages
    runtime ${kestrix_runtime_package} libs
    development libkestrix-dev libdevel
    monitor kestrix-monitor comm
    scope kestrix-scope electronics)

# Each package's Description: the synopsis, then the extended description,
# whose lines CPack indents and whose empty lines it turns into " .".
set(kestrix_about "Kestrix is a plug-in library that a host tool application loads to talk
to one device over a serial (COM) port.")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "Qt 5 plug-in library that talks to one device over a serial port
${kestrix_about} It finds the fixed 24-byte frames in
the device's stream, counts them and hands each to the host, queues the
host's bytes and frames for sending, and builds and parses variable-length
packets protected by a CRC-8.

This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Qt 5 plug-in library for serial devices - development files
${kestrix_about}

This package holds the headers a host includes and the CMake package that
find_package(Kestrix) finds, with the targets Kestrix::kestrix and
Kestrix::headers.")
set(CPACK_COMPONENT_MONITOR_DESCRIPTION "terminal monitor for serial devices that speak Kestrix frames
kestrix-monitor is a terminal host of the Kestrix library: it shows a
device's bytes, frames and packets as they come, sends frames, packets,
text and files, counts both directions exactly and can publish everything
to an MQTT broker. Without a port it runs on a simulated device of its own.")
set(CPACK_COMPONENT_SCOPE_DESCRIPTION "desktop scope for serial devices that speak Kestrix frames
kestrix-scope is a desktop host of the Kestrix library: it plots the data
words of a device's frames as moving waveforms, lists frames and packets in
tables, shows the bytes and sends what the user types. Without a port it
runs on a simulated device of its own.")
# The library's package triggers ldconfig rather than calling it.
configure_file(${debian_dir}/libkestrix.triggers ${PROJECT_BINARY_DIR}/debian-runtime/triggers COPYONLY)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian-runtime/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrix)
set(CPACK_PACKAGE_VENDOR Kestrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${KESTRIX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KESTRIX_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRIX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The hosts' dependency on the library is the one between the components,
# exact to the version; dpkg-shlibdeps finds the library in the build tree.
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The headers include Qt Core's; the CMake package finds it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "qtbase5-dev (>= 5.15)")

set(CPACK_COMPONENTS_ALL "")
while(kestrix_packages)
    list(POP_FRONT kestrix_packages component package section)
    get_cmake_property(installed_components COMPONENTS)
    if(NOT component IN_LIST installed_components)
        continue()
    endif()
    list(APPEND CPACK_COMPONENTS_ALL ${component})
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
    set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section})
    install(FILES ${debian_dir}/copyright ${PROJECT_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endwhile()

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "${kestrix_runtime_package}")
cpack_add_component(development DISPLAY_NAME "libkestrix-dev" DEPENDS runtime)
foreach(component monitor scope)
    if(component IN_LIST CPACK_COMPONENTS_ALL)
        cpack_add_component(${component} DISPLAY_NAME "kestrix-${component}" DEPENDS runtime)
    endif()
endforeach()
