// Host files and terminal for quorrel (see hostio.h).
#include "quorrel/hostio.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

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

// interpreter_main calls this after the script has run, so that buffered output is out before the
// exit status is handed back.
void quorrel_flush_stdout() {
    fflush(stdout);
}

// The board's error numbers, which the host's may not match.
static int board_errno(int host_errno) {
    // Host numbers without a case of their own all become 5, so a program sees the same few values
    // whatever the host reports.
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
    // This call and m_realloc_maybe return null on failure instead of raising, which gives the
    // code a chance to close f first. The null test at the top of the loop serves both the first
    // block and each larger one.
    byte *buf = (byte *)m_malloc_maybe_without_collect(alloc);
    for (;;) {
        if (buf == nullptr) {
            fclose(f);
            m_malloc_fail(alloc);
        }
        len += fread(buf + len, 1, alloc - len, f);
        // A short read means the end of the file or an error, told apart after the loop. A full
        // block proves neither, so a file of exactly 256 bytes grows the block to 512 and ends on
        // a second read of 0 bytes.
        if (len < alloc) {
            break;
        }
        byte *bigger = (byte *)m_realloc_maybe(buf, alloc * 2, true);
        if (bigger == nullptr) {
            // A failed reallocation leaves the old block in place, so it is freed here. buf then
            // becomes null and alloc still doubles, so the next round closes the file and reports
            // the size that was asked for.
            m_free(buf);
        }
        buf = bigger;
        alloc *= 2;
    }
    bool failed = ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int read_errno = errno;
    fclose(f);
    if (failed) {
        m_free(buf);
        qv_raise_OSError(board_errno(read_errno));
    }
    qv_reader_new_mem(reader, buf, len, alloc);
}

// ---- host files --------------------------------------------------------------

// Made by the string types.
qv_obj_t qv_obj_new_str(const char *data, size_t len);
qv_obj_t qv_obj_new_bytes(const byte *data, size_t len);

