# The one build definition that every build of the tree uses: the simulated
# board and its tests (CMakeLists.txt), the Cortex-M33 cross compile (its
# toolchain file, cmake/arm-m33.cmake, takes the flag sets from here), the
# interpreter under QEMU (ports/qemu-m33) and the fuzz targets. It holds the
# compiler flag sets, the optimisation level, the libraries' include roots
# and the Python test registration.
include_guard(GLOBAL)

get_filename_component(TW_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# ---- flag sets -------------------------------------------------------------
# The firmware's C++: no exceptions or RTTI, ARM's unsigned char, and
# single-precision results that must not change through fused multiply-add.
set(TW_CXX_FLAGS -fno-exceptions -fno-rtti -funsigned-char -ffp-contract=off -fno-threadsafe-statics)
# Warnings are errors in every configuration, so a new one is fixed where it
# appears.
set(TW_WARNING_FLAGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers -Werror)
# The simulated board is a 32-bit program; x87 excess precision would change
# single-precision results, hence SSE. i386 has no PC-relative data
# addressing: position-independent code pays a PC thunk in every function
# that touches a global, about a tenth of the time.
set(TW_HOST_FLAGS -m32 -msse2 -mfpmath=sse -fno-pie -D_FILE_OFFSET_BITS=64)
set(TW_HOST_LINK_FLAGS -m32 -no-pie)
# No vptr check: the firmware has no RTTI, so tests (which have it) calling
# its virtual classes would all be reported.
set(TW_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
set(TW_SANITIZE_LINK_FLAGS -fsanitize=address,undefined)
# The board's processor: Thumb-2 with the single-precision FPU.
set(TW_M33_FLAGS -mcpu=cortex-m33 -mfpu=fpv5-sp-d16 -mfloat-abi=hard -mthumb)
# The QEMU image: a section per function and object, so its link keeps only
# what is used.
set(TW_QEMU_FLAGS -ffunction-sections -fdata-sections)
# Fuzz targets: the sanitizer build with trace-pc coverage for libFuzzer.
set(TW_FUZZ_FLAGS -fsanitize-coverage=trace-pc,trace-cmp -O1)

# ---- optimisation ----------------------------------------------------------
# Release builds of the host programs: -O2. Measured against -O3 with
# callgrind over bench/: -O3 moves single benchmarks by up to 7 % either way
# (fib and dicts slower, strings and serialize faster) for 0.4 % on the
# geometric mean, so the smaller code stays. The board's builds are sized:
# -Os.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os -DNDEBUG" CACHE STRING "" FORCE)

# A flag set as one command-line string (toolchain files, commands).
function(tw_flag_string out)
  string(JOIN " " text ${ARGN})
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The language and defaults every project of the tree starts from.
macro(tw_project_defaults default_build_type)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS ON)
  set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE ${default_build_type})
  endif()
  # The Debug configuration checks what the release build trusts.
  add_compile_options($<$<CONFIG:Debug>:-DQV_DEBUG=1>)
  # The generated headers live in the core's include root itself (see below).
  set(GENHDR_DIR ${CMAKE_BINARY_DIR}/include-roots/core/genhdr)
  file(MAKE_DIRECTORY ${GENHDR_DIR})
endmacro()

# A static library of firmware code with the firmware's flags. An empty
# library still needs one source, so a folder whose sources are all filtered
# out keeps the tree configurable.
function(tw_library name)
  set(empty ${CMAKE_BINARY_DIR}/empty.cpp)
  if(NOT EXISTS ${empty})
    file(WRITE ${empty} "")
  endif()
  add_library(${name} STATIC ${ARGN} ${empty})
  tw_firmware_flags(${name})
endfunction()

function(tw_firmware_flags target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TW_CXX_FLAGS} ${TW_WARNING_FLAGS}>)
endfunction()

# ---- include roots -----------------------------------------------------------
# Each library sees only the folders it may include, so a wrong include fails
# to compile: the build folder holds one root per layer, made of links to the
# repository's folders (a header is still named "py/obj.h", "supervisor/...",
# <zephyr/kernel.h>). The layers:
#   TW_INC_CORE      py/ and the generated headers: what the core sees
#   TW_INC_FIRMWARE  the firmware's folders and the board layer (ports/zephyr)
#   TW_INC_RTOS      the platform's RTOS-named headers (<zephyr/...>, the FAT
#                    library, TLSF), one root per platform folder
#   TW_INC_SIM       the simulator's own headers (<sim/...>): the platform and
#                    the simulator's entries only
#   TW_INC_HOSTED    the host programs' shared port (ports/hosted)
#   TW_INC_QUORREL, TW_INC_QEMU  each host program's own folder
# Roots are remade at each configure; folders appear by glob. The generated
# headers are written into the core's root, not linked: the build tool knows
# a generated header by the path it is written to, and rebuilds what
# includes it only when it sees it under that path.
set(TW_ROOTS ${CMAKE_BINARY_DIR}/include-roots)

# Links root/PATH to the repository's PATH for each PATH given.
function(tw_root_links root)
  foreach(path ${ARGN})
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${TW_ROOT}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
endfunction()

