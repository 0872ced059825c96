#include "shared-bindings/util.h"

#include "extmod/vfs.h"
#include "py/runtime.h"

void raise_deinited_error(void) {
    qv_raise_ValueError(QV_ERROR_TEXT("Object has been deinitialised and can no longer be used"));
}

// The import machinery's test stats the path through the volume that holds
// it, under a handler of its own.
bool path_exists(const char *path) {
    return qv_vfs_import_stat(path) != QV_IMPORT_STAT_NO_EXIST;
}
