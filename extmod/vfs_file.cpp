// File objects and open()'s mode letters (see extmod/vfs_file.h).
#include "extmod/vfs_file.h"

#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

qv_file_mode_t qv_file_parse_mode(qv_obj_t mode_in) {
    size_t len;
    const char *mode = qv_obj_str_get_data(mode_in, &len);
    // One row per letter: its flags and which of the three counts it adds to.
    enum { ACCESS, PLUS, KIND };
    static const struct {
        char letter;
        uint8_t flags;
        uint8_t count;
    } letters[] = {
        {'r', QV_FILE_READ, ACCESS},
        {'w', QV_FILE_WRITE | QV_FILE_CREATE_ALWAYS, ACCESS},
        {'x', QV_FILE_WRITE | QV_FILE_CREATE_NEW, ACCESS},
        {'a', QV_FILE_WRITE | QV_FILE_APPEND, ACCESS},
        {'+', QV_FILE_READ | QV_FILE_WRITE, PLUS},
        {'b', 0, KIND},
        {'t', 0, KIND},
    };
    qv_file_mode_t result = {0, false};
    unsigned counts[3] = {0, 0, 0};
    for (size_t i = 0; i < len; ++i) {
        size_t row = 0;
        while (row < QV_ARRAY_SIZE(letters) && letters[row].letter != mode[i]) {
            ++row;
        }
        if (row == QV_ARRAY_SIZE(letters)) {
            qv_arg_error_invalid(QV_QSTR_mode);
        }
        result.flags |= letters[row].flags;
        counts[letters[row].count]++;
        if (mode[i] == 'b') {
            result.binary = true;
        }
    }
    if (counts[ACCESS] != 1 || counts[PLUS] > 1 || counts[KIND] > 1) {
        qv_arg_error_invalid(QV_QSTR_mode);
    }
    return result;
}

qv_file_obj_t *qv_file_new(const qv_file_mode_t *mode, size_t state_size) {
    const qv_obj_type_t *type = mode->binary ? &qv_type_fileio : &qv_type_textio;
    return (qv_file_obj_t *)qv_obj_malloc_with_finaliser_helper(sizeof(qv_file_obj_t) + state_size, type);
}

