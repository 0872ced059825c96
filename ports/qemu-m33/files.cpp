// Files of the emulated board: the host's files through semihosting, relative
// to QEMU's working directory, in place of the drive. They give the source
// reader behind import and the script, import's file test, and the built-in
// open: open(file, mode="r", buffering=-1, encoding=None) gives a text file
// (reads give str) or, with "b", a binary one (reads give bytes), with
// read([n]), readline(), readlines(), write(s), flush(), close(), iteration by
// lines and use as a context manager.
#include <string.h>

#include "ports/qemu-m33/semihosting.h"
#include "py/reader.h"
#include "py/runtime.h"

qv_obj_t qv_obj_new_str(const char *data, size_t len);
qv_obj_t qv_obj_new_bytes(const byte *data, size_t len);
extern const qv_obj_fun_builtin_var_t qv_vfs_open_obj;
int qv_vfs_import_stat(const char *path);

namespace {

// The board's error numbers for the host's (Linux) ones that a file call
// can give; the rest become EIO.
int board_errno(int host_errno) {
    static const struct {
        int host, board;
    } table[] = {{2, 2}, {13, 13}, {17, 17}, {20, 22}, {21, 21}, {22, 22}};
    for (const auto &row : table) {
        if (row.host == host_errno) {
            return row.board;
        }
    }
    return 5;
}

[[noreturn]] void raise_host_error() {
    qv_raise_OSError(board_errno(semihosting_errno()));
}

// Reads up to len bytes, all that the file gives (semihosting may return
// fewer than asked before the end).
size_t read_fully(int handle, byte *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        size_t n = semihosting_read(handle, buf + done, len - done);
        if (n == 0) {
            break;
        }
        done += n;
    }
    return done;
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

} // namespace

// The whole file in one heap block, which the reader owns and frees when the
// lexer closes it; the handle is closed before anything can raise.
void qv_reader_new_file(qv_reader_t *reader, qstr filename) {
    const char *path = qstr_str(filename);
    if (is_directory(path)) {
        qv_raise_OSError(21); // EISDIR
    }
    int handle = semihosting_open(path, SEMIHOSTING_READ);
    if (handle < 0) {
        raise_host_error();
    }
    long len = semihosting_flen(handle);
    byte *buf = len >= 0 ? (byte *)m_malloc_maybe_without_collect((size_t)len + 1) : nullptr;
    size_t got = buf != nullptr ? read_fully(handle, buf, (size_t)len) : 0;
    semihosting_close(handle);
    if (len < 0) {
        qv_raise_OSError(5);
    }
    if (buf == nullptr) {
        m_malloc_fail((size_t)len + 1);
    }
    if (got != (size_t)len) {
        // The file could not be read to its end (or changed meanwhile).
        m_free(buf);
        qv_raise_OSError(5);
    }
    qv_reader_new_mem(reader, buf, got, (size_t)len + 1);
}

int qv_vfs_import_stat(const char *path) {
    if (is_directory(path)) {
        return 1;
    }
    int handle = semihosting_open(path, SEMIHOSTING_READ);
    if (handle >= 0) {
        semihosting_close(handle);
        return 2; // a file
    }
    return 0;
}

// ---- file objects --------------------------------------------------------------

struct board_file_t {
    qv_obj_base_t base;
    int handle; // -1 once closed
};

extern const qv_obj_type_t board_text_file_type;
extern const qv_obj_type_t board_binary_file_type;

