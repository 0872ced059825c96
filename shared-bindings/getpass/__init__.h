// The getpass module: a line read from the console without echo.
#pragma once

#include "py/obj.h"
#include "py/print.h"

extern const qv_obj_module_t getpass_module;

// Writes prompt to out, then reads console bytes up to CR with no echo.
qv_obj_t shared_module_getpass_getpass(const char *prompt, const qv_print_t *out);
