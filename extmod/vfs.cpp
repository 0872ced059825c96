// The mount table, path resolution, the built-in open and import's file test
// (see extmod/vfs.h).
#include "extmod/vfs.h"

#include <cstring>

#include "py/gc.h"
#include "py/mpstate.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

#define QV_ENODEV (19)
#define QV_EPERM (1)

qv_vfs_mount_t *qv_vfs_lookup_path(const char *path, const char **path_out) {
    // Callers use the path even when no volume holds it (to raise with it).
    *path_out = path;
    bool absolute = path[0] == '/';
    if (absolute) {
        ++path;
    } else if (QV_STATE_VM(vfs_cur) != nullptr) {
        *path_out = path;
        return QV_STATE_VM(vfs_cur);
    }
    if (absolute && path[0] == '\0') {
        return QV_VFS_ROOT;
    }
    for (qv_vfs_mount_t *vfs = QV_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == 1) {
            // The root mount holds everything; its paths keep their "/".
            *path_out = absolute ? path - 1 : path;
            return vfs;
        }
        size_t len = vfs->len - 1;
        if (strncmp(path, vfs->str + 1, len) == 0 && (path[len] == '/' || path[len] == '\0')) {
            *path_out = path[len] == '/' ? path + len : "/";
            return vfs;
        }
    }
    return QV_VFS_NONE;
}

qv_obj_t qv_vfs_proxy_call(qv_vfs_mount_t *vfs, qstr method_name, size_t n_args, const qv_obj_t *args) {
    if (vfs == QV_VFS_NONE) {
        qv_raise_OSError(QV_ENODEV);
    }
    if (vfs == QV_VFS_ROOT) {
        qv_raise_OSError(QV_EPERM);
    }
    qv_obj_t meth[4];
    qv_load_method(vfs->obj, method_name, meth);
    for (size_t i = 0; i < n_args && i < 2; ++i) {
        meth[2 + i] = args[i];
    }
    return qv_call_method_n_kw(n_args, 0, meth);
}

// The inside path as an object: the caller's own when nothing was cut off.
static qv_obj_t inside_path_obj(qv_obj_t path_in, const char *path, const char *inside) {
    if (inside == path) {
        return path_in;
    }
    return qv_obj_new_str(inside, strlen(inside));
}

qv_obj_t qv_vfs_call_path(const char *path, qstr method_name, size_t n_args, const qv_obj_t *args) {
    const char *inside;
    qv_vfs_mount_t *vfs = qv_vfs_lookup_path(path, &inside);
    if (vfs == QV_VFS_NONE || vfs == QV_VFS_ROOT) {
        qv_vfs_proxy_call(vfs, method_name, 0, nullptr);
    }
    qv_obj_t call_args[2] = {qv_obj_new_str(inside, strlen(inside)), n_args > 0 ? args[0] : qv_const_none};
    return qv_vfs_proxy_call(vfs, method_name, 1 + (n_args > 0 ? 1 : 0), call_args);
}

qv_vfs_mount_t *qv_vfs_find_mount(const char *path, size_t len) {
    for (qv_vfs_mount_t *vfs = QV_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        if (vfs->len == len && memcmp(vfs->str, path, len) == 0) {
            return vfs;
        }
    }
    return nullptr;
}

void qv_vfs_add_mount(qv_vfs_mount_t *vfs) {
    vfs->next = QV_STATE_VM(vfs_mount_table);
    QV_STATE_VM(vfs_mount_table) = vfs;
}

// Unlinks the record and tells its volume.
static void unmount_record(qv_vfs_mount_t **link) {
    qv_vfs_mount_t *vfs = *link;
    *link = vfs->next;
    if (QV_STATE_VM(vfs_cur) == vfs) {
        QV_STATE_VM(vfs_cur) = nullptr;
    }
    qv_vfs_proxy_call(vfs, QV_QSTR_umount, 0, nullptr);
}

void qv_vfs_umount(qv_obj_t mnt_in) {
    size_t len = 0;
    const char *path = qv_obj_is_str(mnt_in) ? qv_obj_str_get_data(mnt_in, &len) : nullptr;
    for (qv_vfs_mount_t **link = &QV_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
        qv_vfs_mount_t *vfs = *link;
        if (path != nullptr ? (vfs->len == len && memcmp(vfs->str, path, len) == 0) : vfs->obj == mnt_in) {
            unmount_record(link);
            return;
        }
    }
    qv_raise_OSError(QV_EINVAL);
}