function(tw_include_roots)
  file(GLOB old_roots LIST_DIRECTORIES true ${TW_ROOTS}/* ${TW_ROOTS}/core/*)
  list(REMOVE_ITEM old_roots ${TW_ROOTS}/core ${GENHDR_DIR})
  if(old_roots)
    file(REMOVE_RECURSE ${old_roots})
  endif()
  tw_root_links(${TW_ROOTS}/core py)
  tw_root_links(${TW_ROOTS}/firmware supervisor shared extmod shared-bindings shared-module ports/zephyr)
  tw_root_links(${TW_ROOTS}/hosted ports/hosted)
  tw_root_links(${TW_ROOTS}/quorrel quorrel)
  tw_root_links(${TW_ROOTS}/qemu ports/qemu-m33)
  set(rtos)
  set(sim)
  file(GLOB entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${TW_ROOT} ${TW_ROOT}/platform/*/include/*)
  foreach(entry ${entries})
    string(REGEX REPLACE "^platform/([^/]+)/include/.*" "\\1" part ${entry})
    get_filename_component(name ${entry} NAME)
    if(name STREQUAL "sim")
      file(MAKE_DIRECTORY ${TW_ROOTS}/sim/${part})
      file(CREATE_LINK ${TW_ROOT}/${entry} ${TW_ROOTS}/sim/${part}/sim SYMBOLIC)
      list(APPEND sim ${TW_ROOTS}/sim/${part})
    else()
      file(MAKE_DIRECTORY ${TW_ROOTS}/rtos/${part})
      file(CREATE_LINK ${TW_ROOT}/${entry} ${TW_ROOTS}/rtos/${part}/${name} SYMBOLIC)
      list(APPEND rtos ${TW_ROOTS}/rtos/${part})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES rtos)
  list(REMOVE_DUPLICATES sim)
  set(TW_INC_CORE ${TW_ROOTS}/core PARENT_SCOPE)
  set(TW_INC_FIRMWARE ${TW_ROOTS}/firmware PARENT_SCOPE)
  set(TW_INC_HOSTED ${TW_ROOTS}/hosted PARENT_SCOPE)
  set(TW_INC_QUORREL ${TW_ROOTS}/quorrel PARENT_SCOPE)
  set(TW_INC_QEMU ${TW_ROOTS}/qemu PARENT_SCOPE)
  set(TW_INC_RTOS ${rtos} PARENT_SCOPE)
  set(TW_INC_SIM ${sim} PARENT_SCOPE)
endfunction()

# The roots a target sees: any of CORE FIRMWARE RTOS SIM HOSTED QUORREL QEMU,
# and paths.
function(tw_sees target)
  set(dirs)
  foreach(layer ${ARGN})
    if(DEFINED TW_INC_${layer})
      list(APPEND dirs ${TW_INC_${layer}})
    else()
      list(APPEND dirs ${layer})
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${dirs})
endfunction()

# ---- Python tests ----------------------------------------------------------
# One CTest test per script under tests/py, NAME.SCRIPT labelled LABEL: run by
# tests/py/run.py (with any further arguments given) under the interpreter
# command and compared with CPython's output, or with a checked-in
# SCRIPT.py.exp. Files and folders whose names begin with "_" are helpers the
# scripts import, not tests.
function(tw_python_tests name label quorrel)
  find_program(TW_ORACLE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
  file(GLOB_RECURSE scripts CONFIGURE_DEPENDS RELATIVE ${TW_ROOT}/tests/py ${TW_ROOT}/tests/py/*.py)
  foreach(script ${scripts})
    if(script STREQUAL "run.py" OR script MATCHES "(^|/)_")
      continue()
    endif()
    string(REGEX REPLACE "\\.py$" "" test_name ${script})
    add_test(NAME ${name}.${test_name}
             COMMAND ${TW_ORACLE_PYTHON} ${TW_ROOT}/tests/py/run.py ${ARGN} --quorrel ${quorrel}
                     --python ${TW_ORACLE_PYTHON} ${TW_ROOT}/tests/py/${script})
    set_tests_properties(${name}.${test_name} PROPERTIES LABELS ${label} TIMEOUT 300)
  endforeach()
endfunction()

# ---- unit tests ------------------------------------------------------------
# A unit test binary gets the firmware's warnings, errors included; only the
# tests that recurse until the stack check raises, which the compiler reports
# as endless recursion, are let off that one.
# Each GoogleTest case of it is its own CTest test, unit.BINARY.SUITE.CASE,
# so the cases of one slow binary spread over the cores instead of setting
# the suite's wall time; each case then runs alone in a process of its own.
# The cases are listed when ctest starts, not at build time, so a build never
# runs its tests.
include(GoogleTest)
function(tw_unit_test target)
  target_compile_options(${target} PRIVATE ${TW_WARNING_FLAGS} -Wno-infinite-recursion)
  gtest_discover_tests(${target} TEST_PREFIX unit.${target}. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 600 LABELS unit)
endfunction()
