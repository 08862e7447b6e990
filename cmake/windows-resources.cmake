# The Windows resources of every program: one icon of every size and the
# window's background picture, made at build time from the PNGs that the Qt
# window uses; a version block from project(VERSION) and the maker's name
# and address from conversion/app/app_identity.h; the manifest.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(TRALLIX_RESOURCE_DIR ${PROJECT_BINARY_DIR}/windows-resources)
set(resources ${PROJECT_SOURCE_DIR}/ui/resources)
set(make_resources ${PROJECT_SOURCE_DIR}/ui/win32/make_resources.py)
set(icon_pngs ${resources}/trallix.png)
foreach(size 16 24 48 64 128 256)
    list(APPEND icon_pngs ${resources}/icons/trallix-${size}.png)
endforeach()
set(TRALLIX_RC_ICON ${TRALLIX_RESOURCE_DIR}/trallix.ico)
add_custom_command(
    OUTPUT ${TRALLIX_RC_ICON} ${TRALLIX_RESOURCE_DIR}/tlo.bmp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TRALLIX_RESOURCE_DIR}
    COMMAND Python3::Interpreter ${make_resources} ico ${TRALLIX_RC_ICON} ${icon_pngs}
    COMMAND Python3::Interpreter ${make_resources} bmp ${resources}/tlo.png
            ${TRALLIX_RESOURCE_DIR}/tlo.bmp
    DEPENDS ${make_resources} ${icon_pngs} ${resources}/tlo.png
    COMMENT "Making the Windows icon and background picture"
    VERBATIM)
add_custom_target(trallix_windows_pictures DEPENDS ${TRALLIX_RC_ICON} ${TRALLIX_RESOURCE_DIR}/tlo.bmp)

file(STRINGS ${PROJECT_SOURCE_DIR}/conversion/app/app_identity.h maker_line REGEX "kMakerName")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TRALLIX_RC_MAKER "${maker_line}")
file(STRINGS ${PROJECT_SOURCE_DIR}/conversion/app/app_identity.h contact_line REGEX "kContactAddress")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TRALLIX_RC_CONTACT "${contact_line}")
# Four numbers, as Windows shows a version: 0.2 is 0.2.0.0.
set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
                  ${PROJECT_VERSION_TWEAK})
set(TRALLIX_RC_VERSION_COMMAS "")
foreach(part ${version_parts})
    if(part STREQUAL "")
        set(part 0)
    endif()
    list(APPEND TRALLIX_RC_VERSION_COMMAS ${part})
endforeach()
list(LENGTH TRALLIX_RC_VERSION_COMMAS parts)
while(parts LESS 4)
    list(APPEND TRALLIX_RC_VERSION_COMMAS 0)
    math(EXPR parts "${parts} + 1")
endwhile()
list(JOIN TRALLIX_RC_VERSION_COMMAS "." TRALLIX_RC_VERSION_DOTS)
list(JOIN TRALLIX_RC_VERSION_COMMAS "," TRALLIX_RC_VERSION_COMMAS)

# Gives `target` its icon, version block (with `description`) and manifest;
# called in the folder that defines the target.
function(trallix_windows_resources target description)
    set(TRALLIX_RC_NAME ${target})
    set(TRALLIX_RC_DESCRIPTION ${description})
    set(TRALLIX_RC_MANIFEST ${TRALLIX_RESOURCE_DIR}/${target}.manifest)
    set(rc ${TRALLIX_RESOURCE_DIR}/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/ui/win32/trallix.manifest ${TRALLIX_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/ui/win32/program.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${TRALLIX_RC_ICON};${TRALLIX_RC_MANIFEST}")
    add_dependencies(${target} trallix_windows_pictures)
endfunction()
