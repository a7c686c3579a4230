# SPDX-License-Identifier: MIT
# find_package(Qwt [version]): Qwt for Qt 5, the scope's plot.
#
# Found by its header and library, as on Windows, where there is no
# pkg-config (Debian's pkg-config file also asks for Qt SVG, which the plot
# does not use). QWT_INCLUDE_DIR and QWT_LIBRARY may be given on the command
# line. Defines Qwt_FOUND, Qwt_VERSION and the target Qwt::Qwt.
find_path(QWT_INCLUDE_DIR qwt_plot.h PATH_SUFFIXES qwt qwt-qt5)
find_library(QWT_LIBRARY NAMES qwt-qt5 qwt)
mark_as_advanced(QWT_INCLUDE_DIR QWT_LIBRARY)

if(QWT_INCLUDE_DIR AND EXISTS "${QWT_INCLUDE_DIR}/qwt_global.h")
    file(STRINGS "${QWT_INCLUDE_DIR}/qwt_global.h" qwt_version_line REGEX "^#define[ \t]+QWT_VERSION_STR[ \t]+\"")
    string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" Qwt_VERSION "${qwt_version_line}")
    unset(qwt_version_line)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Qwt REQUIRED_VARS QWT_LIBRARY QWT_INCLUDE_DIR VERSION_VAR Qwt_VERSION)

if(Qwt_FOUND AND NOT TARGET Qwt::Qwt)
    add_library(Qwt::Qwt INTERFACE IMPORTED)
    set_target_properties(Qwt::Qwt PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${QWT_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES "${QWT_LIBRARY};Qt5::Widgets")
endif()