static board_file_t *open_file(qv_obj_t self_in) {
    board_file_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->handle < 0) {
        qv_raise_ValueError(QV_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

static bool is_text(qv_obj_t self_in) {
    return qv_obj_is_type(self_in, &board_text_file_type);
}

static qv_obj_t make_data(qv_obj_t self_in, vstr_t *buf) {
    qv_obj_t data = is_text(self_in) ? qv_obj_new_str(vstr_str(buf), vstr_len(buf))
                                     : qv_obj_new_bytes((const byte *)vstr_str(buf), vstr_len(buf));
    vstr_clear(buf);
    return data;
}

// Bytes that follow a UTF-8 lead byte.
static size_t continuation_bytes(byte lead) {
    return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
}

// Reads up to n characters (bytes for a binary file), or all that is left
// when n is negative; a text file reads whole UTF-8 characters.
static qv_obj_t file_read(size_t n_args, const qv_obj_t *args) {
    board_file_t *self = open_file(args[0]);
    qv_int_t n = n_args > 1 && args[1] != qv_const_none ? qv_obj_get_int(args[1]) : -1;
    vstr_t buf;
    vstr_init(&buf, n > 0 ? (size_t)n : 64);
    if (n < 0 || !is_text(args[0])) {
        for (;;) {
            size_t want = n < 0 ? 256 : (size_t)n - vstr_len(&buf);
            if (want == 0) {
                break;
            }
            size_t got = read_fully(self->handle, (byte *)vstr_add_len(&buf, want), want);
            vstr_cut_tail_bytes(&buf, want - got);
            if (got < want) {
                break;
            }
        }
    } else {
        for (qv_int_t chars = 0; chars < n; ++chars) {
            byte lead;
            if (semihosting_read(self->handle, &lead, 1) != 1) {
                break;
            }
            vstr_add_byte(&buf, lead);
            size_t more = continuation_bytes(lead);
            size_t got = read_fully(self->handle, (byte *)vstr_add_len(&buf, more), more);
            vstr_cut_tail_bytes(&buf, more - got);
        }
    }
    return make_data(args[0], &buf);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_read_obj, 1, 2, file_read);

static qv_obj_t file_readline(qv_obj_t self_in) {
    board_file_t *self = open_file(self_in);
    vstr_t buf;
    vstr_init(&buf, 64);
    byte c;
    while (semihosting_read(self->handle, &c, 1) == 1) {
        vstr_add_byte(&buf, c);
        if (c == '\n') {
            break;
        }
    }
    return make_data(self_in, &buf);
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_readline_obj, file_readline);

// Iteration: the next line, or the end marker at the end of the file.
static qv_obj_t file_iternext(qv_obj_t self_in) {
    qv_obj_t line = file_readline(self_in);
    return qv_obj_is_true(line) ? line : QV_OBJ_NULL;
}

static qv_obj_t file_readlines(qv_obj_t self_in) {
    qv_obj_t lines = qv_obj_new_list(0, nullptr);
    qv_obj_t line;
    while ((line = file_iternext(self_in)) != QV_OBJ_NULL) {
        qv_obj_list_append(lines, line);
    }
    return lines;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_readlines_obj, file_readlines);

static qv_obj_t file_write(qv_obj_t self_in, qv_obj_t data) {
    board_file_t *self = open_file(self_in);
    size_t len;
    const char *bytes;
    if (is_text(self_in)) {
        bytes = qv_obj_str_get_data(data, &len);
    } else {
        qv_buffer_info_t info;
        qv_get_buffer_raise(data, &info, QV_BUFFER_READ);
        bytes = (const char *)info.buf;
        len = info.len;
    }
    if (semihosting_write(self->handle, bytes, len) != len) {
        raise_host_error();
    }
    // A text file counts characters, a binary one bytes.
    return QV_OBJ_NEW_SMALL_INT(is_text(self_in) ? utf8_charlen((const byte *)bytes, len) : len);
}
static QV_DEFINE_CONST_FUN_OBJ_2(file_write_obj, file_write);

// Writes go straight to the host, so there is nothing to flush.
static qv_obj_t file_flush(qv_obj_t self_in) {
    open_file(self_in);
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_flush_obj, file_flush);

// Closing twice is fine; the finaliser closes a file the program forgot.
static qv_obj_t file_close(qv_obj_t self_in) {
    board_file_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->handle >= 0) {
        int handle = self->handle;
        self->handle = -1;
        if (semihosting_close(handle) != 0) {
            raise_host_error();
        }
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_close_obj, file_close);

static qv_obj_t file_enter(qv_obj_t self_in) {
    return self_in;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, file_enter);

static qv_obj_t file_exit(size_t n_args, const qv_obj_t *args) {
    return file_close(args[0]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_exit_obj, 4, 4, file_exit);

static void file_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_printf(print, "<io.%q %p>", (qstr)qv_obj_get_type(self_in)->name, (void *)self_in);
}

static const qv_rom_map_elem_t file_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&file_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&file_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&file_readlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&file_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&file_flush_obj)},
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&file_close_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&file_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&file_exit_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&file_close_obj)},
};
static QV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

