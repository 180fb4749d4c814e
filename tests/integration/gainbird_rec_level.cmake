# gainbird-rec's live meter (on a pseudo-terminal, and silent without one) and its level control, end to end on
# the virtual card. The cases live in level_driver.py.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

foreach(case meter_terminal meter_pipe alc_log_restore alc_restore_on_error alc_needs_lines)
    add_test(NAME gainbird_rec_level.${case}
             COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/level_driver.py $<TARGET_FILE:gainbird-rec>
                     ${case})
    set_tests_properties(gainbird_rec_level.${case} PROPERTIES LABELS integration TIMEOUT 120)
endforeach()
