# Cross compile for the board's Cortex-M33 (the portable libraries, and the
# interpreter's image under QEMU). The flag sets are the build definition's
# (cmake/tarnwick.cmake). Only static libraries are built by the plain cross
# compile (no board link script), hence the static-library try-compile.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_ASM_COMPILER arm-none-eabi-gcc)
set(CMAKE_AR arm-none-eabi-ar)
set(CMAKE_RANLIB arm-none-eabi-ranlib)

include(${CMAKE_CURRENT_LIST_DIR}/tarnwick.cmake)
tw_flag_string(TW_M33_FLAG_STRING ${TW_M33_FLAGS} -ffp-contract=off)
set(CMAKE_C_FLAGS_INIT "${TW_M33_FLAG_STRING}")
set(CMAKE_CXX_FLAGS_INIT "${TW_M33_FLAG_STRING}")
set(CMAKE_ASM_FLAGS_INIT "${TW_M33_FLAG_STRING}")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
