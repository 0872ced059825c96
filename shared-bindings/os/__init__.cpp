// The os module (see shared-bindings/os/__init__.h). Path functions
// normalise their path, find the volume that holds it in the mount table and
// call that volume's method with the path inside it; the root above all
// mounts ("/") is answered by the volume mounted at "/".
#include "shared-bindings/os/__init__.h"

#include <cstring>

#include "diskio.h"
#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/mpstate.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/settings.h"

// The usual errno numbers: 1 for a rename across volumes, 17 for making a directory that already
// exists.
#define QV_EPERM_OS (1)
#define QV_EEXIST (17)

// ---- paths ------------------------------------------------------------------------------

// Whether the path has a ".." component.
static bool has_parent_component(const char *path, size_t len) {
    // The slash in front and the slash or end behind make sure that ".." is a whole component:
    // "/a/.." matches at i = 2, while "/..x" and "/a..b" don't match.
    for (size_t i = 0; i + 3 <= len; ++i) {
        if (path[i] == '/' && path[i + 1] == '.' && path[i + 2] == '.' && (i + 3 == len || path[i + 3] == '/')) {
            return true;
        }
    }
    return false;
}

// Resolves "." and ".." in an absolute path, in place; ".." at the root
// stays at the root.
static void normalise(vstr_t *path) {
    char *buf = path->buf;
    size_t len = path->len;
    // i reads and out writes in the same buffer. Because the path is absolute, out never overtakes
    // the component being read. "/a/./b/../c" grows to "/a", skips ".", grows to "/a/b", falls
    // back to "/a" and ends as "/a/c".
    size_t out = 0;
    size_t i = 0;
    while (i < len) {
        while (i < len && buf[i] == '/') {
            ++i;
        }
        size_t start = i;
        while (i < len && buf[i] != '/') {
            ++i;
        }
        size_t n = i - start;
        // n is 0 only after trailing slashes at the end of the path, which are dropped this way.
        if (n == 0 || (n == 1 && buf[start] == '.')) {
            continue;
        }
        if (n == 2 && buf[start] == '.' && buf[start + 1] == '.') {
            // Removes the last written name, then the slash before it. With nothing written both
            // steps are skipped, which keeps ".." at the root.
            while (out > 0 && buf[out - 1] != '/') {
                --out;
            }
            if (out > 0) {
                --out;
            }
            continue;
        }
        buf[out++] = '/';
        // Source and target can overlap, so memcpy wouldn't do.
        memmove(buf + out, buf + start, n);
        out += n;
    }
    // Everything cancelled out, as in "/a/..", and the result still has to be an absolute path.
    if (out == 0) {
        buf[out++] = '/';
    }
    path->len = out;
}

static qv_obj_t current_directory() {
    // The path is created on first use; until then null stands for "/".
    if (QV_STATE_VM(cwd_path) == QV_OBJ_NULL) {
        QV_STATE_VM(cwd_path) = qv_obj_new_str("/", 1);
    }
    return QV_STATE_VM(cwd_path);
}

qv_obj_t common_hal_os_path_abspath(qv_obj_t path_in) {
    size_t len;
    const char *path = qv_obj_str_get_data(path_in, &len);
    vstr_t out;
    if (path[0] == '/') {
        vstr_init(&out, len + 1);
    } else {
        size_t base_len;
        const char *base = qv_obj_str_get_data(current_directory(), &base_len);
        // Room for both parts, a joining slash and one byte more.
        vstr_init(&out, base_len + len + 2);
        vstr_add_strn(&out, base, base_len);
        // A current directory of "/" already ends in a slash: "a.py" becomes "/a.py" there, but
        // "/lib/a.py" under "/lib".
        if (base_len == 0 || base[base_len - 1] != '/') {
            vstr_add_byte(&out, '/');
        }
    }
    vstr_add_strn(&out, path, len);
    // Only a path with a ".." component is rewritten. "/a/./b" or a doubled slash passes through
    // unchanged.
    if (has_parent_component(out.buf, out.len)) {
        normalise(&out);
    }
    return qv_obj_new_str_from_vstr(&out);
}

// The record mounted at "/", if any.
static qv_vfs_mount_t *root_mount() {
    return qv_vfs_find_mount("/", 1);
}