static qv_file_obj_t *open_file(qv_obj_t self_in) {
    qv_file_obj_t *self = QV_OBJ_TO_PTR(self_in);
    if (self->ops == nullptr) {
        qv_raise_ValueError(QV_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

static qv_uint_t file_read(qv_obj_t self_in, void *buf, qv_uint_t size, int *errcode) {
    qv_file_obj_t *self = open_file(self_in);
    size_t done = 0;
    *errcode = self->ops->read(self->state, buf, size, &done);
    return *errcode != 0 ? QV_STREAM_ERROR : done;
}

static qv_uint_t file_write(qv_obj_t self_in, const void *buf, qv_uint_t size, int *errcode) {
    qv_file_obj_t *self = open_file(self_in);
    size_t done = 0;
    *errcode = self->ops->write(self->state, buf, size, &done);
    return *errcode != 0 ? QV_STREAM_ERROR : done;
}

static qv_uint_t file_ioctl(qv_obj_t self_in, qv_uint_t request, uintptr_t arg, int *errcode) {
    qv_file_obj_t *self = QV_OBJ_TO_PTR(self_in);
    if (request == QV_STREAM_OP_CLOSE) {
        const qv_file_ops_t *ops = self->ops;
        self->ops = nullptr;
        *errcode = ops != nullptr ? ops->close(self->state) : 0;
        return *errcode != 0 ? QV_STREAM_ERROR : 0;
    }
    open_file(self_in);
    switch (request) {
        case QV_STREAM_OP_FLUSH:
            *errcode = self->ops->flush(self->state);
            return *errcode != 0 ? QV_STREAM_ERROR : 0;
        case QV_STREAM_OP_SEEK: {
            qv_stream_seek_t *seek = (qv_stream_seek_t *)arg;
            *errcode = self->ops->seek(self->state, &seek->offset, seek->whence);
            return *errcode != 0 ? QV_STREAM_ERROR : 0;
        }
        case QV_STREAM_OP_GET_BUFFER_SIZE:
            if (self->ops->buffer_size != 0) {
                return self->ops->buffer_size;
            }
            break;
    }
    *errcode = QV_EINVAL;
    return QV_STREAM_ERROR;
}

// write() on a text file answers characters, as CPython does; the generic
// write answers bytes.
static qv_obj_t file_write_method(size_t n_args, const qv_obj_t *args) {
    qv_obj_t written = qv_stream_write_obj.fun.var(n_args, args);
    if (n_args == 2 && qv_obj_is_type(args[0], &qv_type_textio) && qv_obj_is_str(args[1]) &&
        qv_obj_is_small_int(written)) {
        size_t len;
        const char *data = qv_obj_str_get_data(args[1], &len);
        return QV_OBJ_NEW_SMALL_INT(utf8_charlen((const byte *)data, (size_t)QV_OBJ_SMALL_INT_VALUE(written)));
    }
    return written;
}
static QV_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(file_write_obj, 2, 4, file_write_method);

static void file_print(const qv_print_t *print, qv_obj_t self_in, qv_print_kind_t kind) {
    qv_printf(print, "<io.%q %p>", (qstr)qv_obj_get_type(self_in)->name, (void *)self_in);
}

static const qv_rom_map_elem_t file_locals_table[] = {
    {QV_ROM_QSTR(QV_QSTR_read), QV_ROM_PTR(&qv_stream_read_obj)},
    {QV_ROM_QSTR(QV_QSTR_readinto), QV_ROM_PTR(&qv_stream_readinto_obj)},
    {QV_ROM_QSTR(QV_QSTR_readline), QV_ROM_PTR(&qv_stream_unbuffered_readline_obj)},
    {QV_ROM_QSTR(QV_QSTR_readlines), QV_ROM_PTR(&qv_stream_unbuffered_readlines_obj)},
    {QV_ROM_QSTR(QV_QSTR_write), QV_ROM_PTR(&file_write_obj)},
    {QV_ROM_QSTR(QV_QSTR_flush), QV_ROM_PTR(&qv_stream_flush_obj)},
    {QV_ROM_QSTR(QV_QSTR_close), QV_ROM_PTR(&qv_stream_close_obj)},
    {QV_ROM_QSTR(QV_QSTR_seek), QV_ROM_PTR(&qv_stream_seek_obj)},
    {QV_ROM_QSTR(QV_QSTR_tell), QV_ROM_PTR(&qv_stream_tell_obj)},
    {QV_ROM_QSTR(QV_QSTR___del__), QV_ROM_PTR(&qv_stream_close_obj)},
    {QV_ROM_QSTR(QV_QSTR___enter__), QV_ROM_PTR(&qv_stream_enter_obj)},
    {QV_ROM_QSTR(QV_QSTR___exit__), QV_ROM_PTR(&qv_stream___exit___obj)},
};
static QV_DEFINE_CONST_DICT(file_locals_dict, file_locals_table);

static const qv_stream_p_t textio_stream_p = {
    QV_QSTR_protocol_stream, file_read, file_write, file_ioctl, 1, 0, 0, 0,
};
static const qv_stream_p_t fileio_stream_p = {
    QV_QSTR_protocol_stream, file_read, file_write, file_ioctl, 0, 0, 0, 0,
};

QV_DEFINE_CONST_OBJ_TYPE(qv_type_textio, QV_QSTR_TextIOWrapper, QV_TYPE_FLAG_ITER_IS_STREAM, print, file_print,
                         protocol, &textio_stream_p, locals_dict, &file_locals_dict);
QV_DEFINE_CONST_OBJ_TYPE(qv_type_fileio, QV_QSTR_FileIO, QV_TYPE_FLAG_ITER_IS_STREAM, print, file_print, protocol,
                         &fileio_stream_p, locals_dict, &file_locals_dict);
