# SPDX-License-Identifier: MIT
# find_package(Mosquitto [version]): the Mosquitto MQTT client library
# (libmosquitto), which the monitor publishes with.
#
# Found by its header and library, as on Windows, where there is no
# pkg-config. MOSQUITTO_INCLUDE_DIR and MOSQUITTO_LIBRARY may be given on the
# command line. Defines Mosquitto_FOUND, Mosquitto_VERSION and the target
# Mosquitto::Mosquitto.
find_path(MOSQUITTO_INCLUDE_DIR mosquitto.h)
find_library(MOSQUITTO_LIBRARY NAMES mosquitto)
mark_as_advanced(MOSQUITTO_INCLUDE_DIR MOSQUITTO_LIBRARY)

if(MOSQUITTO_INCLUDE_DIR AND EXISTS "${MOSQUITTO_INCLUDE_DIR}/mosquitto.h")
    file(STRINGS "${MOSQUITTO_INCLUDE_DIR}/mosquitto.h" mosquitto_version_lines
        REGEX "^#define[ \t]+LIBMOSQUITTO_(MAJOR|MINOR|REVISION)[ \t]+[0-9]+")
    set(Mosquitto_VERSION "")
    foreach(part MAJOR MINOR REVISION)
        string(REGEX MATCH "LIBMOSQUITTO_${part}[ \t]+([0-9]+)" _ "${mosquitto_version_lines}")
        list(APPEND Mosquitto_VERSION "${CMAKE_MATCH_1}")
    endforeach()
    list(JOIN Mosquitto_VERSION "." Mosquitto_VERSION)
    unset(mosquitto_version_lines)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mosquitto REQUIRED_VARS MOSQUITTO_LIBRARY MOSQUITTO_INCLUDE_DIR
    VERSION_VAR Mosquitto_VERSION)

if(Mosquitto_FOUND AND NOT TARGET Mosquitto::Mosquitto)
    add_library(Mosquitto::Mosquitto INTERFACE IMPORTED)
    set_target_properties(Mosquitto::Mosquitto PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${MOSQUITTO_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "${MOSQUITTO_LIBRARY}")
endif()
