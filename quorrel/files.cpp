// This machine's files for quorrel, through the host programs' shared file
// layer (ports/hosted): the POSIX calls behind it.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "extmod/vfs_file.h"
#include "ports/hosted/hosted.h"

namespace {

// open(2) flags for open()'s access flags.
int open_flags(uint8_t flags) {
    int oflags = (flags & QV_FILE_READ) && (flags & QV_FILE_WRITE) ? O_RDWR
                 : (flags & QV_FILE_WRITE)                          ? O_WRONLY
                                                                    : O_RDONLY;
    // Comparing with the whole mask demands every bit of it; a value holding only some of them
    // falls through to the tests below.
    if ((flags & QV_FILE_APPEND) == QV_FILE_APPEND) {
        oflags |= O_CREAT | O_APPEND;
    } else if (flags & QV_FILE_CREATE_ALWAYS) {
        oflags |= O_CREAT | O_TRUNC;
    } else if (flags & QV_FILE_CREATE_NEW) {
        oflags |= O_CREAT | O_EXCL;
    }
    return oflags;
}

int file_open(const char *path, uint8_t flags) {
    // The process umask trims 0666, and O_CLOEXEC keeps the descriptor out of programs started by
    // exec.
    int fd = open(path, open_flags(flags) | O_CLOEXEC, 0666);
    return fd < 0 ? -errno : fd;
}

long file_read(int fd, void *buf, size_t size) {
    ssize_t n;
    // A signal that arrives before any data only restarts the call; short counts are returned as
    // they are, 0 meaning end of file.
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : n;
}

long file_write(int fd, const void *buf, size_t size) {
    ssize_t n;
    do {
        // May accept fewer than size bytes, so the result has to be checked against size.
        n = write(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : n;
}

int file_seek(int fd, int64_t position) {
    return lseek(fd, (off_t)position, SEEK_SET) < 0 ? -errno : 0;
}

int64_t file_length(int fd) {
    struct stat st;
    return fstat(fd, &st) != 0 ? -errno : (int64_t)st.st_size;
}

int file_close(int fd) {
    // EINTR is reported, not retried: the descriptor may already be released and its number reused
    // by another thread.
    return close(fd) != 0 ? -errno : 0;
}

int file_stat(const char *path) {
    struct stat st;
    // Any failure counts as absent, including a denied search permission or a dangling symlink.
    if (stat(path, &st) != 0) {
        return QV_IMPORT_STAT_NO_EXIST;
    }
    return S_ISDIR(st.st_mode) ? QV_IMPORT_STAT_DIR : QV_IMPORT_STAT_FILE;
}

} // namespace

const hosted_file_ops_t hosted_files = {file_open, file_read, file_write, file_seek, file_length, file_close, file_stat};
