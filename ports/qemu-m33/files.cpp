// The emulated board's host calls for files: the host's files through
// semihosting, relative to QEMU's working directory, behind the host
// programs' shared file layer (ports/hosted), which makes them the volume at
// "/" in place of the drive.
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "ports/hosted/hosted.h"
#include "ports/qemu-m33/semihosting.h"
#include "py/misc.h"
#include "py/vstr.h"

namespace {

// A directory opens too, as an empty file, so "path/." tells one from a file.
bool is_directory(const char *path) {
    vstr_t dir;
    vstr_init(&dir, strlen(path) + 3);
    vstr_add_str(&dir, path);
    vstr_add_str(&dir, "/.");
    int handle = semihosting_open(vstr_null_terminated_str(&dir), SEMIHOSTING_READ);
    vstr_clear(&dir);
    if (handle < 0) {
        return false;
    }
    semihosting_close(handle);
    return true;
}

int file_stat(const char *path) {
    if (is_directory(path)) {
        return QV_IMPORT_STAT_DIR;
    }
    int handle = semihosting_open(path, SEMIHOSTING_READ);
    if (handle < 0) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    semihosting_close(handle);
    return QV_IMPORT_STAT_FILE;
}

// The semihosting mode for open()'s access flags. QEMU opens an appending
// mode at the start, without O_APPEND; the shared layer writes at the end.
semihosting_mode_t open_mode(uint8_t flags) {
    bool read = flags & QV_FILE_READ;
    bool write = flags & QV_FILE_WRITE;
    if ((flags & QV_FILE_APPEND) == QV_FILE_APPEND) {
        return read ? SEMIHOSTING_APPEND_UPDATE : SEMIHOSTING_APPEND;
    }
    if (flags & (QV_FILE_CREATE_ALWAYS | QV_FILE_CREATE_NEW)) {
        return read ? SEMIHOSTING_WRITE_UPDATE : SEMIHOSTING_WRITE;
    }
    return write ? SEMIHOSTING_READ_UPDATE : SEMIHOSTING_READ;
}

int file_open(const char *path, uint8_t flags) {
    int handle = semihosting_open(path, open_mode(flags));
    return handle < 0 ? -semihosting_errno() : handle;
}

long file_read(int handle, void *buf, size_t size) {
    return (long)semihosting_read(handle, buf, size);
}

long file_write(int handle, const void *buf, size_t size) {
    size_t n = semihosting_write(handle, buf, size);
    return n == 0 && size > 0 ? -semihosting_errno() : (long)n;
}

int file_seek(int handle, int64_t position) {
    return semihosting_seek(handle, (size_t)position) != 0 ? -semihosting_errno() : 0;
}

int64_t file_length(int handle) {
    long length = semihosting_flen(handle);
    return length < 0 ? -semihosting_errno() : length;
}

int file_close(int handle) {
    return semihosting_close(handle) != 0 ? -semihosting_errno() : 0;
}

} // namespace

const hosted_file_ops_t hosted_files = {file_open, file_read, file_write, file_seek, file_length, file_close, file_stat};
