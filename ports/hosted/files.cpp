// The host's files as the volume at "/" (extmod/vfs_host.h), over the
// program's host calls (hosted.h): the file objects' operations, the board's
// error numbers, directories, exclusive creation and appending.
#include "ports/hosted/hosted.h"

#include "extmod/vfs.h"
#include "extmod/vfs_host.h"
#include "py/runtime.h"

namespace {

constexpr int BOARD_EIO = 5;
constexpr int BOARD_EEXIST = 17;
constexpr int BOARD_EISDIR = 21;
constexpr int BOARD_EINVAL = 22;

// The board's number for a host error (negated, Linux numbering): the board
// shares these; the rest become EIO.
int board_errno(long host_error) {
    static const int shared[] = {2, 13, 17, 20, 21, 22, 28};
    for (int number : shared) {
        if (-host_error == number) {
            return number;
        }
    }
    return BOARD_EIO;
}

// The host keeps no position that every host call can report, so the file
// keeps its own.
struct host_file_t {
    int handle;
    bool append;
    int64_t position;
};

// All that the file gives, up to size (a host call may move fewer bytes than
// asked before the end).
int host_read(void *state, void *buf, size_t size, size_t *done) {
    host_file_t *file = (host_file_t *)state;
    *done = 0;
    while (*done < size) {
        long n = hosted_files.read(file->handle, (byte *)buf + *done, size - *done);
        if (n < 0) {
            return board_errno(n);
        }
        if (n == 0) {
            break;
        }
        *done += (size_t)n;
        file->position += n;
    }
    return 0;
}

int host_seek_to(host_file_t *file, int64_t position) {
    int ret = hosted_files.seek(file->handle, position);
    if (ret < 0) {
        return board_errno(ret);
    }
    file->position = position;
    return 0;
}

int host_write(void *state, const void *buf, size_t size, size_t *done) {
    host_file_t *file = (host_file_t *)state;
    *done = 0;
    if (file->append) {
        // Every write goes to the end, wherever the file was moved to.
        int64_t end = hosted_files.length(file->handle);
        int ret = end < 0 ? board_errno(end) : host_seek_to(file, end);
        if (ret != 0) {
            return ret;
        }
    }
    while (*done < size) {
        long n = hosted_files.write(file->handle, (const byte *)buf + *done, size - *done);
        if (n <= 0) {
            return n < 0 ? board_errno(n) : BOARD_EIO;
        }
        *done += (size_t)n;
        file->position += n;
    }
    return 0;
}

int host_seek(void *state, int64_t *offset, int whence) {
    host_file_t *file = (host_file_t *)state;
    int64_t base = whence == 0   ? 0
                   : whence == 1 ? file->position
                   : whence == 2 ? hosted_files.length(file->handle)
                                 : -1;
    int64_t position = base + *offset;
    if (base < 0 || position < 0) {
        return base < -1 ? board_errno(base) : BOARD_EINVAL;
    }
    int ret = host_seek_to(file, position);
    *offset = file->position;
    return ret;
}

// Writes go straight to the host, so there is nothing to flush.
int host_flush(void *state) {
    return 0;
}

int host_close(void *state) {
    host_file_t *file = (host_file_t *)state;
    int handle = file->handle;
    file->handle = -1;
    int ret = hosted_files.close(handle);
    return ret < 0 ? board_errno(ret) : 0;
}

// Source files are read 255 bytes at a time, the reader's largest buffer.
const qv_file_ops_t host_file_ops = {host_read, host_write, host_seek, host_flush, host_close, 255};

// The host file opened with open()'s flags, or a board error number.
int host_open(const char *path, uint8_t flags, void *state) {
    host_file_t *file = (host_file_t *)state;
    int kind = hosted_files.stat(path);
    if (kind == QV_IMPORT_STAT_DIR) {
        return BOARD_EISDIR;
    }
    if ((flags & QV_FILE_CREATE_NEW) && kind != QV_IMPORT_STAT_NO_EXIST) {
        return BOARD_EEXIST;
    }
    file->handle = hosted_files.open(path, flags);
    if (file->handle < 0) {
        return board_errno(file->handle);
    }
    file->append = (flags & QV_FILE_APPEND) == QV_FILE_APPEND;
    file->position = 0;
    if (!file->append) {
        return 0;
    }
    // An appending file starts at its end, as tell() shows.
    int64_t end = hosted_files.length(file->handle);
    int ret = end < 0 ? board_errno(end) : host_seek_to(file, end);
    if (ret != 0) {
        hosted_files.close(file->handle);
    }
    return ret;
}

const qv_vfs_host_t host_volume = {
    {&qv_vfs_host_type}, host_open, [](const char *path) { return hosted_files.stat(path); }, &host_file_ops,
    sizeof(host_file_t),
};

} // namespace

void hosted_mount_files() {
    qv_vfs_host_mount(&host_volume);
}
