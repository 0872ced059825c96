// The host-files volume (see extmod/vfs_host.h).
#include "extmod/vfs_host.h"

#include "extmod/vfs.h"
#include "py/mpstate.h"
#include "py/runtime.h"

static qv_obj_t host_open(qv_obj_t self_in, qv_obj_t path_in, qv_obj_t mode_in) {
    const qv_vfs_host_t *self = QV_OBJ_TO_PTR(self_in);
    qv_file_mode_t mode = qv_file_parse_mode(mode_in);
    // Mode and path are both checked before anything is allocated, so a bad mode raises with
    // nothing to free.
    const char *path = qv_obj_str_get_str(path_in);
    // The object comes first, so that no host file is left open when memory
    // runs out.
    qv_file_obj_t *file = qv_file_new(&mode, self->state_size);
    int err = self->open(path, mode.flags, file->state);
    if (err != 0) {
        // The raise below does not return, so the object is freed first; its ops are still null,
        // so it counts as closed.
        m_free(file);
        qv_raise_OSError_errno_str(err, path_in);
    }
    // Setting ops is what marks the file open, hence only after the host's open has returned 0.
    file->ops = self->file_ops;
    return QV_OBJ_FROM_PTR(file);
}
static QV_DEFINE_CONST_FUN_OBJ_3(host_open_obj, host_open);

// Holds no state to release and leaves the mount table as it is.
static qv_obj_t host_umount(qv_obj_t self_in) {
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(host_umount_obj, host_umount);

static int host_import_stat(void *self, const char *path) {
    return ((const qv_vfs_host_t *)self)->import_stat(path);
}

static const qv_vfs_proto_t host_proto = {QV_QSTR_protocol_vfs, host_import_stat};

static const qv_rom_map_elem_t host_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_open), QV_ROM_PTR(&host_open_obj)},
    {QV_ROM_QSTR(QV_QSTR_umount), QV_ROM_PTR(&host_umount_obj)},
};
static QV_DEFINE_CONST_DICT(host_locals_dict, host_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_vfs_host_type, QV_QSTR_HostFiles, QV_TYPE_FLAG_NONE, protocol, &host_proto, locals_dict,
                         &host_locals_dict);

void qv_vfs_host_mount(const qv_vfs_host_t *volume) {
    // Static because the mount table keeps its address after the return; a second call overwrites
    // this one record. The volume is kept by pointer too, so it must outlive the mount.
    static qv_vfs_mount_t mount;
    mount = {"/", 1, QV_OBJ_FROM_PTR(volume), nullptr};
    QV_STATE_VM(vfs_mount_table) = &mount;
    QV_STATE_VM(vfs_cur) = &mount;
}
