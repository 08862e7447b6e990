# Converts the example under the locale LOCALE and compares the result with
# the committed reference byte for byte. EMULATOR, if given, runs UAM2GPX
# (wine for a Windows build).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=${LOCALE} LANG=${LOCALE} ${EMULATOR} ${UAM2GPX} -o ${OUTPUT} ${INPUT}
    RESULT_VARIABLE converted)
if(NOT converted EQUAL 0)
    message(FATAL_ERROR "uam2gpx failed under ${LOCALE}: ${converted}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${REFERENCE}
                RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${OUTPUT} differs from ${REFERENCE} under ${LOCALE}")
endif()
