# Compressed messages: every QV_ERROR_TEXT("...") the firmware's sources
# declare is encoded by tools/gen_messages.py into one generated source with
# the shared tables and a record per message. Interned-string references use
# the numbers of the qstr header, so the encoding follows it. The outputs are
# rewritten only when their content changes.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(MESSAGES_CPP ${GENHDR_DIR}/messages.generated.cpp)
set(MESSAGES_TEST_INC ${GENHDR_DIR}/messages.test.inc)
set(MESSAGES_STAMP ${GENHDR_DIR}/messages.stamp)
set(MESSAGES_SOURCES_LIST ${GENHDR_DIR}/messages_sources.txt)

string(REPLACE ";" "\n" MESSAGES_SOURCES_TEXT "${TW_FIRMWARE_SOURCES}")
file(CONFIGURE OUTPUT ${MESSAGES_SOURCES_LIST} CONTENT "${MESSAGES_SOURCES_TEXT}\n" @ONLY)

add_custom_command(
  OUTPUT ${MESSAGES_STAMP}
  BYPRODUCTS ${MESSAGES_CPP} ${MESSAGES_TEST_INC}
  COMMAND ${Python3_EXECUTABLE} ${TW_ROOT}/tools/gen_messages.py
          --sources ${MESSAGES_SOURCES_LIST} --qstr ${QSTR_HEADER}
          --out ${MESSAGES_CPP} --test-out ${MESSAGES_TEST_INC} --stamp ${MESSAGES_STAMP}
  DEPENDS ${TW_ROOT}/tools/gen_messages.py ${MESSAGES_SOURCES_LIST} ${TW_FIRMWARE_SOURCES}
          ${QSTR_STAMP}
  COMMENT "Compressing messages"
  VERBATIM)
add_custom_target(messages_generated DEPENDS ${MESSAGES_STAMP})
add_dependencies(qv_py messages_generated)
# The records are part of the interpreter library.
target_sources(qv_py PRIVATE ${MESSAGES_CPP})
set_source_files_properties(${MESSAGES_CPP} PROPERTIES GENERATED TRUE)
