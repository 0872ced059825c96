// Host files and terminal for quorrel (see hostio.h).
#include "quorrel/hostio.h"

#include <errno.h>
#include <stdio.h>

#include "py/reader.h"
#include "py/runtime.h"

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

// The board's error numbers, which the host's may not match.
static int board_errno(int host_errno) {
    switch (host_errno) {
        case ENOENT:
            return 2;
        case EACCES:
            return 13;
        case EISDIR:
            return 21;
        case ENOTDIR:
        case EINVAL:
            return 22;
        default:
            return 5; // EIO
    }
}

// The whole file is read into one heap block, which the reader owns and
// frees when the lexer closes it; no host resource outlives this call, so an
// exception anywhere later cannot leak one.
void qv_reader_new_file(qv_reader_t *reader, qstr filename) {
    FILE *f = fopen(qstr_str(filename), "rb");
    if (f == nullptr) {
        qv_raise_OSError(board_errno(errno));
    }
    size_t alloc = 256;
    size_t len = 0;
    byte *buf = (byte *)m_malloc_maybe_without_collect(alloc);
    for (;;) {
        if (buf == nullptr) {
            fclose(f);
            m_malloc_fail(alloc);
        }
        len += fread(buf + len, 1, alloc - len, f);
        if (len < alloc) {
            break;
        }
        byte *bigger = (byte *)m_realloc_maybe(buf, alloc * 2, true);
        if (bigger == nullptr) {
            m_free(buf);
        }
        buf = bigger;
        alloc *= 2;
    }
    bool failed = ferror(f) != 0;
    int read_errno = errno;
    fclose(f);
    if (failed) {
        m_free(buf);
        qv_raise_OSError(board_errno(read_errno));
    }
    qv_reader_new_mem(reader, buf, len, alloc);
}
