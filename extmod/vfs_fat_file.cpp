// Files on FAT volumes: the FAT library's open-file record behind the shared
// file objects of extmod/vfs_file.h.
#include <cstring>

#include "extmod/vfs_fat.h"
#include "extmod/vfs_file.h"
#include "py/runtime.h"
#include "supervisor/filesystem.h"

#define QV_EINVAL_FAT (22)
#define QV_ENOSPC (28)
#define QV_EROFS_FAT (30)

static_assert(QV_FILE_READ == FA_READ && QV_FILE_WRITE == FA_WRITE && QV_FILE_CREATE_NEW == FA_CREATE_NEW &&
              QV_FILE_CREATE_ALWAYS == FA_CREATE_ALWAYS && QV_FILE_OPEN_ALWAYS == FA_OPEN_ALWAYS &&
              QV_FILE_APPEND == FA_OPEN_APPEND);

struct fat_file_t {
    FIL fp;
    qv_obj_t volume; // the volume stays alive while the file is open
};

static int fat_file_read(void *state, void *buf, size_t size, size_t *done) {
    UINT n = 0;
    FRESULT res = f_read(&((fat_file_t *)state)->fp, buf, (UINT)size, &n);
    *done = n;
    return fresult_to_errno(res);
}

static int fat_file_write(void *state, const void *buf, size_t size, size_t *done) {
    UINT n = 0;
    FRESULT res = f_write(&((fat_file_t *)state)->fp, buf, (UINT)size, &n);
    *done = n;
    if (res != FR_OK) {
        return fresult_to_errno(res);
    }
    // The library writes less without an error only when the volume is full.
    return n < size ? QV_ENOSPC : 0;
}

static int fat_file_seek(void *state, int64_t *offset, int whence) {
    FIL *fp = &((fat_file_t *)state)->fp;
    int64_t base = whence == 0 ? 0 : whence == 1 ? (int64_t)f_tell(fp) : whence == 2 ? (int64_t)f_size(fp) : -1;
    int64_t position = base + *offset;
    if (base < 0 || position < 0 || position > (int64_t)0xFFFFFFFE) {
        return QV_EINVAL_FAT;
    }
    FRESULT res = f_lseek(fp, (FSIZE_t)position);
    *offset = (int64_t)f_tell(fp);
    return fresult_to_errno(res);
}

static int fat_file_flush(void *state) {
    return fresult_to_errno(f_sync(&((fat_file_t *)state)->fp));
}

static int fat_file_close(void *state) {
    fat_file_t *file = (fat_file_t *)state;
    FRESULT res = f_close(&file->fp);
    file->fp.cltbl = nullptr;
    file->volume = QV_OBJ_NULL;
    return fresult_to_errno(res);
}

static const qv_file_ops_t fat_file_ops = {
    fat_file_read, fat_file_write, fat_file_seek, fat_file_flush, fat_file_close, 0,
};

// A cluster table for a file opened only to read, so that seeks do not walk
// the chain; without the memory for it the file works without it.
static void build_fast_seek(FIL *fp) {
    DWORD probe[2] = {2, 0};
    fp->cltbl = probe;
    FRESULT res = f_lseek(fp, CREATE_LINKMAP);
    fp->cltbl = nullptr;
    if (res != FR_NOT_ENOUGH_CORE && res != FR_OK) {
        return;
    }
    size_t words = (size_t)probe[0] + 1;
    DWORD *table = (DWORD *)m_malloc_maybe(words * sizeof(DWORD) * 2);
    if (table == nullptr) {
        return;
    }
    table[0] = (DWORD)(words * 2);
    fp->cltbl = table;
    if (f_lseek(fp, CREATE_LINKMAP) != FR_OK) {
        fp->cltbl = nullptr;
        m_free(table);
        return;
    }
    f_lseek(fp, 0);
}

qv_obj_t fat_vfs_open(qv_obj_t self_in, qv_obj_t path_in, qv_obj_t mode_in) {
    fs_user_mount_t *self = QV_OBJ_TO_PTR(self_in);
    qv_file_mode_t mode = qv_file_parse_mode(mode_in);
    if ((mode.flags & QV_FILE_WRITE) && !filesystem_is_writable_by_python(self)) {
        qv_raise_OSError(QV_EROFS_FAT);
    }
    const char *path = qv_obj_str_get_str(path_in);
    qv_file_obj_t *file = qv_file_new(&mode, sizeof(fat_file_t));
    fat_file_t *state = (fat_file_t *)file->state;
    FRESULT res = f_open(&self->fatfs, &state->fp, path, mode.flags);
    if (res != FR_OK) {
        m_free(file);
        qv_raise_OSError_errno_str(fresult_to_errno(res), path_in);
    }
    state->volume = self_in;
    file->ops = &fat_file_ops;
    if (mode.flags == QV_FILE_READ) {
        build_fast_seek(&state->fp);
    }
    return QV_OBJ_FROM_PTR(file);
}
