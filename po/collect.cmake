# Collects the marked texts of the sources into a template, the same way for
# the trallix_pot target (into po/trallix.pot) and for the test that finds it
# out of date (into a file of its own, then compared without the line that
# dates it and the source lines each text was found at, which every edit above
# it moves). Run with -P: SOURCE_DIR, XGETTEXT, VERSION, OUTPUT, and CHECK
# (the committed template) to compare instead of writing.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/conversion/*.cpp
     ${SOURCE_DIR}/conversion/*.h ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/cli/*.h
     ${SOURCE_DIR}/ui/*.cpp ${SOURCE_DIR}/ui/*.h ${SOURCE_DIR}/gdal/*.cpp ${SOURCE_DIR}/gdal/*.h)
list(SORT sources)
execute_process(
    COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --sort-by-file --add-comments=TRANSLATORS:
            --keyword=Translate --keyword=TranslatePlural:1,2 --keyword=TranslateIn:1c,2 --keyword=N_ --package-name=trallix
            --package-version=${VERSION} --msgid-bugs-address=trallix@example.org -o ${OUTPUT}
            ${sources}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "xgettext failed")
endif()
# The page's own texts (web/src), joined to the same template.
file(GLOB page_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/web/src/*.js)
list(REMOVE_ITEM page_sources web/src/worker.js)  # no texts, and syntax xgettext misreads
list(SORT page_sources)
if(page_sources)
    execute_process(
        COMMAND ${XGETTEXT} --from-code=UTF-8 --language=JavaScript --sort-by-file --join-existing
                --keyword=_ --keyword=ngettext:1,2 --package-name=trallix --package-version=${VERSION}
                --msgid-bugs-address=trallix@example.org -o ${OUTPUT} ${page_sources}
        WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "xgettext failed on the page's texts")
    endif()
endif()
if(DEFINED CHECK)
    # Each gettext release wraps long texts its own way (0.21 in Debian 12,
    # 0.23 in Debian 13): both unwrapped before comparing.
    get_filename_component(gettext_tools ${XGETTEXT} DIRECTORY)
    find_program(msgcat msgcat HINTS ${gettext_tools} REQUIRED)
    foreach(template made committed)
        set(from ${OUTPUT})
        if(template STREQUAL committed)
            set(from ${CHECK})
        endif()
        execute_process(COMMAND ${msgcat} --no-wrap -o ${OUTPUT}.${template} ${from}
                        RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "msgcat failed on ${from}")
        endif()
    endforeach()
    set(compared "^[^\"#]|^#[^:]|^\"[^P]|^\"P[^O]")
    file(STRINGS ${OUTPUT}.made made REGEX "${compared}")
    file(STRINGS ${OUTPUT}.committed committed REGEX "${compared}")
    if(NOT made STREQUAL committed)
        message(FATAL_ERROR "po/trallix.pot is out of date: cmake --build BUILD --target trallix_pot, "
                            "then msgmerge --update po/LANG.po po/trallix.pot")
    endif()
endif()
