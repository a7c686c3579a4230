# SPDX-License-Identifier: MIT
# The API reference: Doxygen over the public headers, the folder
# KESTRIX_PUBLIC_INCLUDE_DIR/kestrix that is installed, with the example
# host. `cmake --build build --target docs` (./run docs) writes
# build/docs/html/; a class, function, signal or field left undocumented, or
# a comment Doxygen cannot read, fails it.
find_package(Doxygen 1.9)
set_package_properties(Doxygen PROPERTIES TYPE OPTIONAL URL "https://www.doxygen.nl"
    PURPOSE "the API reference (the docs target, ./run docs)")
add_feature_info("API reference" DOXYGEN_FOUND "the docs target: Doxygen over the public headers")
if(NOT DOXYGEN_FOUND)
    return()
endif()

set(DOXYGEN_PROJECT_NAME Kestrix)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_PROJECT_BRIEF "Qt 5 plug-in library that talks to one device over a serial port")
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_GENERATE_HTML YES)
set(DOXYGEN_GENERATE_LATEX NO)
set(DOXYGEN_HAVE_DOT NO)
set(DOXYGEN_QUIET YES)
# A host includes <kestrix/kestrix.h>: names as the include path has them.
set(DOXYGEN_FULL_PATH_NAMES YES)
set(DOXYGEN_STRIP_FROM_PATH ${KESTRIX_PUBLIC_INCLUDE_DIR})
set(DOXYGEN_STRIP_FROM_INC_PATH ${KESTRIX_PUBLIC_INCLUDE_DIR})
set(DOXYGEN_JAVADOC_AUTOBRIEF YES)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
# What the headers' macros stand for in a host's build.
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
set(DOXYGEN_PREDEFINED "KESTRIX_EXPORT=" "Q_OBJECT=" "Q_DECLARE_METATYPE(x)=")
set(DOXYGEN_EXAMPLE_PATH ${PROJECT_SOURCE_DIR}/examples)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md)

doxygen_add_docs(docs
    ${PROJECT_SOURCE_DIR}/docs/api/mainpage.md ${PROJECT_SOURCE_DIR}/docs/api/examples.dox
    ${KESTRIX_PUBLIC_INCLUDE_DIR}/kestrix
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    COMMENT "Writing the API reference to ${DOXYGEN_OUTPUT_DIRECTORY}/html")