// Unmounts the record; a volume whose umount raises is unmounted all the same.
static void unmount_record_quietly(qv_vfs_mount_t **link) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        unmount_record(link);
        nlr_pop();
    }
}

// A volume without chdir (the host's files) has no directory to go back from.
static void chdir_to_root_quietly(qv_vfs_mount_t *vfs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t root = qv_obj_new_str("/", 1);
        qv_vfs_proxy_call(vfs, QV_QSTR_chdir, 1, &root);
        nlr_pop();
    }
}

void qv_vfs_umount_heap_mounts(void) {
    qv_vfs_mount_t **link = &QV_STATE_VM(vfs_mount_table);
    qv_vfs_mount_t *last = nullptr;
    while (*link != nullptr) {
        if (gc_ptr_on_heap(*link)) {
            unmount_record_quietly(link);
        } else {
            last = *link;
            link = &(*link)->next;
        }
    }
    // The next run starts in the root of the last volume left, the internal
    // drive: the current directory's string dies with this run's heap, and
    // the volume's own current directory goes back with it.
    QV_STATE_VM(cwd_path) = QV_OBJ_NULL;
    QV_STATE_VM(vfs_cur) = last;
    if (last != nullptr) {
        chdir_to_root_quietly(last);
    }
}

int qv_vfs_import_stat(const char *path) {
    const char *inside;
    qv_vfs_mount_t *vfs = qv_vfs_lookup_path(path, &inside);
    if (vfs == QV_VFS_NONE || vfs == QV_VFS_ROOT) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    const qv_vfs_proto_t *proto = (const qv_vfs_proto_t *)qv_proto_get(QV_QSTR_protocol_vfs, vfs->obj);
    if (proto != nullptr) {
        return proto->import_stat(QV_OBJ_TO_PTR(vfs->obj), inside);
    }
    // Any other volume answers through its stat method.
    qv_obj_t stat;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qv_obj_t arg = qv_obj_new_str(inside, strlen(inside));
        stat = qv_vfs_proxy_call(vfs, QV_QSTR_stat, 1, &arg);
        nlr_pop();
    } else {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    qv_obj_t *items;
    size_t len;
    if (!qv_obj_is_type(stat, &qv_type_tuple)) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    qv_obj_get_array(stat, &len, &items);
    if (len != 10 || !qv_obj_is_small_int(items[0])) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    return (QV_OBJ_SMALL_INT_VALUE(items[0]) & 0x4000) ? QV_IMPORT_STAT_DIR : QV_IMPORT_STAT_FILE;
}

// Resolves the path and calls its volume's open(path inside, mode).
static qv_obj_t open_path(qv_obj_t path_in, qv_obj_t mode) {
    size_t len;
    const char *path = qv_obj_str_get_data(path_in, &len);
    if (strlen(path) != len) {
        qv_raise_ValueError(QV_ERROR_TEXT("embedded null character"));
    }
    const char *inside;
    qv_vfs_mount_t *vfs = qv_vfs_lookup_path(path, &inside);
    if (vfs == QV_VFS_NONE || vfs == QV_VFS_ROOT) {
        qv_vfs_proxy_call(vfs, QV_QSTR_open, 0, nullptr);
    }
    qv_obj_t args[2] = {inside_path_obj(path_in, path, inside), mode};
    return qv_vfs_proxy_call(vfs, QV_QSTR_open, 2, args);
}

qv_obj_t qv_vfs_open(qv_obj_t path_in, const char *mode) {
    return open_path(path_in, qv_obj_new_str(mode, strlen(mode)));
}

static qv_obj_t vfs_open(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_file, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_mode, QV_ARG_OBJ, {.u_obj = QV_OBJ_NEW_QSTR(QV_QSTR_r)}},
        {QV_QSTR_buffering, QV_ARG_INT, {.u_int = -1}},
        {QV_QSTR_encoding, QV_ARG_OBJ, {.u_obj = qv_const_none}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed), allowed, vals);
    // buffering and encoding are accepted and ignored.
    return open_path(vals[ARG_file].u_obj, vals[ARG_mode].u_obj);
}
QV_DEFINE_CONST_FUN_OBJ_KW(qv_vfs_open_obj, 1, vfs_open);
