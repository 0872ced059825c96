// The VfsFat type: a FAT volume over a block device (see extmod/vfs_fat.h).
#include "extmod/vfs_fat.h"

#include <cstring>

#include "py/objiter.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

#define QV_EROFS (30)
#define QV_ENODEV (19)
#define QV_EISDIR (21)
#define QV_ENOTDIR (20)

// Indexed by FRESULT.
static const uint8_t fresult_to_errno_table[20] = {
    0,  // FR_OK
    5,  // FR_DISK_ERR: EIO
    5,  // FR_INT_ERR: EIO
    16, // FR_NOT_READY: EBUSY
    2,  // FR_NO_FILE: ENOENT
    2,  // FR_NO_PATH: ENOENT
    22, // FR_INVALID_NAME: EINVAL
    13, // FR_DENIED: EACCES
    17, // FR_EXIST: EEXIST
    22, // FR_INVALID_OBJECT: EINVAL
    30, // FR_WRITE_PROTECTED: EROFS
    19, // FR_INVALID_DRIVE: ENODEV
    19, // FR_NOT_ENABLED: ENODEV
    19, // FR_NO_FILESYSTEM: ENODEV
    5,  // FR_MKFS_ABORTED: EIO
    5,  // FR_TIMEOUT: EIO
    5,  // FR_LOCKED: EIO
    12, // FR_NOT_ENOUGH_CORE: ENOMEM
    24, // FR_TOO_MANY_OPEN_FILES: EMFILE
    22, // FR_INVALID_PARAMETER: EINVAL
};

int fresult_to_errno(FRESULT res) {
    return (unsigned)res < QV_ARRAY_SIZE(fresult_to_errno_table) ? fresult_to_errno_table[res] : 5;
}

void fat_vfs_raise(FRESULT res) {
    qv_raise_OSError(fresult_to_errno(res));
}

static void check(FRESULT res) {
    if (res != FR_OK) {
        fat_vfs_raise(res);
    }
}

static fs_user_mount_t *volume(qv_obj_t self_in) {
    return QV_OBJ_TO_PTR(self_in);
}

static void check_writable(fs_user_mount_t *self) {
    if (!filesystem_is_writable_by_python(self)) {
        qv_raise_OSError(QV_EROFS);
    }
}

// ---- times --------------------------------------------------------------------------------

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
static qv_int_t days_from_civil(qv_int_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    qv_int_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (qv_int_t)doe - 719468;
}

qv_int_t fat_vfs_timestamp(WORD fdate, WORD ftime) {
    qv_int_t days = days_from_civil(1980 + (fdate >> 9), (fdate >> 5) & 15, fdate & 31);
    return days * 86400 + (ftime >> 11) * 3600 + ((ftime >> 5) & 63) * 60 + (ftime & 31) * 2;
}

void fat_vfs_fat_time(qv_int_t seconds, WORD *fdate, WORD *ftime) {
    qv_int_t days = seconds / 86400;
    qv_int_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // The civil date of a day number, the inverse of days_from_civil.
    qv_int_t z = days + 719468;
    qv_int_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    qv_int_t y = (qv_int_t)yoe + era * 400 + (m <= 2);
    // FAT holds 1980 to 2107.
    y = y < 1980 ? 1980 : y > 2107 ? 2107 : y;
    *fdate = (WORD)(((y - 1980) << 9) | (m << 5) | d);
    *ftime = (WORD)(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2));
}

// ---- construction and formatting ------------------------------------------------------------

static fs_user_mount_t *new_volume(qv_obj_t bdev) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)qv_obj_malloc_helper(sizeof(fs_user_mount_t), &qv_fat_vfs_type);
    vfs->blockdev.flags = BDEV_FROM_PYTHON;
    vfs->blockdev.block_size = FF_SECTOR_SIZE;
    qv_vfs_blockdev_init(&vfs->blockdev, bdev);
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    return vfs;
}

static qv_obj_t fat_vfs_make_new(const qv_obj_type_t *type, size_t n_args, size_t n_kw, const qv_obj_t *args) {
    qv_arg_check_num_sig(n_args, n_kw, QV_OBJ_FUN_MAKE_SIG(1, 1, false));
    fs_user_mount_t *vfs = new_volume(args[0]);
    FRESULT res = f_mount(&vfs->fatfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= BDEV_NO_FILESYSTEM;
    } else {
        check(res);
    }
    return QV_OBJ_FROM_PTR(vfs);
}

