# System tests: each tests/system/test_*.py drives build/tarnwick as a user
# would (console on a pseudo-terminal, the live drive through FUSE, real host
# tools) and is one CTest test. Files beginning with "_" are their helpers.
if(NOT TARGET tarnwick)
  return()
endif()
find_program(TW_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TW_SYSTEM_PYTHON)
  message(WARNING "/usr/bin/python3 not found: the system tests are not registered")
  return()
endif()

file(GLOB TW_SYSTEM_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/system/test_*.py)
foreach(test_file ${TW_SYSTEM_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME system.${test_name} COMMAND ${TW_SYSTEM_PYTHON} ${test_file} -v)
  set_tests_properties(system.${test_name} PROPERTIES LABELS system TIMEOUT 600
                       ENVIRONMENT "TW_TARNWICK=$<TARGET_FILE:tarnwick>")
endforeach()
