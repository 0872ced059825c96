// Files of the emulated board: the host's files through semihosting, relative
// to QEMU's working directory, as the host-files volume at "/" in place of
// the drive (extmod/vfs_host.h). open(), import and the script itself reach
// them through the virtual filesystem and the board's own file objects; only
// opening, testing, reading, writing and seeking a host file are here.
#include <string.h>

#include "extmod/vfs.h"
#include "extmod/vfs_host.h"
#include "ports/qemu-m33/board.h"
#include "ports/qemu-m33/semihosting.h"
#include "py/runtime.h"

namespace {

constexpr int BOARD_EEXIST = 17;
constexpr int BOARD_EISDIR = 21;
constexpr int BOARD_EINVAL = 22;

// The board's error numbers for the host's (Linux) ones that a file call
// can give; the rest become EIO.
int board_errno(int host_errno) {
    static const struct {
        int host, board;
    } table[] = {{2, 2}, {13, 13}, {17, 17}, {20, 22}, {21, 21}, {22, 22}, {28, 28}};
    for (const auto &row : table) {
        if (row.host == host_errno) {
            return row.board;
        }
    }
    return 5;
}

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

// Semihosting has no position query, so the file keeps its own.
struct host_file_t {
    int handle;
    int64_t position;
};

// All that the file gives, up to size (semihosting may return fewer than
// asked before the end).
int host_read(void *state, void *buf, size_t size, size_t *done) {
    host_file_t *file = (host_file_t *)state;
    *done = 0;
    while (*done < size) {
        size_t n = semihosting_read(file->handle, (byte *)buf + *done, size - *done);
        if (n == 0) {
            break;
        }
        *done += n;
    }
    file->position += (int64_t)*done;
    return 0;
}

int host_write(void *state, const void *buf, size_t size, size_t *done) {
    host_file_t *file = (host_file_t *)state;
    *done = semihosting_write(file->handle, buf, size);
    file->position += (int64_t)*done;
    return *done < size ? board_errno(semihosting_errno()) : 0;
}

int host_seek(void *state, int64_t *offset, int whence) {
    host_file_t *file = (host_file_t *)state;
    int64_t base = whence == 0 ? 0 : whence == 1 ? file->position : whence == 2 ? semihosting_flen(file->handle) : -1;
    int64_t position = base + *offset;
    if (base < 0 || position < 0) {
        return BOARD_EINVAL;
    }
    if (semihosting_seek(file->handle, (size_t)position) != 0) {
        return board_errno(semihosting_errno());
    }
    file->position = position;
    *offset = position;
    return 0;
}

// Writes go straight to the host, so there is nothing to flush.
int host_flush(void *state) {
    return 0;
}

int host_close(void *state) {
    host_file_t *file = (host_file_t *)state;
    int handle = file->handle;
    file->handle = -1;
    return semihosting_close(handle) != 0 ? board_errno(semihosting_errno()) : 0;
}

const qv_file_ops_t host_file_ops = {host_read, host_write, host_seek, host_flush, host_close, 255};

// The semihosting mode for open()'s access flags.
semihosting_mode_t host_mode(uint8_t flags) {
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

// The host file opened with open()'s flags, or a board error number.
int host_open(const char *path, uint8_t flags, void *state) {
    host_file_t *file = (host_file_t *)state;
    if (is_directory(path)) {
        return BOARD_EISDIR;
    }
    if (flags & QV_FILE_CREATE_NEW) {
        // Semihosting has no exclusive create: an existing file is refused
        // first (another program could still make one in between).
        int existing = semihosting_open(path, SEMIHOSTING_READ);
        if (existing >= 0) {
            semihosting_close(existing);
            return BOARD_EEXIST;
        }
    }
    semihosting_mode_t mode = host_mode(flags);
    file->handle = semihosting_open(path, mode);
    if (file->handle < 0) {
        return board_errno(semihosting_errno());
    }
    if (mode == SEMIHOSTING_APPEND || mode == SEMIHOSTING_APPEND_UPDATE) {
        // QEMU opens an append mode without O_APPEND, at the start.
        long end = semihosting_flen(file->handle);
        if (end < 0 || semihosting_seek(file->handle, (size_t)end) != 0) {
            int err = board_errno(semihosting_errno());
            semihosting_close(file->handle);
            return err;
        }
        file->position = end;
    }
    return 0;
}

int host_import_stat(const char *path) {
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

const qv_vfs_host_t host_files = {
    {&qv_vfs_host_type}, host_open, host_import_stat, &host_file_ops, sizeof(host_file_t),
};

} // namespace

void board_mount_host_files() {
    qv_vfs_host_mount(&host_files);
}
