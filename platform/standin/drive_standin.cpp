// TEMPORARY until the drive lands: files come from the host folder
// tarnwick-files/ in the working directory.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "extmod/vfs.h"
#include "extmod/vfs_fat.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"
#include "diskio.h"

// Serves imports from a host folder and gives fixed answers to the other drive calls. The stat
// query and the source reader both map their path here, so a file found by one is opened by the
// other. A single leading slash is dropped: "/lib/a.py" and "lib/a.py" both become
// "tarnwick-files/lib/a.py".
static void host_path(const char *path, char *out, size_t n) {
    snprintf(out, n, "tarnwick-files/%s", path[0] == '/' ? path + 1 : path);
}
int qv_vfs_import_stat(const char *path) {
    char p[512];
    host_path(path, p, sizeof p);
    struct stat st;
    // Every stat failure counts as absent, not only a missing file.
    if (stat(p, &st) != 0) return QV_IMPORT_STAT_NO_EXIST;
    return S_ISDIR(st.st_mode) ? QV_IMPORT_STAT_DIR : QV_IMPORT_STAT_FILE;
}
void qv_reader_new_file(qv_reader_t *reader, qstr filename) {
    char p[512];
    host_path(qstr_str(filename), p, sizeof p);
    FILE *f = fopen(p, "rb");
    // The code below relies on this call not returning, as f is null here.
    if (!f) qv_raise_OSError(2);
    fseek(f, 0, SEEK_END);
    long n = ftell(f);
    fseek(f, 0, SEEK_SET);
    // The extra byte keeps the request above zero for an empty file.
    byte *buf = (byte *)m_malloc_without_collect(n + 1);
    size_t got = fread(buf, 1, n, f);
    fclose(f);
    // The reader's length is the count really read, while n + 1 repeats the size allocated above.
    qv_reader_new_mem(reader, buf, got, n + 1);
}
static qv_obj_t open_standin(size_t n_args, const qv_obj_t *args, qv_map_t *kw) {
    qv_raise_OSError(2);
}
extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj;
QV_DEFINE_CONST_FUN_OBJ_KW(qv_vfs_open_obj, 1, open_standin);
void qv_vfs_umount(qv_obj_t) {}
void qv_vfs_umount_heap_mounts(void) {}
void common_hal_os_chdir(const char *) {}
ssize_t hwinfo_get_device_id(uint8_t *buffer, size_t length) {
    memset(buffer, 0x5A, length);
    return (ssize_t)length;
}
bool filesystem_init(bool, bool) { return true; }
void filesystem_flush(void) {}
void filesystem_tick(void) {}
void filesystem_background(void) {}
bool filesystem_present(void) { return true; }
fs_user_mount_t *filesystem_tarnwicky(void) { return nullptr; }
void filesystem_set_ignore_write_protection(fs_user_mount_t *, bool) {}
void filesystem_set_internal_writable_by_usb(bool) {}
void filesystem_set_internal_concurrent_write_protection(bool) {}
// The sector calls fail without touching the caller's buffer.
DRESULT disk_read(void *, BYTE *, LBA_t, UINT) { return RES_ERROR; }
DRESULT disk_write(void *, const BYTE *, LBA_t, UINT) { return RES_ERROR; }
DRESULT disk_ioctl(void *, BYTE, void *) { return RES_ERROR; }
DWORD get_fattime(void) { return 0; }
