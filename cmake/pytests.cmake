# Python behaviour tests: one CTest test per script under tests/py, run by
# tests/py/run.py under build/quorrel and compared with CPython's output (or
# a checked-in SCRIPT.py.exp). Files and folders whose names begin with "_"
# are helpers the scripts import, not tests. Each script runs a second time
# compiled to .qvy (py_qvy.*).
if(NOT TARGET quorrel)
  return()
endif()
find_program(TW_ORACLE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT TW_ORACLE_PYTHON)
  message(WARNING "/usr/bin/python3 not found: the Python tests are not registered")
  return()
endif()

file(GLOB_RECURSE TW_PY_TESTS CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/tests/py
     ${CMAKE_SOURCE_DIR}/tests/py/*.py)
foreach(test ${TW_PY_TESTS})
  if(test STREQUAL "run.py" OR test MATCHES "(^|/)_")
    continue()
  endif()
  string(REGEX REPLACE "\\.py$" "" test_name ${test})
  add_test(NAME py.${test_name}
           COMMAND ${TW_ORACLE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/py/run.py
                   --quorrel $<TARGET_FILE:quorrel> --python ${TW_ORACLE_PYTHON}
                   ${CMAKE_SOURCE_DIR}/tests/py/${test})
  set_tests_properties(py.${test_name} PROPERTIES LABELS py TIMEOUT 300)
  # The same script compiled to a .qvy module and run from that.
  add_test(NAME py_qvy.${test_name}
           COMMAND ${TW_ORACLE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/py/run.py --qvy
                   --quorrel $<TARGET_FILE:quorrel> --python ${TW_ORACLE_PYTHON}
                   ${CMAKE_SOURCE_DIR}/tests/py/${test})
  set_tests_properties(py_qvy.${test_name} PROPERTIES LABELS py_qvy TIMEOUT 300)
endforeach()

# The command line itself, checked from outside.
add_test(NAME py.cli COMMAND ${TW_ORACLE_PYTHON} ${CMAKE_SOURCE_DIR}/tests/py/_cli.py $<TARGET_FILE:quorrel>)
set_tests_properties(py.cli PROPERTIES LABELS py TIMEOUT 300)
