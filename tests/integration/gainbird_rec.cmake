# gainbird-rec end to end: the real program records from the virtual card, and an independent reader
# (Python's wave module) checks the file against what the card fed. The cases live in rec_driver.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

foreach(case stereo16 mono8 trigger arguments failures fallback sigkill stall sigterm sigint stdout fifo cut_size cut_time
             strftime)
    add_test(NAME gainbird_rec.${case}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/rec_driver.py $<TARGET_FILE:gainbird-rec> ${case})
    set_tests_properties(gainbird_rec.${case} PROPERTIES LABELS integration TIMEOUT 180
        ENVIRONMENT GAINBIRD_PROJECT_VERSION=${PROJECT_VERSION})
endforeach()