// The volume holding path (normalised) and the path inside it; directory
// forms lose trailing "/" characters (a lone "/" stays). The root above all
// mounts goes to the root volume as "/" when ask_root_volume is set.
static qv_vfs_mount_t *resolve(qv_obj_t path_in, qv_obj_t *inside_out, bool directory, bool ask_root_volume) {
    qv_obj_t path = common_hal_os_path_abspath(path_in);
    const char *inside;
    qv_vfs_mount_t *vfs = qv_vfs_lookup_path(qv_obj_str_get_str(path), &inside);
    // Without a volume at "/" the result stays QV_VFS_ROOT, and the caller must deal with it, as
    // os_stat and os_statvfs do with made-up tuples.
    if (vfs == QV_VFS_ROOT && ask_root_volume && root_mount() != nullptr) {
        vfs = root_mount();
        inside = "/";
    }
    size_t len = strlen(inside);
    if (directory) {
        // "/lib//" becomes "/lib"; the test for len > 1 is what spares a lone "/".
        while (len > 1 && inside[len - 1] == '/') {
            --len;
        }
    }
    *inside_out = qv_obj_new_str(inside, len);
    return vfs;
}

static qv_obj_t call_on_path(qv_obj_t path, qstr method, bool directory, size_t n_extra, const qv_obj_t *extra) {
    // Slot 0 is the path inside the volume, slot 1 the single extra argument, so n_extra may be at
    // most 1. Calls made this way pass false for ask_root_volume and so never redirect the root
    // above all mounts to the root volume.
    qv_obj_t args[2];
    qv_vfs_mount_t *vfs = resolve(path, &args[0], directory, false);
    if (n_extra > 0) {
        args[1] = extra[0];
    }
    return qv_vfs_proxy_call(vfs, method, 1 + n_extra, args);
}

// ---- functions --------------------------------------------------------------------------

