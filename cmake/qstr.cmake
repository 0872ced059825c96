# Interned strings: gather every QV_QSTR_<name> the firmware's sources use into
# the constant pools (tools/gen_qstr.py). The scan re-runs when a source
# changes, but the header is rewritten only when the set of names changes, so
# an ordinary edit does not rebuild everything that includes py/qstr.h.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QSTR_HEADER ${GENHDR_DIR}/qstrdefs.generated.h)
set(QSTR_STAMP ${GENHDR_DIR}/qstrdefs.stamp)
set(QSTR_SOURCES_LIST ${GENHDR_DIR}/qstr_sources.txt)

# The list of files to scan; written only when it changes.
string(REPLACE ";" "\n" QSTR_SOURCES_TEXT "${TW_FIRMWARE_SOURCES}")
file(CONFIGURE OUTPUT ${QSTR_SOURCES_LIST} CONTENT "${QSTR_SOURCES_TEXT}\n" @ONLY)

add_custom_command(
  OUTPUT ${QSTR_STAMP}
  BYPRODUCTS ${QSTR_HEADER}
  COMMAND ${Python3_EXECUTABLE} ${TW_ROOT}/tools/gen_qstr.py
          --output ${QSTR_HEADER} --stamp ${QSTR_STAMP} --sources-from ${QSTR_SOURCES_LIST}
  DEPENDS ${TW_ROOT}/tools/gen_qstr.py ${QSTR_SOURCES_LIST} ${TW_FIRMWARE_SOURCES}
  COMMENT "Collecting interned strings"
  VERBATIM)
add_custom_target(qstr_generated DEPENDS ${QSTR_STAMP})
add_dependencies(qv_py qstr_generated)
