# THIRD-PARTY.txt: the notices of what the Windows programs contain besides
# our own code, which the licences of those parts ask to travel with them.
# Made from the licence files themselves: expat's COPYING from the expat
# that the build links (scripts/windows-checks.sh keeps it beside the
# library), libintl's LGPL and the source it was built from (kept the same
# way beside it), and the mingw-w64 runtime's and winpthreads' from the
# copyright file of Debian's mingw-w64 package.

if(expat_DIR)
    set(expat_license_default ${expat_DIR}/../../../share/doc/expat/COPYING)
    get_filename_component(expat_license_default ${expat_license_default} ABSOLUTE)
endif()
set(TRALLIX_EXPAT_LICENSE "${expat_license_default}" CACHE FILEPATH
    "expat's licence (COPYING), for THIRD-PARTY.txt")
if(Intl_LIBRARY)
    get_filename_component(libintl_doc_default ${Intl_LIBRARY}/../../share/doc/libintl ABSOLUTE)
endif()
set(TRALLIX_LIBINTL_LICENSE "${libintl_doc_default}/COPYING.LIB" CACHE FILEPATH
    "libintl's licence (the LGPL), for THIRD-PARTY.txt")
set(TRALLIX_LIBINTL_SOURCE "${libintl_doc_default}/SOURCE" CACHE FILEPATH
    "Where the linked libintl was built from, one line, for THIRD-PARTY.txt")
set(TRALLIX_MINGW_COPYRIGHT /usr/share/doc/mingw-w64-x86-64-dev/copyright CACHE FILEPATH
    "The machine-readable copyright file of mingw-w64, for THIRD-PARTY.txt")
foreach(source TRALLIX_EXPAT_LICENSE TRALLIX_LIBINTL_LICENSE TRALLIX_LIBINTL_SOURCE TRALLIX_MINGW_COPYRIGHT)
    if(NOT EXISTS "${${source}}")
        message(FATAL_ERROR "THIRD-PARTY.txt needs ${source}, not found at '${${source}}'")
    endif()
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TRALLIX_EXPAT_LICENSE} ${TRALLIX_LIBINTL_LICENSE} ${TRALLIX_LIBINTL_SOURCE}
             ${TRALLIX_MINGW_COPYRIGHT})

# The paragraphs of a machine-readable copyright file whose Files match
# `wanted` and not `unwanted` (regular expressions), followed by the licence
# texts that they name without giving.
function(copyright_excerpt file wanted unwanted out)
    file(READ ${file} text)
    # A CMake list splits at ";" but not inside brackets: both are masked.
    string(REPLACE ";" "<semicolon>" text "${text}")
    string(REPLACE "[" "<open>" text "${text}")
    string(REPLACE "]" "<close>" text "${text}")
    string(REGEX REPLACE "\n([ \t]*\n)+" ";" paragraphs "${text}")
    set(excerpt "")
    set(named "")
    foreach(paragraph IN LISTS paragraphs)
        if(paragraph MATCHES "^Files:([^\n]*(\n[ \t][^\n]*)*)")
            set(files "${CMAKE_MATCH_1}")
            if(files MATCHES "${wanted}" AND NOT files MATCHES "${unwanted}")
                string(APPEND excerpt "${paragraph}\n\n")
                if(paragraph MATCHES "\nLicense: ([^\n]+)\n?$")
                    # A short name alone: its text is in a paragraph of its own.
                    string(REGEX REPLACE " (and|or) " ";" names "${CMAKE_MATCH_1}")
                    list(APPEND named ${names})
                endif()
            endif()
        endif()
    endforeach()
    foreach(paragraph IN LISTS paragraphs)
        if(paragraph MATCHES "^License: ([^\n]+)\n")
            list(FIND named "${CMAKE_MATCH_1}" index)
            if(index GREATER -1)
                string(APPEND excerpt "${paragraph}\n\n")
                list(REMOVE_ITEM named "${CMAKE_MATCH_1}")
            endif()
        endif()
    endforeach()
    string(REPLACE "<semicolon>" ";" excerpt "${excerpt}")
    string(REPLACE "<open>" "[" excerpt "${excerpt}")
    string(REPLACE "<close>" "]" excerpt "${excerpt}")
    set(${out} "${excerpt}" PARENT_SCOPE)
endfunction()

file(READ ${TRALLIX_EXPAT_LICENSE} expat_license)
file(READ ${TRALLIX_LIBINTL_LICENSE} libintl_license)
file(STRINGS ${TRALLIX_LIBINTL_SOURCE} libintl_source LIMIT_COUNT 1)
# The runtime's own startup and library code and winpthreads; not the
# headers alone, the profiling code (linked only with -pg) or the tests.
copyright_excerpt(${TRALLIX_MINGW_COPYRIGHT}
                  "^ \\*$|mingw-w64-crt/|mingw-w64-libraries/winpthreads/"
                  "mingw-w64-crt/profile/|winpthreads/tests_pthread/"
                  mingw_notices)
if(NOT mingw_notices MATCHES "winpthreads")
    message(FATAL_ERROR "${TRALLIX_MINGW_COPYRIGHT} names no winpthreads")
endif()

function(heading text out)
    string(REGEX REPLACE "." "=" underline "${text}")
    set(${out} "${text}\n${underline}" PARENT_SCOPE)
endfunction()
string(STRIP "expat ${expat_VERSION}" expat_name)
heading("${expat_name}, the XML parser that reads GPX files" expat_heading)
heading("libintl of GNU gettext, which finds the translated messages" libintl_heading)
heading("mingw-w64: its C runtime and winpthreads (POSIX threads)" mingw_heading)
set(TRALLIX_THIRD_PARTY_NOTICES
    "The Trallix programs for Windows contain, linked in, the parts below,
whose licences ask that their notices go with the programs. The C++ runtime
of GCC (libstdc++, libgcc) is linked in too, under the GCC Runtime Library
Exception, which asks for no notice.


${expat_heading}

${expat_license}

${libintl_heading}

Copyright (C) 1995-2020 Free Software Foundation, Inc.

libintl is free software under the GNU Lesser General Public License,
version 2.1 or (at your option) any later version, whose text follows. The
programs contain it unchanged, built from

    ${libintl_source}.

Its source is part of every Debian archive (the source package \"gettext\")
and at https://www.gnu.org/software/gettext/. The source of Trallix, which
you may relink with a changed libintl, is at ${CPACK_PACKAGE_HOMEPAGE_URL}.

${libintl_license}

${mingw_heading}

As Debian's mingw-w64 package states them:

${mingw_notices}")
