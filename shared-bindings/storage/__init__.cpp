// The storage module: mounting FAT volumes, who may write them (Python or
// the USB host), and erasing the internal drive. Mount points are compared
// as normalised paths with the mount records' own paths.
#include <cstring>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/storage/__init__.h"
#include "supervisor/filesystem.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"
#include "supervisor/usb.h"

// The standard errno numbers for "operation not permitted" and "invalid argument", which scripts
// see as OSError.errno.
#define QV_EPERM_STORAGE (1)
#define QV_EINVAL_STORAGE (22)

// The normalised path and the record mounted exactly there (or null).
static qv_vfs_mount_t *mount_at(qv_obj_t path_in, qv_obj_t *path_out) {
    *path_out = common_hal_os_path_abspath(path_in);
    size_t len;
    const char *path = qv_obj_str_get_data(*path_out, &len);
    return qv_vfs_find_mount(path, len);
}

// Checks the target path first, then mounts the filesystem object, sets its write permissions and
// finally links a mount record. Each check that can refuse the path comes before the volume is
// touched.
static qv_obj_t storage_mount(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_filesystem, ARG_mount_path, ARG_readonly };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_filesystem, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_mount_path, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_readonly, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed), allowed, vals);
    // The pointer is later used as a fs_user_mount_t, so any object other than a FAT volume must
    // be refused here.
    qv_obj_t filesystem = qv_arg_validate_type(vals[ARG_filesystem].u_obj, &qv_fat_vfs_type, QV_QSTR_filesystem);
    qv_obj_t path_obj;
    qv_vfs_mount_t *existing = mount_at(vals[ARG_mount_path].u_obj, &path_obj);
    size_t len;
    const char *path = qv_obj_str_get_data(path_obj, &len);
    bool is_root = strcmp(path, "/") == 0;
    // The directory must already exist, so that the mount point shows up when its parent is
    // listed. The root has no parent and is exempt.
    if (!is_root && qv_vfs_import_stat(path) != QV_IMPORT_STAT_DIR) {
        qv_raise_RuntimeError(QV_ERROR_TEXT("Mount point directory missing"));
    }
    // Nothing may be mounted twice at one path, nor inside another volume
    // than the root one.
    const char *inside;
    // Finds the volume that currently serves the path. The remainder it stores in inside is not
    // needed.
    qv_vfs_mount_t *holder = is_root ? nullptr : qv_vfs_lookup_path(path, &inside);
    // The root's path "/" has length 1, so any other length means a nested mount. With a volume at
    // /sd, mounting at /sd/x finds a holder of length 3 and is refused; with just the root
    // mounted, /sd finds length 1 and is allowed.
    bool under_other = holder != nullptr && holder != QV_VFS_NONE && holder->len != 1;
    if (existing != nullptr || under_other) {
        qv_raise_OSError(QV_EPERM_STORAGE);
    }
    // The arguments of the volume's mount method: the read-only flag, then false so that it does
    // not make a new filesystem.
    qv_obj_t mount_args[2] = {qv_obj_new_bool(vals[ARG_readonly].u_bool), qv_const_false};
    qv_obj_t meth[4];
    // Fills the first two entries with the method and its self, which is why the arguments go into
    // entries 2 and 3.
    qv_load_method(filesystem, QV_QSTR_mount, meth);
    meth[2] = mount_args[0];
    meth[3] = mount_args[1];
    // This may raise. The record is not linked yet, so a failed mount leaves the mount table as it
    // was.
    qv_call_method_n_kw(2, 0, meth);
    fs_user_mount_t *vfs = QV_OBJ_TO_PTR(filesystem);
    // The flag is seen from Python: read-only for Python means that the USB host may write, and
    // the reverse.
    filesystem_set_writable_by_usb(vfs, vals[ARG_readonly].u_bool);
    filesystem_set_concurrent_write_protection(vfs, true);
    // The record and its path in one block on the heap: the run cycle
    // unmounts it after the run.
    qv_vfs_mount_t *record = (qv_vfs_mount_t *)m_malloc(sizeof(qv_vfs_mount_t) + len + 1);
    char *text = (char *)(record + 1);
    memcpy(text, path, len + 1);
    // Points into the record's own block, so the path lives exactly as long as the record and must
    // not be freed separately.
    record->str = text;
    record->len = len;
    record->obj = filesystem;
    // Linked last, when the fields are filled in, because lookups can find the record from here
    // on.
    qv_vfs_add_mount(record);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(storage_mount_obj, 2, storage_mount);

