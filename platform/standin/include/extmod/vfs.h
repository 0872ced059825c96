// TEMPORARY until the drive lands: the VFS calls the run cycle makes.
#pragma once
#include <cstddef>
#include "py/obj.h"
struct qv_vfs_mount_t {
    const char *str;
    size_t len;
    qv_obj_t obj;
    qv_vfs_mount_t *next;
};
#define QV_IMPORT_STAT_NO_EXIST (0)
#define QV_IMPORT_STAT_DIR (1)
#define QV_IMPORT_STAT_FILE (2)
void qv_vfs_umount(qv_obj_t mnt_in);
void qv_vfs_umount_heap_mounts(void);
int qv_vfs_import_stat(const char *path);
