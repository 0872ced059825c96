# The system tests: build/tarnwick driven through its console pseudo-terminal
# (tests/system), one CTest test per script. They need the drive and USB
# pieces, mtools and pyserial.
file(GLOB TW_SYSTEM_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/system/test_*.py)
foreach(test_file ${TW_SYSTEM_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME system.${test_name} COMMAND /usr/bin/python3 ${test_file})
  set_tests_properties(system.${test_name} PROPERTIES TIMEOUT 600 LABELS system
                       ENVIRONMENT "TARNWICK_BUILD=${CMAKE_BINARY_DIR}")
endforeach()
