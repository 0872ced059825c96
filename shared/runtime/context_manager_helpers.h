// The __exit__ that hardware and display classes share: it deinitialises.
#pragma once

#include "py/obj.h"

// __exit__(self, exc_type, exc_value, traceback): calls self.deinit() and
// returns None, so the exception (if any) propagates.
qv_obj_t default___exit__(size_t n_args, const qv_obj_t *args);
extern const qv_obj_fun_builtin_var_t default___exit___obj;