static qv_obj_t os_uname() {
    return common_hal_os_uname();
}
static QV_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// A change the volume refuses leaves the current directory as it was.
static qv_obj_t os_chdir(qv_obj_t path_in) {
    qv_obj_t path = common_hal_os_path_abspath(path_in);
    qv_obj_t inside;
    qv_vfs_mount_t *vfs = resolve(path, &inside, true, true);
    if (vfs == QV_VFS_NONE || vfs == QV_VFS_ROOT) {
        // Done before any state is touched, so an error raised here leaves the current directory
        // alone.
        qv_vfs_proxy_call(vfs, QV_QSTR_chdir, 0, nullptr);
    }
    // cwd_path and vfs_cur describe the same place and must change together. Both are saved
    // because the volume's own chdir runs after they are set and may raise, for example on a
    // missing directory.
    qv_obj_t old_path = QV_STATE_VM(cwd_path);
    qv_vfs_mount_t *old_vfs = QV_STATE_VM(vfs_cur);
    QV_STATE_VM(cwd_path) = path;
    QV_STATE_VM(vfs_cur) = vfs;
    nlr_buf_t nlr;
    // nlr_push returns 0 when the guarded block is entered and non-zero when an exception lands
    // here. nlr_pop belongs to the normal path only, since a raise has already removed the
    // handler.
    if (nlr_push(&nlr) == 0) {
        qv_vfs_proxy_call(vfs, QV_QSTR_chdir, 1, &inside);
        nlr_pop();
    } else {
        QV_STATE_VM(cwd_path) = old_path;
        QV_STATE_VM(vfs_cur) = old_vfs;
        // Raises the caught exception again, so Python sees the volume's own error.
        nlr_jump(nlr.ret_val);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

// For C callers without an exception handler: any exception, including one from creating the
// string, is caught and turned into false, and its details are lost.
bool common_hal_os_chdir(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        os_chdir(qv_obj_new_str(path, strlen(path)));
        nlr_pop();
        return true;
    }
    return false;
}

static qv_obj_t os_getcwd() {
    return current_directory();
}
static QV_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

static qv_obj_t os_getenv(size_t n_args, const qv_obj_t *args) {
    const char *key = qv_obj_str_get_str(args[0]);
    vstr_t value;
    vstr_init(&value, 64);
    // Any result other than SETTINGS_OK, not just a missing key, gives the caller's default or
    // None.
    if (settings_get_raw_vstr(key, &value) == SETTINGS_OK) {
        return qv_obj_new_str_from_vstr(&value);
    }
    // On success the buffer goes into the new string; on this path nobody takes it over, so it is
    // released here.
    vstr_clear(&value);
    return n_args > 1 ? args[1] : qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_getenv_obj, 1, 2, os_getenv);

static qv_obj_t os_listdir(size_t n_args, const qv_obj_t *args) {
    qv_obj_t inside;
    qv_vfs_mount_t *vfs = resolve(n_args > 0 ? args[0] : QV_OBJ_NEW_QSTR(QV_QSTR_), &inside, true, true);
    qv_obj_t iter = qv_getiter(qv_vfs_proxy_call(vfs, QV_QSTR_ilistdir, 1, &inside), nullptr);
    qv_obj_t names = qv_obj_new_list(0, nullptr);
    qv_obj_t entry;
    while ((entry = qv_iternext(iter)) != QV_OBJ_NULL) {
        // Item 0 of each ilistdir entry is the name; the rest of the entry is dropped.
        qv_obj_list_append(names, qv_obj_subscr(entry, QV_OBJ_NEW_SMALL_INT(0), QV_OBJ_SENTINEL));
        // Lets background work run between entries, so a long directory doesn't hold it up.
        background_callback_run_all();
    }
    return names;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static qv_obj_t os_mkdir(qv_obj_t path_in) {
    qv_obj_t path = common_hal_os_path_abspath(path_in);
    size_t len;
    const char *text = qv_obj_str_get_data(path, &len);
    // Mount points live in the mount table, not necessarily as directories on a volume, so they
    // are checked here before the volume is asked.
    if (qv_vfs_find_mount(text, len) != nullptr || strcmp(text, "/") == 0) {
        qv_raise_OSError(QV_EEXIST);
    }
    return call_on_path(path, QV_QSTR_mkdir, true, 0, nullptr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

// Also serves as os.unlink. A trailing slash is kept and passed on, unlike in mkdir and rmdir.
static qv_obj_t os_remove(qv_obj_t path) {
    return call_on_path(path, QV_QSTR_remove, false, 0, nullptr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

// Both paths are taken as given; a rename never moves between volumes.
static qv_obj_t os_rename(qv_obj_t old_in, qv_obj_t new_in) {
    const char *old_inside, *new_inside;
    qv_vfs_mount_t *old_vfs = qv_vfs_lookup_path(qv_obj_str_get_str(old_in), &old_inside);
    qv_vfs_mount_t *new_vfs = qv_vfs_lookup_path(qv_obj_str_get_str(new_in), &new_inside);
    // Compared by mount record, so two paths on the same device mounted twice would also count as
    // different volumes.
    if (old_vfs != new_vfs) {
        qv_raise_OSError(QV_EPERM_OS);
    }
    qv_obj_t args[2] = {qv_obj_new_str(old_inside, strlen(old_inside)), qv_obj_new_str(new_inside, strlen(new_inside))};
    return qv_vfs_proxy_call(old_vfs, QV_QSTR_rename, 2, args);
}
static QV_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static qv_obj_t os_rmdir(qv_obj_t path) {
    return call_on_path(path, QV_QSTR_rmdir, true, 0, nullptr);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

// A tuple of ten zeros but for its last item.
static qv_obj_t zero_tuple(qv_int_t first, qv_int_t last) {
    qv_obj_t items[10];
    for (qv_obj_t &item : items) {
        item = QV_OBJ_NEW_SMALL_INT(0);
    }
    // The two callers use opposite ends: stat puts the mode in item 0, statvfs the longest file
    // name in item 9.
    items[0] = QV_OBJ_NEW_SMALL_INT(first);
    items[9] = QV_OBJ_NEW_SMALL_INT(last);
    return qv_obj_new_tuple(10, items);
}

static qv_obj_t os_stat(qv_obj_t path) {
    qv_obj_t inside;
    qv_vfs_mount_t *vfs = resolve(path, &inside, false, true);
    if (vfs == QV_VFS_ROOT) {
        // 0x4000 is the directory bit of a stat mode, so the root passes for a directory even with
        // nothing mounted there.
        return zero_tuple(0x4000, 0);
    }
    return qv_vfs_proxy_call(vfs, QV_QSTR_stat, 1, &inside);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static qv_obj_t os_statvfs(qv_obj_t path) {
    qv_obj_t inside;
    qv_vfs_mount_t *vfs = resolve(path, &inside, false, true);
    if (vfs == QV_VFS_ROOT) {
        return zero_tuple(0, 96);
    }
    return qv_vfs_proxy_call(vfs, QV_QSTR_statvfs, 1, &inside);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static qv_obj_t os_utime(qv_obj_t path, qv_obj_t times) {
    // times is handed to the volume as it came; any checking is left to its utime method.
    return call_on_path(path, QV_QSTR_utime, false, 1, &times);
}
static QV_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static qv_obj_t os_sync() {
    for (qv_vfs_mount_t *vfs = QV_STATE_VM(vfs_mount_table); vfs != nullptr; vfs = vfs->next) {
        // Only FAT volumes are flushed; a volume of another type is skipped, since its object
        // can't be passed to disk_ioctl as a FAT one.
        if (qv_obj_is_type(vfs->obj, &qv_fat_vfs_type)) {
            disk_ioctl(QV_OBJ_TO_PTR(vfs->obj), CTRL_SYNC, nullptr);
        }
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static qv_obj_t os_urandom(qv_obj_t size_in) {
    // Zero is allowed and gives empty bytes; a negative size raises before anything is allocated.
    qv_int_t size = qv_arg_validate_int_min(qv_obj_get_int(size_in), 0, QV_QSTR_size);
    vstr_t bytes;
    vstr_init_len(&bytes, (size_t)size);
    if (!common_hal_os_urandom((uint8_t *)bytes.buf, (size_t)size)) {
        // Released before the raise, because control doesn't come back here afterwards.
        vstr_clear(&bytes);
        qv_raise_NotImplementedError(QV_ERROR_TEXT("No hardware random available"));
    }
    return qv_obj_new_bytes_from_vstr(&bytes);
}
static QV_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

static QV_DEFINE_STR_OBJ(os_sep_obj, "/");

static const qv_rom_map_elem_t os_module_globals_table[] = {
    {QV_ROM_QSTR(QV_QSTR___name__), QV_ROM_QSTR(QV_QSTR_os)},
    {QV_ROM_QSTR(QV_QSTR_uname), QV_ROM_PTR(&os_uname_obj)},
    {QV_ROM_QSTR(QV_QSTR_chdir), QV_ROM_PTR(&os_chdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_getcwd), QV_ROM_PTR(&os_getcwd_obj)},
    {QV_ROM_QSTR(QV_QSTR_getenv), QV_ROM_PTR(&os_getenv_obj)},
    {QV_ROM_QSTR(QV_QSTR_listdir), QV_ROM_PTR(&os_listdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_mkdir), QV_ROM_PTR(&os_mkdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_remove), QV_ROM_PTR(&os_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_rename), QV_ROM_PTR(&os_rename_obj)},
    {QV_ROM_QSTR(QV_QSTR_rmdir), QV_ROM_PTR(&os_rmdir_obj)},
    {QV_ROM_QSTR(QV_QSTR_stat), QV_ROM_PTR(&os_stat_obj)},
    {QV_ROM_QSTR(QV_QSTR_statvfs), QV_ROM_PTR(&os_statvfs_obj)},
    {QV_ROM_QSTR(QV_QSTR_unlink), QV_ROM_PTR(&os_remove_obj)},
    {QV_ROM_QSTR(QV_QSTR_utime), QV_ROM_PTR(&os_utime_obj)},
    {QV_ROM_QSTR(QV_QSTR_sync), QV_ROM_PTR(&os_sync_obj)},
    {QV_ROM_QSTR(QV_QSTR_urandom), QV_ROM_PTR(&os_urandom_obj)},
    {QV_ROM_QSTR(QV_QSTR_sep), QV_ROM_PTR(&os_sep_obj)},
};
static QV_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

QV_DEFINE_CONST_MODULE(os_module, os_module_globals);
