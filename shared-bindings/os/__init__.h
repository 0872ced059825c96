// The os module: files and directories through the virtual filesystem, the
// settings file's values, random bytes and the system's names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

extern const qv_obj_module_t os_module;

// The absolute form of path: relative paths join the current directory, and
// ".." components are resolved when there are any. A new str.
qv_obj_t common_hal_os_path_abspath(qv_obj_t path);

// Makes path the current directory, as os.chdir does; false (nothing
// changed) when it cannot, for example with no drive. For the run cycle, which
// has no handler around it.
bool common_hal_os_chdir(const char *path);

// ---- the board's part (ports/zephyr/common-hal/os) -------------------------------------------

// size bytes from the cryptographically secure random source; false when it
// fails.
bool common_hal_os_urandom(uint8_t *buffer, size_t size);
// os.uname()'s named tuple.
qv_obj_t common_hal_os_uname(void);
