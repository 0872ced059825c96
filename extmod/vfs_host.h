// A volume over the host's own files, for the programs that run the
// interpreter on a host (build/quorrel, the emulated board): mounted at "/"
// as the only volume and the current one, so that open(), import and the
// script go through the same virtual filesystem and file objects as on the
// board. Paths reach the host as they are: relative ones from its working
// directory, absolute ones from its root. The program supplies how a host
// file is opened and tested; the file objects do the rest with its
// operations (extmod/vfs_file.h).
#pragma once

#include "extmod/vfs_file.h"

struct qv_vfs_host_t {
    qv_obj_base_t base; // &qv_vfs_host_type
    // Opens path with open()'s flags into the file's state: 0 or a board
    // error number.
    int (*open)(const char *path, uint8_t flags, void *state);
    // QV_IMPORT_STAT_NO_EXIST, _DIR or _FILE.
    int (*import_stat)(const char *path);
    const qv_file_ops_t *file_ops;
    size_t state_size;
};

extern const qv_obj_type_t qv_vfs_host_type;

// Makes the volume the whole mount table, at "/", and the current mount.
void qv_vfs_host_mount(const qv_vfs_host_t *volume);
