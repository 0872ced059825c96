// Host files and terminal for quorrel (see hostio.h).
#include "quorrel/hostio.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "extmod/vfs_host.h"
#include "py/runtime.h"

// Gives the program its output sinks and presents host files to the board's virtual filesystem.
// quorrel_mount_host_files hands over one constant table of functions. host_open turns the board's
// flags into an open(2) descriptor, wraps it in a stdio stream and stores that in a host_file_t,
// which the read, write, seek, flush and close functions then receive as state. All of these
// return 0 or a board error number.
static void stdout_strn(void *data, const char *str, size_t len) {
    fwrite(str, 1, len, stdout);
}

static void stderr_strn(void *data, const char *str, size_t len) {
    // The program's own output comes first, as it was written before.
    fflush(stdout);
    fwrite(str, 1, len, stderr);
}

const qv_print_t quorrel_stdout_print = {nullptr, stdout_strn};
const qv_print_t quorrel_stderr_print = {nullptr, stderr_strn};

void quorrel_flush_stdout() {
    fflush(stdout);
}

// ---- host files ------------------------------------------------------------------

// The board's error numbers for the host's, which may differ; the rest
// become EIO.
static int board_errno(int host_errno) {
    static const struct {
        int host, board;
    } table[] = {{ENOENT, 2}, {EACCES, 13}, {EEXIST, 17}, {ENOTDIR, 20}, {EISDIR, 21}, {EINVAL, 22}, {ENOSPC, 28}};
    for (const auto &row : table) {
        if (row.host == host_errno) {
            return row.board;
        }
    }
    return 5;
}

struct host_file_t {
    FILE *file;
};

// errno is read before anything else can change it. Clearing the stream's error mark keeps this
// failure from making a later short read at end of file look like an error in host_read.
static int host_error(FILE *file) {
    int err = board_errno(errno);
    clearerr(file);
    return err;
}

static int host_read(void *state, void *buf, size_t size, size_t *done) {
    FILE *file = ((host_file_t *)state)->file;
    *done = fread(buf, 1, size, file);
    // A short count alone is no error: 10 bytes read of 255 at end of file return 0 with *done at
    // 10.
    return *done < size && ferror(file) ? host_error(file) : 0;
}

static int host_write(void *state, const void *buf, size_t size, size_t *done) {
    FILE *file = ((host_file_t *)state)->file;
    *done = fwrite(buf, 1, size, file);
    return *done < size ? host_error(file) : 0;
}

static int host_seek(void *state, int64_t *offset, int whence) {
    FILE *file = ((host_file_t *)state)->file;
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // The range check comes first so that a bad whence never indexes the table. In a 100-byte
    // file, offset -10 with whence 2 leaves 90 in *offset.
    if (whence < 0 || whence > 2 || fseeko(file, (off_t)*offset, whences[whence]) != 0) {
        return whence < 0 || whence > 2 ? 22 : host_error(file);
    }
    *offset = (int64_t)ftello(file);
    return 0;
}

static int host_flush(void *state) {
    FILE *file = ((host_file_t *)state)->file;
    return fflush(file) != 0 ? host_error(file) : 0;
}

static int host_close(void *state) {
    host_file_t *self = (host_file_t *)state;
    FILE *file = self->file;
    self->file = nullptr;
    // fclose gives up the stream even when it fails, so host_error, which calls clearerr on it,
    // must not be used here.
    return fclose(file) != 0 ? board_errno(errno) : 0;
}

// Source files are read 255 bytes at a time, the reader's largest buffer.
static const qv_file_ops_t host_file_ops = {host_read, host_write, host_seek, host_flush, host_close, 255};

// open(2) flags for open()'s access flags.
static int host_open_flags(uint8_t flags) {
    int oflags = (flags & QV_FILE_READ) && (flags & QV_FILE_WRITE) ? O_RDWR
                 : (flags & QV_FILE_WRITE)                          ? O_WRONLY
                                                                    : O_RDONLY;
    // Append counts only when all bits of its mask are set, and the first matching branch wins.
    if ((flags & QV_FILE_APPEND) == QV_FILE_APPEND) {
        oflags |= O_CREAT | O_APPEND;
    } else if (flags & QV_FILE_CREATE_ALWAYS) {
        oflags |= O_CREAT | O_TRUNC;
    } else if (flags & QV_FILE_CREATE_NEW) {
        oflags |= O_CREAT | O_EXCL;
    }
    return oflags;
}

// The host file opened with open()'s flags, or a board error number.
static int host_open(const char *path, uint8_t flags, void *state) {
    FILE **file = &((host_file_t *)state)->file;
    int fd = open(path, host_open_flags(flags) | O_CLOEXEC, 0666);
    if (fd < 0) {
        return board_errno(errno);
    }
    struct stat st;
    // open(2) lets a directory be opened for reading, so the type is checked on the descriptor.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        return 21; // EISDIR
    }
    // fdopen does not truncate for "w"; only O_TRUNC from host_open_flags empties a file.
    const char *stdio_mode = (flags & QV_FILE_READ) && (flags & QV_FILE_WRITE) ? "r+"
                             : (flags & QV_FILE_WRITE)                          ? "w"
                                                                                : "r";
    *file = fdopen(fd, stdio_mode);
    if (*file == nullptr) {
        // After a failed fdopen the descriptor still belongs to this function; errno is saved
        // because close may change it.
        int err = board_errno(errno);
        close(fd);
        return err;
    }
    return 0;
}

static int host_import_stat(const char *path) {
    struct stat st;
    // Any failure of stat, not only a missing path, counts as no such file.
    if (stat(path, &st) != 0) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? QV_IMPORT_STAT_DIR : QV_IMPORT_STAT_FILE;
}

static const qv_vfs_host_t host_files = {
    {&qv_vfs_host_type}, host_open, host_import_stat, &host_file_ops, sizeof(host_file_t),
};

void quorrel_mount_host_files() {
    qv_vfs_host_mount(&host_files);
}