QV_DEFINE_CONST_OBJ_TYPE(board_text_file_type, QV_QSTR_TextIOWrapper, QV_TYPE_FLAG_ITER_IS_NEXT, print, file_print,
                         iter, file_iternext, locals_dict, &file_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(board_binary_file_type, QV_QSTR_FileIO, QV_TYPE_FLAG_ITER_IS_NEXT, print, file_print, iter,
                         file_iternext, locals_dict, &file_locals_dict);

// Mode letters as the drive's files take them: one of r, w, x, a, at most one
// "+", at most one of b and t. False for anything else.
static bool parse_mode(const char *mode, size_t len, semihosting_mode_t *host_mode, bool *exclusive, bool *binary) {
    char access = 0;
    int plus = 0;
    int kind = 0;
    *binary = false;
    for (size_t i = 0; i < len; ++i) {
        switch (mode[i]) {
            case 'r':
            case 'w':
            case 'x':
            case 'a':
                if (access != 0) {
                    return false;
                }
                access = mode[i];
                break;
            case '+':
                ++plus;
                break;
            case 'b':
                *binary = true;
                ++kind;
                break;
            case 't':
                ++kind;
                break;
            default:
                return false;
        }
    }
    if (access == 0 || plus > 1 || kind > 1) {
        return false;
    }
    static const semihosting_mode_t modes[][2] = {
        {SEMIHOSTING_READ, SEMIHOSTING_READ_UPDATE},
        {SEMIHOSTING_WRITE, SEMIHOSTING_WRITE_UPDATE},
        {SEMIHOSTING_APPEND, SEMIHOSTING_APPEND_UPDATE},
    };
    *exclusive = access == 'x';
    *host_mode = modes[access == 'r' ? 0 : access == 'a' ? 2 : 1][plus];
    return true;
}

static qv_obj_t vfs_open(size_t n_args, const qv_obj_t *args, qv_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const qv_arg_t allowed[] = {
        {QV_QSTR_file, QV_ARG_OBJ | QV_ARG_REQUIRED, {.u_obj = QV_OBJ_NULL}},
        {QV_QSTR_mode, QV_ARG_OBJ, {.u_obj = QV_OBJ_NEW_QSTR(QV_QSTR_r)}},
        {QV_QSTR_buffering, QV_ARG_INT, {.u_int = -1}},
        {QV_QSTR_encoding, QV_ARG_OBJ, {.u_obj = qv_const_none}},
    };
    qv_arg_val_t vals[QV_ARRAY_SIZE(allowed)];
    qv_arg_parse_all(n_args, args, kw_args, QV_ARRAY_SIZE(allowed), allowed, vals);
    size_t path_len;
    const char *path = qv_obj_str_get_data(vals[ARG_file].u_obj, &path_len);
    size_t mode_len;
    const char *mode = qv_obj_str_get_data(vals[ARG_mode].u_obj, &mode_len);
    semihosting_mode_t host_mode;
    bool exclusive;
    bool binary;
    if (!parse_mode(mode, mode_len, &host_mode, &exclusive, &binary)) {
        qv_arg_error_invalid(QV_QSTR_mode);
    }
    if (strlen(path) != path_len) {
        qv_raise_ValueError(QV_ERROR_TEXT("embedded null character"));
    }
    // The object comes first, so that no host file is left open when memory
    // runs out.
    board_file_t *o = (board_file_t *)qv_obj_malloc_with_finaliser_helper(
        sizeof(board_file_t), binary ? &board_binary_file_type : &board_text_file_type);
    o->handle = -1;
    // A directory would open as an empty file.
    int err = is_directory(path) ? 21 : 0; // EISDIR
    if (err == 0 && exclusive) {
        // Semihosting has no exclusive create: an existing file is refused
        // first (another program could still make one in between).
        int existing = semihosting_open(path, SEMIHOSTING_READ);
        if (existing >= 0) {
            semihosting_close(existing);
            err = 17; // EEXIST
        }
    }
    if (err == 0) {
        o->handle = semihosting_open(path, host_mode);
        if (o->handle < 0) {
            err = board_errno(semihosting_errno());
        } else if (host_mode == SEMIHOSTING_APPEND || host_mode == SEMIHOSTING_APPEND_UPDATE) {
            // QEMU opens an append mode without O_APPEND, at the start.
            long end = semihosting_flen(o->handle);
            if (end < 0 || semihosting_seek(o->handle, (size_t)end) != 0) {
                err = board_errno(semihosting_errno());
                semihosting_close(o->handle);
                o->handle = -1;
            }
        }
    }
    if (err != 0) {
        m_free(o);
        qv_raise_OSError_errno_str(err, vals[ARG_file].u_obj);
    }
    return QV_OBJ_FROM_PTR(o);
}
QV_DEFINE_CONST_FUN_OBJ_KW(qv_vfs_open_obj, 1, vfs_open);
