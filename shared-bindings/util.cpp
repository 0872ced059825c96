#include "shared-bindings/util.h"

#include "py/runtime.h"

// The import machinery's file test (the drive's virtual filesystem on the
// board, host files in quorrel): 0 when the path does not exist. It stats the
// path under an exception handler of its own.
int qv_vfs_import_stat(const char *path);

void raise_deinited_error(void) {
    qv_raise_ValueError(QV_ERROR_TEXT("Object has been deinitialised and can no longer be used"));
}

bool path_exists(const char *path) {
    return qv_vfs_import_stat(path) != 0;
}