// Takes either a path or the mounted object. A string is made absolute and must match a mount
// point exactly, otherwise EINVAL; anything else goes to qv_vfs_umount unchanged.
static qv_obj_t storage_umount(qv_obj_t mount) {
    if (qv_obj_is_str(mount)) {
        qv_obj_t path;
        if (mount_at(mount, &path) == nullptr) {
            qv_raise_OSError(QV_EINVAL_STORAGE);
        }
        mount = path;
    }
    qv_vfs_umount(mount);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(storage_umount_obj, storage_umount);

// Changes who may write an already mounted volume, without unmounting it. The path must be the
// mount point itself, not a file or directory inside it.
static qv_obj_t storage_remount(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_mount_path, ARG_readonly, ARG_disable_concurrent_write_protection };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_mount_path, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_readonly, QV_ARG_BOOL, {.u_bool = false}},
        {QV_QSTR_disable_concurrent_write_protection, QV_ARG_BOOL | QV_ARG_KW_ONLY, {.u_bool = false}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed), allowed, vals);
    qv_obj_t path;
    qv_vfs_mount_t *record = mount_at(vals[ARG_mount_path].u_obj, &path);
    // The type test guards the cast below: a record can hold another kind of filesystem, which has
    // no fs_user_mount_t behind it.
    if (record == nullptr || !qv_obj_is_type(record->obj, &qv_fat_vfs_type)) {
        qv_raise_OSError(QV_EINVAL_STORAGE);
    }
    fs_user_mount_t *vfs = QV_OBJ_TO_PTR(record->obj);
    filesystem_set_writable_by_usb(vfs, vals[ARG_readonly].u_bool);
    // The argument disables the protection while the setter enables it, hence the negation.
    // Leaving the argument out turns protection back on, even if an earlier remount had switched
    // it off.
    filesystem_set_concurrent_write_protection(vfs, !vals[ARG_disable_concurrent_write_protection].u_bool);
    blockdev_unlock(vfs);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_KW(storage_remount_obj, 1, storage_remount);

// Returns the same filesystem object that was mounted, not a new wrapper, so changes made through
// it affect the live volume.
static qv_obj_t storage_getmount(qv_obj_t mount_path) {
    qv_obj_t path;
    qv_vfs_mount_t *record = mount_at(mount_path, &path);
    if (record == nullptr) {
        qv_raise_OSError(QV_EINVAL_STORAGE);
    }
    return record->obj;
}
static QV_DEFINE_CONST_FUN_OBJ_1(storage_getmount_obj, storage_getmount);

// A fresh drive with the starter files, then a reset; it does not return.
static qv_obj_t storage_erase_filesystem(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_extended };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_extended, QV_ARG_OBJ | QV_ARG_KW_ONLY, {.u_obj = qv_const_none}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed), allowed, vals);
    // None, the default, and False both pass; a true value is refused before anything is erased.
    if (qv_obj_is_true(vals[ARG_extended].u_obj)) {
        qv_raise_NotImplementedError_varg(QV_ERROR_TEXT("%q=%q is not supported"), QV_QSTR_extended, QV_QSTR_True);
    }
    // The host is detached before the drive is rewritten, so it does not keep using a filesystem
    // that changes underneath it. The delay gives it a second to notice.
    usb_disconnect();
    qv_hal_delay_ms(1000);
    filesystem_init(false, true);
    // Must come before the reset, which would lose any writes still held in memory.
    filesystem_flush();
    reset_cpu();
}
static QV_DEFINE_CONST_FUN_OBJ_KW(storage_erase_filesystem_obj, 0, storage_erase_filesystem);

// Raises on each call, so it has no return statement; the enable and disable functions share it
// and both report the same RuntimeError.
static qv_obj_t storage_usb_drive_switch() {
    qv_raise_RuntimeError(QV_ERROR_TEXT("Cannot change USB drive on this board"));
}

static qv_obj_t storage_disable_usb_drive() {
    return storage_usb_drive_switch();
}
static QV_DEFINE_CONST_FUN_OBJ_0(storage_disable_usb_drive_obj, storage_disable_usb_drive);

static qv_obj_t storage_enable_usb_drive() {
    return storage_usb_drive_switch();
}
static QV_DEFINE_CONST_FUN_OBJ_0(storage_enable_usb_drive_obj, storage_enable_usb_drive);

// VfsFat is the type that mount demands for its filesystem argument, so scripts can build a volume
// and mount it using this module alone.
static const qv_rom_map_elem_t storage_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_storage)},
    {QV_ROM_QSTR(QV_QSTR_mount), QV_ROM_PTR(&storage_mount_obj)},
    {QV_ROM_QSTR(QV_QSTR_umount), QV_ROM_PTR(&storage_umount_obj)},
    {QV_ROM_QSTR(QV_QSTR_remount), QV_ROM_PTR(&storage_remount_obj)},
    {QV_ROM_QSTR(QV_QSTR_getmount), QV_ROM_PTR(&storage_getmount_obj)},
    {QV_ROM_QSTR(QV_QSTR_erase_filesystem), QV_ROM_PTR(&storage_erase_filesystem_obj)},
    {QV_ROM_QSTR(QV_QSTR_disable_usb_drive), QV_ROM_PTR(&storage_disable_usb_drive_obj)},
    {QV_ROM_QSTR(QV_QSTR_enable_usb_drive), QV_ROM_PTR(&storage_enable_usb_drive_obj)},
    {QV_ROM_QSTR(QV_QSTR_VfsFat), QV_ROM_PTR(&qv_fat_vfs_type)},
};
static QV_DEFINE_CONST_DICT(storage_module_globals, storage_module_globals_table);

QV_DEFINE_CONST_MODULE(storage_module, storage_module_globals);