// FAT12 or FAT16 without a partition table; FAT32 when the device is too big
// for them.
static void format(fs_user_mount_t *vfs) {
    uint8_t work[FF_SECTOR_SIZE];
    FRESULT res = f_mkfs(&vfs->fatfs, FM_FAT | FM_SFD, 0, work, sizeof work);
    if (res == FR_MKFS_ABORTED) {
        res = f_mkfs(&vfs->fatfs, FM_FAT32 | FM_SFD, 0, work, sizeof work);
    }
    check(res);
}

static qv_obj_t fat_vfs_mkfs(qv_obj_t bdev) {
    format(new_volume(bdev));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
static QV_DEFINE_CONST_STATICMETHOD_OBJ(fat_vfs_mkfs_obj, &fat_vfs_mkfs_fun_obj);

static qv_obj_t fat_vfs_mount(qv_obj_t self_in, qv_obj_t readonly, qv_obj_t mkfs) {
    fs_user_mount_t *self = volume(self_in);
    // A volume read-only to Python is the USB host's to write.
    filesystem_set_writable_by_usb(self, qv_obj_is_true(readonly));
    if (self->blockdev.flags & BDEV_NO_FILESYSTEM) {
        if (!qv_obj_is_true(mkfs)) {
            qv_raise_OSError(QV_ENODEV);
        }
        format(self);
        __atomic_fetch_and(&self->blockdev.flags, (uint16_t)~BDEV_NO_FILESYSTEM, __ATOMIC_RELAXED);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

static qv_obj_t fat_vfs_umount(qv_obj_t self_in) {
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

// ---- directories ----------------------------------------------------------------------------

struct ilistdir_it_t {
    qv_obj_base_t base;
    qv_iternext_fun_t iternext;
    qv_fun_1_t finaliser;
    qv_obj_t volume; // keeps the volume alive while listing
    bool is_str;
    bool open;
    FF_DIR dir;
};

static qv_obj_t ilistdir_close(qv_obj_t self_in) {
    ilistdir_it_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->open) {
        self->open = false;
        f_closedir(&self->dir);
    }
    return qv_const_none;
}

static qv_obj_t ilistdir_next(qv_obj_t self_in) {
    ilistdir_it_t *self = QV_OBJ_TO_PTR(self_in);
    if (!self->open) {
        return QV_OBJ_NULL;
    }
    FILINFO info;
    FRESULT res = f_readdir(&self->dir, &info);
    if (res != FR_OK || info.fname[0] == '\0') {
        ilistdir_close(self_in);
        check(res);
        return QV_OBJ_NULL;
    }
    size_t len = strlen(info.fname);
    qv_obj_t items[4] = {
        self->is_str ? qv_obj_new_str(info.fname, len) : qv_obj_new_bytes((const byte *)info.fname, len),
        QV_OBJ_NEW_SMALL_INT((info.fattrib & AM_DIR) ? 0x4000 : 0x8000),
        QV_OBJ_NEW_SMALL_INT(0),
        qv_obj_new_int_from_uint(info.fsize),
    };
    return qv_obj_new_tuple(4, items);
}

static qv_obj_t fat_vfs_ilistdir(size_t n_args, const qv_obj_t *args) {
    fs_user_mount_t *self = volume(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        is_str = !qv_obj_is_type(args[1], &qv_type_bytes);
        path = qv_obj_str_get_str(args[1]);
    }
    ilistdir_it_t *iter = (ilistdir_it_t *)qv_obj_malloc_with_finaliser_helper(
        sizeof(ilistdir_it_t), &qv_type_polymorph_iter_with_finaliser);
    iter->iternext = ilistdir_next;
    iter->finaliser = ilistdir_close;
    iter->volume = args[0];
    iter->is_str = is_str;
    check(f_opendir(&self->fatfs, &iter->dir, path));
    iter->open = true;
    return QV_OBJ_FROM_PTR(iter);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

static qv_obj_t fat_vfs_mkdir(qv_obj_t self_in, qv_obj_t path) {
    fs_user_mount_t *self = volume(self_in);
    check_writable(self);
    check(f_mkdir(&self->fatfs, qv_obj_str_get_str(path)));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

// remove() refuses directories and rmdir() files, before anything changes.
static qv_obj_t remove_entry(qv_obj_t self_in, qv_obj_t path_in, bool directory) {
    fs_user_mount_t *self = volume(self_in);
    check_writable(self);
    const char *path = qv_obj_str_get_str(path_in);
    FILINFO info;
    check(f_stat(&self->fatfs, path, &info));
    bool is_dir = (info.fattrib & AM_DIR) != 0;
    if (is_dir != directory) {
        qv_raise_OSError(is_dir ? QV_EISDIR : QV_ENOTDIR);
    }
    check(f_unlink(&self->fatfs, path));
    return qv_const_none;
}

static qv_obj_t fat_vfs_remove(qv_obj_t self_in, qv_obj_t path) {
    return remove_entry(self_in, path, false);
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static qv_obj_t fat_vfs_rmdir(qv_obj_t self_in, qv_obj_t path) {
    return remove_entry(self_in, path, true);
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

// Renaming onto an existing file replaces it; onto a directory it fails
// without touching the directory.
static qv_obj_t fat_vfs_rename(qv_obj_t self_in, qv_obj_t old_in, qv_obj_t new_in) {
    fs_user_mount_t *self = volume(self_in);
    check_writable(self);
    const char *old_path = qv_obj_str_get_str(old_in);
    const char *new_path = qv_obj_str_get_str(new_in);
    FRESULT res = f_rename(&self->fatfs, old_path, new_path);
    if (res == FR_EXIST) {
        FILINFO info;
        check(f_stat(&self->fatfs, new_path, &info));
        if (info.fattrib & AM_DIR) {
            qv_raise_OSError(QV_EISDIR);
        }
        check(f_unlink(&self->fatfs, new_path));
        res = f_rename(&self->fatfs, old_path, new_path);
    }
    check(res);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

static qv_obj_t fat_vfs_chdir(qv_obj_t self_in, qv_obj_t path) {
    check(f_chdir(&volume(self_in)->fatfs, qv_obj_str_get_str(path)));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static qv_obj_t fat_vfs_getcwd(qv_obj_t self_in) {
    char buf[97];
    check(f_getcwd(&volume(self_in)->fatfs, buf, sizeof buf));
    return qv_obj_new_str(buf, strlen(buf));
}
static QV_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

// ---- entries -------------------------------------------------------------------------------

// The root has no entry of its own: a directory dated 2000-01-01.
static const qv_int_t ROOT_TIMESTAMP = 946684800;

static qv_obj_t fat_vfs_stat(qv_obj_t self_in, qv_obj_t path_in) {
    const char *path = qv_obj_str_get_str(path_in);
    qv_int_t mode = 0x4000, size = 0, time = ROOT_TIMESTAMP;
    if (path[0] != '\0' && strcmp(path, "/") != 0) {
        FILINFO info;
        check(f_stat(&volume(self_in)->fatfs, path, &info));
        mode = (info.fattrib & AM_DIR) ? 0x4000 : 0x8000;
        size = (qv_int_t)info.fsize;
        time = fat_vfs_timestamp(info.fdate, info.ftime);
    }
    qv_obj_t items[10] = {QV_OBJ_NEW_SMALL_INT(mode), QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(0),
                          QV_OBJ_NEW_SMALL_INT(0),    QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(0),
                          qv_obj_new_int_from_uint((qv_uint_t)size)};
    items[7] = items[8] = items[9] = qv_obj_new_int(time);
    return qv_obj_new_tuple(10, items);
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static qv_obj_t fat_vfs_statvfs(qv_obj_t self_in, qv_obj_t path_in) {
    FATFS *fs = &volume(self_in)->fatfs;
    DWORD free_clusters;
    check(f_getfree(fs, &free_clusters));
    qv_obj_t cluster_bytes = qv_obj_new_int_from_uint((qv_uint_t)fs->csize * FF_SECTOR_SIZE);
    qv_obj_t free_obj = qv_obj_new_int_from_uint(free_clusters);
    qv_obj_t items[10] = {cluster_bytes, cluster_bytes, qv_obj_new_int_from_uint(fs->n_fatent - 2), free_obj,
                          free_obj,      QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(0),
                          QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_NEW_SMALL_INT(255)};
    return qv_obj_new_tuple(10, items);
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

static qv_obj_t fat_vfs_utime(qv_obj_t self_in, qv_obj_t path_in, qv_obj_t times) {
    fs_user_mount_t *self = volume(self_in);
    check_writable(self);
    qv_obj_t *items;
    size_t len = 0;
    if (qv_obj_is_type(times, &qv_type_tuple)) {
        qv_obj_get_array(times, &len, &items);
    }
    if (len != 2 || !qv_obj_is_int(items[0]) || !qv_obj_is_int(items[1])) {
        qv_raise_TypeError(QV_ERROR_TEXT("times must be a tuple of two integers"));
    }
    FILINFO info = {};
    fat_vfs_fat_time(qv_obj_get_int(items[0]), &info.fdate, &info.ftime);
    check(f_utime(&self->fatfs, qv_obj_str_get_str(path_in), &info));
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

static qv_obj_t fat_vfs_open_method(qv_obj_t self_in, qv_obj_t path, qv_obj_t mode) {
    return fat_vfs_open(self_in, path, mode);
}
static QV_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open_method);

// ---- properties ----------------------------------------------------------------------------

static qv_obj_t fat_vfs_get_readonly(qv_obj_t self_in) {
    return qv_obj_new_bool(!filesystem_is_writable_by_python(volume(self_in)));
}
static QV_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
static QV_PROPERTY_GETTER(fat_vfs_readonly_obj, &fat_vfs_get_readonly_obj);

static qv_obj_t fat_vfs_get_label(qv_obj_t self_in) {
    char label[FF_LABEL_BUF];
    check(f_getlabel(&volume(self_in)->fatfs, label, nullptr));
    return qv_obj_new_str(label, strlen(label));
}
static QV_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

static qv_obj_t fat_vfs_set_label(qv_obj_t self_in, qv_obj_t label) {
    fs_user_mount_t *self = volume(self_in);
    check_writable(self);
    FRESULT res = f_setlabel(&self->fatfs, qv_obj_str_get_str(label));
    if (res == FR_WRITE_PROTECTED) {
        qv_raise_msg(&qv_type_OSError, QV_ERROR_TEXT("Read-only filesystem"));
    }
    check(res);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
static QV_PROPERTY_GETSET(fat_vfs_label_obj, &fat_vfs_get_label_obj, &fat_vfs_set_label_obj);

// import's test through the FAT library directly.
static int fat_vfs_import_stat(void *self, const char *path) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)self;
    if (path[0] == '\0' || strcmp(path, "/") == 0) {
        return QV_IMPORT_STAT_DIR; // the root, which has no entry
    }
    FILINFO info;
    if (f_stat(&vfs->fatfs, path, &info) != FR_OK) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    return (info.fattrib & AM_DIR) ? QV_IMPORT_STAT_DIR : QV_IMPORT_STAT_FILE;
}

static const qv_vfs_proto_t fat_vfs_proto = {QV_QSTR_protocol_vfs, fat_vfs_import_stat};

static const qv_rom_map_elem_t fat_vfs_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_mkfs), QV_ROM_PTR(&fat_vfs_mkfs_obj)},
    {QV_ROM_QSTR(QV_QSTR_open), QV_ROM_PTR(&fat_vfs_open_obj)},
    {QV_ROM_QSTR(QV_QSTR_ilistdir), QV_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_mkdir), QV_ROM_PTR(&fat_vfs_mkdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_rmdir), QV_ROM_PTR(&fat_vfs_rmdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_chdir), QV_ROM_PTR(&fat_vfs_chdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_getcwd), QV_ROM_PTR(&fat_vfs_getcwd_obj)},
    {QV_ROM_QSTR(QV_QSTR_remove), QV_ROM_PTR(&fat_vfs_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_rename), QV_ROM_PTR(&fat_vfs_rename_obj)},
    {QV_ROM_QSTR(QV_QSTR_stat), QV_ROM_PTR(&fat_vfs_stat_obj)},
    {QV_ROM_QSTR(QV_QSTR_statvfs), QV_ROM_PTR(&fat_vfs_statvfs_obj)},
    {QV_ROM_QSTR(QV_QSTR_mount), QV_ROM_PTR(&fat_vfs_mount_obj)},
    {QV_ROM_QSTR(QV_QSTR_umount), QV_ROM_PTR(&fat_vfs_umount_obj)},
    {QV_ROM_QSTR(QV_QSTR_utime), QV_ROM_PTR(&fat_vfs_utime_obj)},
    {QV_ROM_QSTR(QV_QSTR_readonly), QV_ROM_PTR(&fat_vfs_readonly_obj)},
    {QV_ROM_QSTR(QV_QSTR_label), QV_ROM_PTR(&fat_vfs_label_obj)},
};
static QV_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(qv_fat_vfs_type, QV_QSTR_VfsFat, QV_TYPE_FLAG_SPECIAL_ACCESSORS, make_new, fat_vfs_make_new,
                         protocol, &fat_vfs_proto, locals_dict, &fat_vfs_locals_dict);
