// The host's .qvy writer: a module compiled by our compiler, written in the
// format the board's loader reads (py/persistentcode.h). The board only
// loads such files; they are made here, on the host.
#pragma once

#include "py/emitglue.h"
#include "py/vstr.h"

// Appends the whole file for the module's outer raw code and its tables to
// out. Raises TypeError for a constant the format cannot hold.
void qvy_write_module(vstr_t *out, const qv_raw_code_t *rc, const qv_module_constants_t *constants);

// run_script's compile hook: writes the module to the path set by
// qvy_set_output; 0 on success, else 1 with a message on standard error.
void qvy_set_output(const char *path);
int qvy_write_compiled(const qv_raw_code_t *rc, const qv_module_context_t *context);