// Any failure of stat, not just a missing file, counts as "does not exist". stat follows symbolic
// links, and whatever is not a directory counts as a file.
int qv_vfs_import_stat(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

// base comes first so that a pointer to this struct can also be used as a pointer to a plain
// object. The struct owns the FILE until file_close takes it.
struct host_file_t {
    qv_obj_base_t base;
    FILE *file; // null once closed
};

extern const qv_obj_type_t host_text_file_type;
extern const qv_obj_type_t host_binary_file_type;

// The methods that touch the FILE come through here, so a closed file raises ValueError instead of
// passing null to stdio. file_close does its own test, because a closed file is no error there.
static host_file_t *open_file(qv_obj_t self_in) {
    host_file_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->file == nullptr) {
        qv_raise_ValueError(QV_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// The file's own type decides between bytes and str, which lets both types share the reading
// methods.
static qv_obj_t make_data(qv_obj_t self_in, const char *data, size_t len) {
    if (qv_obj_is_type(self_in, &host_binary_file_type)) {
        return qv_obj_new_bytes((const byte *)data, len);
    }
    return qv_obj_new_str(data, len);
}

static void raise_file_error(FILE *f) {
    // errno is copied before any other call can change it. The stream's error flag is then
    // cleared, or a later read that merely reaches the end of the file would be taken for this
    // failure again.
    int err = errno;
    clearerr(f);
    qv_raise_OSError(board_errno(err));
}

// Reads up to n characters (bytes for a binary file), or all that is left
// when n is negative; a text file reads whole UTF-8 characters.
static qv_obj_t file_read(size_t n_args, const qv_obj_t *args) {
    host_file_t *self = open_file(args[0]);
    qv_int_t n = n_args > 1 && args[1] != qv_const_none ? qv_obj_get_int(args[1]) : -1;
    bool text = qv_obj_is_type(args[0], &host_text_file_type);
    vstr_t buf;
    // The size is only a first guess. Multi-byte characters can need more than n bytes, and
    // vstr_add_byte grows the buffer then.
    vstr_init(&buf, n > 0 ? (size_t)n : 64);
    qv_int_t chars = 0;
    for (;;) {
        int c = fgetc(self->file);
        if (c == EOF) {
            if (ferror(self->file)) {
                raise_file_error(self->file);
            }
            break;
        }
        // A text file counts a character at its first byte.
        if (!text || !utf8_is_continuation((byte)c)) {
            // The limit is tested only when the next character starts, so the last one keeps all
            // its bytes. With n = 1 and the bytes C3 A9 21, C3 is counted, A9 is added uncounted,
            // and 21 is pushed back for the next read.
            if (n >= 0 && chars == n) {
                ungetc(c, self->file);
                break;
            }
            ++chars;
        }
        vstr_add_byte(&buf, (byte)c);
    }
    qv_obj_t result = make_data(args[0], vstr_str(&buf), vstr_len(&buf));
    vstr_clear(&buf);
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_read_obj, 1, 2, file_read);

// The newline stays in the result, a last line without one is returned as it is, and an empty
// result means the end of the file.
static qv_obj_t file_readline(qv_obj_t self_in) {
    host_file_t *self = open_file(self_in);
    vstr_t buf;
    vstr_init(&buf, 64);
    int c;
    while ((c = fgetc(self->file)) != EOF) {
        vstr_add_byte(&buf, (byte)c);
        if (c == '\n') {
            break;
        }
    }
    // The test on c matters: after a newline the loop stopped by itself and there is no error to
    // look for.
    if (c == EOF && ferror(self->file)) {
        raise_file_error(self->file);
    }
    qv_obj_t result = make_data(self_in, vstr_str(&buf), vstr_len(&buf));
    vstr_clear(&buf);
    return result;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_readline_obj, file_readline);

// Iteration: the next line, or the end marker at the end of the file.
static qv_obj_t file_iternext(qv_obj_t self_in) {
    qv_obj_t line = file_readline(self_in);
    // Even a blank line holds its newline and is true, so an empty result can only mean the end of
    // the file.
    return qv_obj_is_true(line) ? line : QV_OBJ_NULL;
}

// Goes through file_iternext, so it starts at the current position, and a closed file raises on
// the first line.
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
    host_file_t *self = open_file(self_in);
    size_t len;
    const char *bytes;
    // A binary file takes any object that offers a readable buffer, while a text file asks for
    // string data.
    if (qv_obj_is_type(self_in, &host_binary_file_type)) {
        qv_buffer_info_t info;
        qv_get_buffer_raise(data, &info, QV_BUFFER_READ);
        bytes = (const char *)info.buf;
        len = info.len;
    } else {
        bytes = qv_obj_str_get_data(data, &len);
    }
    // stdio may hold the bytes in its buffer, so a full count does not prove they reached the host
    // file. Such an error can still show up in file_flush or file_close.
    if (fwrite(bytes, 1, len, self->file) != len) {
        raise_file_error(self->file);
    }
    // A text file counts characters, a binary one bytes.
    bool text = qv_obj_is_type(self_in, &host_text_file_type);
    return QV_OBJ_NEW_SMALL_INT(text ? utf8_charlen((const byte *)bytes, len) : len);
}
static QV_DEFINE_CONST_FUN_OBJ_2(file_write_obj, file_write);

static qv_obj_t file_flush(qv_obj_t self_in) {
    host_file_t *self = open_file(self_in);
    if (fflush(self->file) != 0) {
        raise_file_error(self->file);
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_flush_obj, file_flush);

// Closing twice is fine; the finaliser closes a file the program forgot.
static qv_obj_t file_close(qv_obj_t self_in) {
    host_file_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->file != nullptr) {
        FILE *f = self->file;
        // Cleared before fclose, because the FILE is gone even when fclose fails. A later close,
        // or the finaliser, then finds null and does not close it a second time.
        self->file = nullptr;
        if (fclose(f) != 0) {
            qv_raise_OSError(board_errno(errno));
        }
    }
    return qv_const_none;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_close_obj, file_close);

static qv_obj_t file_enter(qv_obj_t self_in) {
    return self_in;
}
static QV_DEFINE_CONST_FUN_OBJ_1(file_enter_obj, file_enter);

// Takes the file and the three exception values that a with statement passes, and ignores the
// latter. Returning None lets an exception from the block carry on.
static qv_obj_t file_exit(size_t n_args, const qv_obj_t *args) {
    return file_close(args[0]);
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_exit_obj, 4, 4, file_exit);

static void file_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_printf(print, "<io.%q %p>", (qstr)qv_obj_get_type(self_in)->name, (void *)self_in);
}

// Both file types use this one table; methods whose behaviour differs look at the object's type
// when called.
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

QV_DEFINE_CONST_OBJ_TYPE(host_text_file_type, QV_QSTR_TextIOWrapper, QV_TYPE_FLAG_ITER_IS_NEXT, print, file_print,
                         iter, file_iternext, locals_dict, &file_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(host_binary_file_type, QV_QSTR_FileIO, QV_TYPE_FLAG_ITER_IS_NEXT, print, file_print, iter,
                         file_iternext, locals_dict, &file_locals_dict);

// Mode letters as the drive's files take them: one of r, w, x, a, at most one
// "+", at most one of b and t.
static const char *host_mode(const char *mode, bool *binary) {
    char access = 0;
    int plus = 0;
    int kind = 0;
    *binary = false;
    for (const char *m = mode; *m != '\0'; ++m) {
        switch (*m) {
            case 'r':
            case 'w':
            case 'x':
            case 'a':
                // A second access letter is refused, so "rw" fails here, as does "rr".
                if (access != 0) {
                    return nullptr;
                }
                access = *m;
                break;
            case '+':
                ++plus;
                break;
            case 'b':
                *binary = true;
                // b and t share one counter, so "bt" and "bb" are both refused after the loop.
                ++kind;
                break;
            case 't':
                ++kind;
                break;
            default:
                return nullptr;
        }
    }
    if (access == 0 || plus > 1 || kind > 1) {
        return nullptr;
    }
    // The table holds pairs, without and with "+", so the order of entries must match the row
    // numbers below. "x+" gives row 4 plus 1, which is "w+bx"; the x makes fopen fail if the file
    // exists. The host always gets b, so it does not translate newlines even for text files.
    static const char *const modes[] = {"rb", "r+b", "wb", "w+b", "wbx", "w+bx", "ab", "a+b"};
    int row = access == 'r' ? 0 : access == 'w' ? 2 : access == 'x' ? 4 : 6;
    return modes[row + plus];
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
    const char *mode_text = qv_obj_str_get_data(vals[ARG_mode].u_obj, &mode_len);
    bool binary;
    const char *mode = host_mode(mode_text, &binary);
    // host_mode stops at the first NUL, so comparing lengths catches a mode with more text hidden
    // behind one.
    if (mode == nullptr || strlen(mode_text) != mode_len) {
        qv_arg_error_invalid(QV_QSTR_mode);
    }
    // fopen would likewise stop at the NUL and open a different, shorter name.
    if (strlen(path) != path_len) {
        qv_raise_ValueError(QV_ERROR_TEXT("embedded null character"));
    }
    host_file_t *o = (host_file_t *)qv_obj_malloc_with_finaliser_helper(
        sizeof(host_file_t), binary ? &host_binary_file_type : &host_text_file_type);
    // The object comes first, so that no host file is left open when memory
    // runs out.
    o->file = fopen(path, mode);
    if (o->file == nullptr) {
        // errno is translated before m_free has a chance to change it. The object can be freed
        // directly, as there is no open FILE to close.
        int err = board_errno(errno);
        m_free(o);
        qv_raise_OSError_errno_str(err, vals[ARG_file].u_obj);
    }
    return QV_OBJ_FROM_PTR(o);
}
QV_DEFINE_CONST_FUN_OBJ_KW(qv_vfs_open_obj, 1, vfs_open);
