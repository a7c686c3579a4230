# SPDX-License-Identifier: MIT
# The optional parts of the build and what each needs.
#
# kestrix_part_option(NAME DEFAULT DOC): a cache setting for one part, AUTO,
# ON or OFF. AUTO builds the part when everything it needs is found and
# otherwise leaves it out, with the reason in the feature summary; ON is
# asking for it: anything missing fails the configure; OFF leaves it out
# without looking for what it needs.
function(kestrix_part_option name default doc)
    set(${name} ${default} CACHE STRING "${doc}: AUTO (when what it needs is found), ON or OFF")
    set_property(CACHE ${name} PROPERTY STRINGS AUTO ON OFF)
endfunction()

# kestrix_part_asked(NAME OUT): OUT is true when the part's setting is ON
# (or another true value), false for AUTO and OFF.
function(kestrix_part_asked name out)
    string(TOUPPER "${${name}}" setting)
    if(setting STREQUAL "AUTO" OR NOT setting)
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# kestrix_resolve_part(NAME FEATURE name DESCRIPTION text
#                      [NEEDS variable "what it is" ...]):
# decides whether the part is built, once what it needs has been looked for.
# Each NEEDS pair is a variable that is true when one need is met and the
# need's name, with the Debian package that brings it; a part's parent part
# comes first, as what the part needs is looked for only under it. Sets NAME in the
# caller's scope to ON or OFF, over the cache setting, so that the rest of
# the build sees only those two; adds the part to the feature summary.
function(kestrix_resolve_part name)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FEATURE;DESCRIPTION" "NEEDS")
    string(TOUPPER "${${name}}" setting)
    if(NOT setting MATCHES "^(AUTO|ON|OFF|TRUE|FALSE|YES|NO|Y|N|1|0)$")
        message(FATAL_ERROR "${name}=${${name}}: AUTO, ON or OFF")
    endif()
    kestrix_part_asked(${name} asked)
    set(missing "")
    if(setting STREQUAL "AUTO" OR asked)
        set(needs ${ARG_NEEDS})
        while(needs)
            list(POP_FRONT needs variable what)
            # What was not looked for, because an earlier need was missing,
            # is not named as missing too.
            if(NOT ${variable} AND (DEFINED ${variable} OR NOT missing))
                list(APPEND missing "${what}")
            endif()
        endwhile()
    endif()
    list(JOIN missing ", " missing_text)
    if(asked AND missing)
        get_property(settings CACHE ${name} PROPERTY STRINGS)
        if("AUTO" IN_LIST settings)
            set(instead " (-D${name}=AUTO leaves it out instead)")
        endif()
        message(FATAL_ERROR "${name}=${${name}} asks for ${ARG_FEATURE}, which needs what is missing: ${missing_text}${instead}")
    endif()
    if(setting STREQUAL "AUTO" OR asked)
        if(missing)
            set(built OFF)
            set(description "${ARG_DESCRIPTION}; left out: needs ${missing_text}")
        else()
            set(built ON)
            set(description "${ARG_DESCRIPTION}")
        endif()
    else()
        set(built OFF)
        set(description "${ARG_DESCRIPTION}; left out: ${name}=${${name}}")
    endif()
    set(${name} ${built} PARENT_SCOPE)
    add_feature_info("${ARG_FEATURE}" built "${description}")
endfunction()
